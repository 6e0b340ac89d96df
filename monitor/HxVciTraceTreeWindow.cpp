/*
 * Builds the form shared by the decoded trace views and connects its tool bar, tree and context
 * menu to one model and one recording window. A subclass constructs the window and then calls
 * setUpView, which the other methods rely on for their pointers. Messages enter through
 * appendMessages, which filters, counts, queues them in the model and hands them to the recorder;
 * onUpdateData and onUpdateUi then update the model and the screen separately. The pause state
 * gates all three. Expanding, scrolling and resizing each end by telling the model which top-level
 * rows are in sight.
 */
#include "monitor/HxVciTraceTreeWindow.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTreeView>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "monitor/HxVciTraceTreeModel.h"
#include "monitor/HxVciViewForm.h"
#include "trace/CommonCopyManager.h"
#include "trace/CommonFileManager.h"
#include "trace/LoggerWindowBase.h"

HxVciTraceTreeWindow::HxVciTraceTreeWindow(uint8_t windowType, const char* objectName, QWidget* parent)
    : HxVciBaseViewWindow(windowType, parent) {
    // A name the base constructor has already set is kept.
    if (this->objectName().isEmpty())
        setObjectName(QLatin1String(objectName));
}

HxVciTraceTreeWindow::~HxVciTraceTreeWindow() {
    beginTeardown();
}

// The order matters: buildForm reads m_layout and connects to m_logger, so the members are
// assigned first, and setUpTree needs the tree that buildForm creates. The scroll bar and the
// model are connected last, when both ends exist.
void HxVciTraceTreeWindow::setUpView(HxVciTraceTreeModel* model, Common::LoggerWindowBase* logger,
                                     const TreeLayout& layout) {
    m_model = model;
    m_logger = logger;
    m_layout = layout;
    buildForm();
    setUpTree();
    connect(m_treeView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HxVciTraceTreeWindow::updateVisibleRows);
    connect(this, &HxVciBaseViewWindow::sigResetUi, m_model, &HxVciTraceTreeModel::onClear);
    connect(this, &HxVciBaseViewWindow::sigUpdateVisibleRow, m_model, &HxVciTraceTreeModel::onUpdateVisibleRow);
}

void HxVciTraceTreeWindow::buildForm() {
    using namespace HxVciViewForm;
    resize(921, 600);
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/dbc_send.png")));
    setWindowTitle(QStringLiteral("VCI"));

    QVBoxLayout* verticalLayout = addViewLayout(this);
    QHBoxLayout* toolBar = addToolBar(this, verticalLayout);
    // The doubled ampersand in the button text shows as a single one; alone it would mark a
    // keyboard shortcut.
    m_buttonDevices = addToolButton(toolBar, "buttonDevices", QStringLiteral(":/resource/select.png"),
                                    QStringLiteral("Dev&&Chn "),
                                    QStringLiteral("Device/channel physical filtering (not displayed in the view interface)"));
    m_buttonPause = addToolButton(toolBar, "buttonPause", QStringLiteral(":/resource/pause.png"), QStringLiteral("Pause "));
    m_buttonClear = addToolButton(toolBar, "buttonClear", QStringLiteral(":/resource/clear.png"), QStringLiteral("Clear "));
    m_buttonImport = addToolButton(toolBar, m_layout.importButtonName, m_layout.importIcon, m_layout.importButtonText);
    m_buttonAnalysis = addToolButton(toolBar, "buttonAnalysis", QStringLiteral(":/resource/analysis.png"),
                                     QStringLiteral("Analysis "),
                                     QStringLiteral("Select a signal to add to the analysis view"));
    m_buttonRecord = addToolButton(toolBar, "buttonRecord", QStringLiteral(":/resource/record.png"),
                                   QStringLiteral("Recording "), QStringLiteral("Message record, support ASC, CSV"));
    m_buttonSave = addToolButton(toolBar, "buttonSave", QStringLiteral(":/resource/save.png"), QStringLiteral("Save "),
                                 QStringLiteral("Save data, support ASC, CSV, TXT"));
    toolBar->addItem(new QSpacerItem(435, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_treeView = new QTreeView(this);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    verticalLayout->addWidget(m_treeView);

    QHBoxLayout* statusLayout = nullptr;
    m_lableStatus = addStatusBar(this, verticalLayout, &statusLayout);
    // A long path gives way to the counters: it is elided from the left, so
    // the file name stays in sight, and shown whole in the tool tip.
    m_fileLabel = new Common::ElidedLabel(Qt::ElideLeft, m_lableStatus->parentWidget());
    m_fileLabel->setObjectName(QLatin1String(m_layout.fileLabelName));
    m_fileLabel->setFullText(m_layout.fileLabelText);
    statusLayout->addWidget(m_fileLabel);

    connect(m_buttonDevices, &QPushButton::clicked, this, &HxVciBaseViewWindow::openChannelFilterDialog);
    connect(m_buttonPause, &QPushButton::clicked, this, &HxVciTraceTreeWindow::togglePause);
    connect(m_buttonClear, &QPushButton::clicked, this, &HxVciTraceTreeWindow::clearWithConfirmation);
    // The call is virtual, so the click runs the import of the concrete bus view.
    connect(m_buttonImport, &QPushButton::clicked, this, [this] { importDatabase(); });
    connect(m_buttonAnalysis, &QPushButton::clicked, this, &HxVciTraceTreeWindow::addCurrentSignalToAnalysis);
    // Recording is not started here: the button merely brings up the recording window, while
    // appendMessages passes it the accepted messages regardless of this click.
    connect(m_buttonRecord, &QPushButton::clicked, m_logger, &QWidget::showNormal);
    connect(m_buttonSave, &QPushButton::clicked, this, &HxVciTraceTreeWindow::save);
}

void HxVciTraceTreeWindow::setUpTree() {
    // The model comes first because the header has no columns without it, and the widths, the
    // stretch and the hiding below address columns by number.
    m_treeView->setModel(m_model);
    // The font is set before the widths are measured, since setColumnWidths gives the header its
    // parent's font and measures titles and samples with it.
    QFont font = m_treeView->font();
    font.setPointSize(9);
    m_treeView->setFont(font);
    HxVciViewForm::setColumnWidths(m_treeView->header(), m_model, m_layout.columnWidths, m_layout.columnSamples);
    HxVciViewForm::stretchColumn(m_treeView->header(), m_layout.dataColumn);
    for (int column : m_layout.hiddenColumns)
        m_treeView->setColumnHidden(column, true);
    // Uniform heights let the tree skip measuring each row. That holds because the style sheet
    // below gives each item the same height.
    m_treeView->setUniformRowHeights(true);
    m_treeView->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(rowHeight()));
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &HxVciTraceTreeWindow::onShowContextMenu);
    connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex& index) { onExpanded(index, true); });
    connect(m_treeView, &QTreeView::collapsed, this, [this](const QModelIndex& index) { onExpanded(index, false); });
}

// The search covers nested children, so buttons inside the tool bar are found by object name; an
// unknown name gives null.
QPushButton* HxVciTraceTreeWindow::button(const char* objectName) const {
    return findChild<QPushButton*>(QLatin1String(objectName));
}

void HxVciTraceTreeWindow::showBoundFile(const QString& path) {
    // Besides the label, this path is what addCurrentSignalToAnalysis sends along with a signal.
    m_boundFile = path;
    m_fileLabel->setFullText(path);
    m_fileLabel->setToolTip(path);
}

void HxVciTraceTreeWindow::stopRecorder() {
    m_logger->stopLogger();
}

// A batch that arrives during a pause is discarded whole: it is not counted, queued or recorded,
// and resuming does not bring it back.
void HxVciTraceTreeWindow::appendMessages(const std::vector<_HxVciMessage>& batch) {
    if (isPaused())
        return;
    // Filter and database index are fetched once for the batch, not for each message.
    const auto filter = filterSnapshot();
    const auto database = m_model->databaseIndex();
    for (const auto& message : batch) {
        // Traffic the bound file does not describe is neither counted nor
        // recorded; without a bound file that is all traffic.
        if (!passes(*filter, message) || database->count(m_model->identifierOfRecord(message)) == 0)
            continue;
        countMessage(message);
        // A message the model refuses has already been counted, so it raises both the message and
        // the dropped counters. It still goes to the recorder below, so a recording can hold more
        // than the tree.
        if (!m_model->enqueueMessage(message))
            countDropped();
        m_logger->logMessage(message);
    }
}

void HxVciTraceTreeWindow::onUpdateData() {
    if (!isPaused())
        m_model->updateData();
}

void HxVciTraceTreeWindow::onUpdateUi() {
    // Runs ahead of the pause check, so a view paused early can still get its database file.
    retryBinding();
    if (isPaused())
        return;
    // The range is published before the refresh, so that the refresh works with the rows now on
    // screen and not those of an earlier scroll position or expansion.
    publishShownRows();
    m_model->refreshVisibleRows();
    m_lableStatus->setText(updateCounterLabel());
    if (followBottom())
        m_treeView->scrollToBottom();
}

void HxVciTraceTreeWindow::togglePause() {
    // The button is redrawn from isPaused() after the change, and the context menu takes the same
    // path, so button and state stay in step.
    setPaused(!isPaused());
    HxVciViewForm::showPauseState(m_buttonPause, isPaused());
}

void HxVciTraceTreeWindow::clearWithConfirmation() {
    // With no rows there is nothing to lose, so no question is asked.
    if (m_model->getRows().empty())
        return;
    if (Common::UiPrompt::question(this, QStringLiteral("Tips"), QStringLiteral("Do you want to clear all data?"),
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        onClearViewWindow(windowType());
}

void HxVciTraceTreeWindow::save() {
    runPaused([this] { CommonFileManager::saveTreeView(m_treeView, this); });
}

// The current index must be a child row below the header row. The child row number indexes
// signalRows directly, because slot 0 there belongs to the header row: child row 3 reads
// signalRows[3], with no offset.
void HxVciTraceTreeWindow::addCurrentSignalToAnalysis() {
    const QModelIndex current = m_treeView->currentIndex();
    // Child row 0 is the header row ("Name", "Raw Value", ...), no signal.
    if (!current.isValid() || !current.parent().isValid() || current.row() == 0)
        return;
    const HxVciTraceTreeModel::Row* row = m_model->rowAt(m_model->topLevelRowOf(current));
    // The tree's index and the model's row list are checked against each other before the access
    // below.
    if (!row || size_t(current.row()) >= row->signalRows.size())
        return;
    const QString name = row->signalRows[size_t(current.row())].cells[1];
    if (name.isEmpty()) // never decoded: nothing names the signal yet
        return;
    emit sigAddAnalysisSignal(m_layout.analysisType, row->identifier, name, m_boundFile);
}

// The model learns of the expansion before the tree opens its rows. Opened rows push others out of
// the viewport, so the range is read again afterwards and the rows then in view are refreshed at
// once, without waiting for the next UI tick.
void HxVciTraceTreeWindow::expandAll() {
    m_model->setAllExpanded(true);
    m_treeView->expandAll();
    publishShownRows();
    m_model->refreshVisibleRows();
}

void HxVciTraceTreeWindow::collapseAll() {
    m_model->setAllExpanded(false);
    m_treeView->collapseAll();
}

// Child rows are ignored, as the model keeps the expanded state by top-level row number. Opening a
// row changes what fits in the viewport even if the scroll value stays the same, so the visible
// range is worked out again here.
void HxVciTraceTreeWindow::onExpanded(const QModelIndex& index, bool expanded) {
    if (!index.isValid() || index.parent().isValid())
        return;
    m_model->setExpanded(index.row(), expanded);
    if (expanded)
        updateVisibleRows(m_treeView->verticalScrollBar()->value());
}

std::unique_ptr<QMenu> HxVciTraceTreeWindow::contextMenuAt(const QPoint& pos) {
    // Captured now: the copy entries act on the row under the mouse.
    const QModelIndex clicked = m_treeView->indexAt(pos);
    if (!clicked.isValid())
        return nullptr;
    const bool childRow = clicked.parent().isValid();
    // The window is the menu's parent, yet the unique_ptr owns it: a menu deleted early removes
    // itself from its parent, so it is not deleted twice.
    auto menu = std::make_unique<QMenu>(this);
    const QIcon copyIcon(QStringLiteral(":/resource/copy.png"));
    // Three kinds of row are told apart: a top-level row gets Copy Data, a child row from 1 on
    // gets Analysis, and child row 0, the header row, gets neither.
    if (childRow && clicked.row() > 0) {
        menu->addAction(QIcon(QStringLiteral(":/resource/analysis.png")), QStringLiteral("Analysis"), this,
                        &HxVciTraceTreeWindow::addCurrentSignalToAnalysis);
        menu->addSeparator();
    }
    if (!childRow) {
        const int dataColumn = m_layout.dataColumn;
        menu->addAction(copyIcon, QStringLiteral("Copy Data"), this, [this, clicked, dataColumn] {
            CommonCopyManager::copyTreeCell(m_treeView, clicked, dataColumn);
        });
    }
    menu->addAction(copyIcon, QStringLiteral("Copy Row"), this,
                    [this, clicked] { CommonCopyManager::copyTreeRow(m_treeView, clicked); });
    menu->addAction(copyIcon, QStringLiteral("Copy Selected"), this,
                    [this] { CommonCopyManager::copyTreeSelectedRows(m_treeView); });
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral(":/resource/expand.png")), QStringLiteral("Expand All"), this,
                    &HxVciTraceTreeWindow::expandAll);
    menu->addAction(QIcon(QStringLiteral(":/resource/collapse.png")), QStringLiteral("Collapse All"), this,
                    &HxVciTraceTreeWindow::collapseAll);
    menu->addSeparator();
    // The pause state is sampled while the menu is built and decides whether the entry reads Pause
    // or Resume.
    HxVciViewForm::addCommonMenuEntries(*menu, this,
                                        {isPaused(), [this] { clearWithConfirmation(); }, [this] { togglePause(); },
                                         [this] { save(); }, [this] { openChannelFilterDialog(); }});
    menu->addAction(QIcon(m_layout.importIcon), m_layout.importMenuText, this, [this] { importDatabase(); });
    return menu;
}

void HxVciTraceTreeWindow::onShowContextMenu(const QPoint& pos) {
    std::unique_ptr<QMenu> menu = contextMenuAt(pos);
    if (!menu)
        return;
    // The Analysis entry acts on the current index: the clicked row.
    m_treeView->setCurrentIndex(m_treeView->indexAt(pos));
    HxVciViewForm::popUpMenu(std::move(menu), m_treeView->viewport(), pos);
}

// Reads the first and last row in sight from the tree by probing two points, near the top and near
// the bottom edge. A child row counts as its top-level row: if a signal of row 4 lies at the top,
// the range starts at 4. The range is inclusive.
void HxVciTraceTreeWindow::publishShownRows() {
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const int height = m_treeView->viewport()->height();
    const int top = m_model->topLevelRowOf(m_treeView->indexAt(QPoint(1, 1)));
    // For a viewport 400 high the probe is at y 398; std::max keeps it at 1 or more when the
    // viewport has almost no height.
    const int bottom = m_model->topLevelRowOf(m_treeView->indexAt(QPoint(1, std::max(1, height - 2))));
    // A negative bottom means no row lies under the probe because the rows end higher up. With 5
    // rows in a tall viewport the range becomes 0 to 4.
    m_model->onUpdateVisibleRow(top < 0 ? 0 : top, bottom < 0 ? rows - 1 : bottom);
}

void HxVciTraceTreeWindow::updateVisibleRows(int scrollValue) {
    computeVisibleRows(m_model->rowCount(), m_treeView->viewport()->height(), scrollValue,
                       m_treeView->verticalScrollBar()->maximum());
    // The model also takes ranges from sigUpdateVisibleRow, so the range read from the tree is
    // published last and replaces any computed from the scroll bar.
    publishShownRows();
}

void HxVciTraceTreeWindow::resizeEvent(QResizeEvent* event) {
    HxVciBaseViewWindow::resizeEvent(event);
    // A resize event may arrive before buildForm has created the tree.
    if (!m_treeView)
        return;
    computeVisibleRowsAfterResize(m_model->rowCount(), m_treeView->viewport()->height(),
                                  m_treeView->verticalScrollBar()->value(),
                                  m_treeView->verticalScrollBar()->maximum());
    publishShownRows();
}
