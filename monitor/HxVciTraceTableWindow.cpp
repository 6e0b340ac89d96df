#include "monitor/HxVciTraceTableWindow.h"

#include <QApplication>
#include <QCache>
#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "hxcommon/UiPrompt.h"
#include "monitor/HxVciTraceTableModel.h"
#include "monitor/HxVciViewFilterWidget.h"
#include "monitor/HxVciViewForm.h"
#include "trace/CommonCopyManager.h"
#include "trace/CommonFileManager.h"
#include "trace/LoggerWindowBase.h"

namespace {

// A table whose grid lines are filled rectangles. The raster engine strokes a
// one-pixel line pixel by pixel, and the grid of a trace view cost more than
// its text; a filled rectangle covers the same pixels in whole spans. The
// view's own grid stays switched on with no pen, so each cell keeps the
// rectangle a grid leaves it.
class GridFillTableView : public QTableView {
public:
    explicit GridFillTableView(QWidget* parent) : QTableView(parent) { setGridStyle(Qt::NoPen); }

    // Lays the rows out within the update that added them, instead of in a
    // timer event of its own on the next turn of the event loop.
    void layOutNow() { executeDelayedItemsLayout(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        QTableView::paintEvent(event);
        if (!showGrid() || !model())
            return;
        const QHeaderView* rows = verticalHeader();
        const QHeaderView* columns = horizontalHeader();
        if (rows->count() == 0 || columns->count() == 0 || isRightToLeft())
            return;
        QStyleOptionViewItem option = viewOptions();
        const QColor color =
            QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
        const int right = columns->length() - columns->offset() - 1;
        const int bottom = rows->length() - rows->offset() - 1;
        QPainter painter(viewport());
        for (QRect dirty : event->region()) {
            // The area the view's own grid covers: the dirty part of the cells.
            dirty.setBottom(std::min(dirty.bottom(), bottom));
            dirty.setRight(std::min(dirty.right(), right));
            if (!dirty.isValid())
                continue;
            int first = rows->visualIndexAt(dirty.top());
            int last = rows->visualIndexAt(dirty.bottom());
            if (last == -1)
                last = rows->count() - 1;
            if (first == -1 || first > last)
                continue;
            for (int visual = first; visual <= last; ++visual) {
                const int row = rows->logicalIndex(visual);
                if (rows->isSectionHidden(row))
                    continue;
                const int y = rowViewportPosition(row) + rowHeight(row) - 1;
                painter.fillRect(QRect(dirty.left(), y, dirty.width(), 1), color);
            }
            int left = columns->visualIndexAt(dirty.left());
            int end = columns->visualIndexAt(dirty.right());
            if (left == -1)
                left = 0;
            if (end == -1)
                end = columns->count() - 1;
            for (int visual = left; visual <= end; ++visual) {
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const int x = columnViewportPosition(column) + columnWidth(column) - 1;
                painter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), color);
            }
        }
    }
};

// The key of a drawn cell: everything its pixels depend on.
struct CellKey {
    QString text;
    int width = 0;
    int height = 0;
    QRgb textColor = 0;
    QRgb baseColor = 0;
    int state = 0;
    int alignment = 0;
    int features = 0;
    int elideMode = 0;
    qreal ratio = 1;

    bool operator==(const CellKey& other) const {
        return width == other.width && height == other.height && textColor == other.textColor &&
               baseColor == other.baseColor && state == other.state && alignment == other.alignment &&
               features == other.features && elideMode == other.elideMode && ratio == other.ratio &&
               text == other.text;
    }
};

uint qHash(const CellKey& key, uint seed = 0) {
    uint hash = ::qHash(key.text, seed);
    for (const uint part : {uint(key.width), uint(key.height), uint(key.textColor), uint(key.baseColor),
                            uint(key.state), uint(key.alignment), uint(key.features), uint(key.elideMode),
                            ::qHash(key.ratio)})
        hash = hash * 31u + part;
    return hash;
}

// Copies a plain cell it has drawn before from a pixmap. Shaping and laying
// out text was most of a paint, and rows move up with their texts unchanged,
// so at a moderate rate most cells of a paint were drawn before. A cell is
// kept only once it is drawn a second time: at a high rate every row leaves
// the screen before the next paint, and a pixmap for each would cost more
// than the text it saves. Selected, focused and decorated cells are drawn as
// usual.
class CellPixmapDelegate : public QStyledItemDelegate {
public:
    explicit CellPixmapDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const auto plainState = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
        const auto plainFeatures = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
        const QBrush base = cell.palette.brush(QPalette::Base);
        if ((cell.state & plainState) || (cell.features & plainFeatures) || cell.rect.isEmpty() ||
            cell.backgroundBrush.style() != Qt::NoBrush || !painter->transform().isIdentity() ||
            base.style() != Qt::SolidPattern || base.color().alpha() != 255) {
            draw(painter, cell);
            return;
        }
        // Room for about three screens of cells, counted in pixels.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(cell.widget)) {
            const QSize area = view->viewport()->size();
            m_cells.setMaxCost(std::max(1 << 16, 3 * area.width() * area.height()));
        }
        if (cell.font != m_font) {
            m_cells.clear();
            m_seenOnce.fill(0);
            m_font = cell.font;
        }
        const qreal ratio = painter->device()->devicePixelRatioF();
        CellKey key{cell.text,
                    cell.rect.width(),
                    cell.rect.height(),
                    cell.palette.color(QPalette::Text).rgba(),
                    base.color().rgba(),
                    int(cell.state),
                    int(cell.displayAlignment),
                    int(cell.features),
                    int(cell.textElideMode),
                    ratio};
        if (const QPixmap* cached = m_cells.object(key)) {
            painter->drawPixmap(cell.rect.topLeft(), *cached);
            return;
        }
        const uint hash = qHash(key) | 1u; // 0 marks a free slot
        uint& seen = m_seenOnce[hash % m_seenOnce.size()];
        if (seen != hash) {
            seen = hash;
            draw(painter, cell);
            return;
        }
        auto* pixmap = new QPixmap(cell.rect.size() * ratio);
        pixmap->setDevicePixelRatio(ratio);
        pixmap->fill(base.color());
        {
            QPainter cellPainter(pixmap);
            QStyleOptionViewItem moved = cell;
            moved.rect.moveTo(0, 0);
            draw(&cellPainter, moved);
        }
        painter->drawPixmap(cell.rect.topLeft(), *pixmap);
        m_cells.insert(key, pixmap, cell.rect.width() * cell.rect.height());
    }

private:
    // What the base class draws for an option it has filled in.
    void draw(QPainter* painter, const QStyleOptionViewItem& cell) const {
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        if (!drawPlainText(painter, cell, style))
            style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    }

    // The style lays a cell's text out three times (its size, its elision,
    // its drawing). A plain one-line left-aligned ASCII text that fits is
    // drawn here once, where the style would put it: inside the focus-frame
    // margin, a line of the font's rounded-up height centred on the cell (it
    // may be taller than the cell), in the colour group the style picks.
    // Anything else goes to the style.
    bool drawPlainText(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) const {
        // Word wrap (a table's default) changes nothing for a text that fits.
        const auto decorated = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
        const auto marked = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
        const Qt::Alignment horizontal = cell.displayAlignment & Qt::AlignHorizontal_Mask;
        const Qt::Alignment vertical = cell.displayAlignment & Qt::AlignVertical_Mask;
        if ((cell.features & decorated) || (cell.state & marked) || cell.direction != Qt::LeftToRight ||
            cell.backgroundBrush.style() != Qt::NoBrush || vertical != Qt::AlignVCenter ||
            (horizontal != Qt::AlignLeft && horizontal != Qt::AlignLeading) || cell.text.isEmpty())
            return false;
        for (const QChar c : cell.text)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                return false;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetricsF metrics(cell.font);
        if (!fits(cell.text, cell.font, metrics, textRect.width()))
            return false; // elided by the style
        const int lineHeight = int(std::ceil(metrics.ascent() + metrics.descent()));
        const qreal top = (textRect.top() + textRect.bottom() - lineHeight) / 2.0;
        QPalette::ColorGroup group = (cell.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(cell.rect);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group, QPalette::Text));
        painter->drawText(QPointF(textRect.x(), top + metrics.ascent()), cell.text);
        painter->restore();
        return true;
    }

    // Whether a text is as narrow as a width. The sum of the characters'
    // advances tells most texts apart without laying them out; only a text
    // within a little of the width is measured.
    bool fits(const QString& text, const QFont& font, const QFontMetricsF& metrics, int width) const {
        if (font != m_advanceFont) {
            for (size_t c = 0; c < m_advances.size(); ++c)
                m_advances[c] = metrics.horizontalAdvance(QChar(char16_t(0x20 + c)));
            m_advanceFont = font;
        }
        qreal sum = 0;
        for (const QChar c : text)
            sum += m_advances[c.unicode() - 0x20];
        const qreal slack = 0.5 * text.size(); // kerning, hinting
        if (sum + slack <= width)
            return true;
        if (sum - slack > width)
            return false;
        return metrics.horizontalAdvance(text) <= width;
    }

    mutable std::array<qreal, 0x7f - 0x20> m_advances{};
    mutable QFont m_advanceFont;
    mutable QCache<CellKey, QPixmap> m_cells;
    mutable std::array<uint, 4096> m_seenOnce{};
    mutable QFont m_font;
};

// The row header shows no text, yet it measured the first and last hundred
// rows again after every insertion. Its width depends on the font, the style
// and the number of digits a row count has, so it is measured only when one
// of those changes.
class RowHeader : public QHeaderView {
public:
    explicit RowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        // As a table sets up its own row header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    QSize sizeHint() const override {
        const int digits = count() == 0 ? 0 : int(QString::number(count()).size());
        if (!m_hint.isValid() || digits != m_digits) {
            m_hint = QHeaderView::sizeHint();
            m_digits = digits;
        }
        return m_hint;
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_hint = QSize();
        QHeaderView::changeEvent(event);
    }

private:
    mutable QSize m_hint;
    mutable int m_digits = -1;
};

} // namespace

HxVciTraceTableWindow::HxVciTraceTableWindow(uint8_t windowType, const char* objectName, QWidget* parent)
    : HxVciBaseViewWindow(windowType, parent) {
    if (this->objectName().isEmpty())
        setObjectName(QLatin1String(objectName));
}

HxVciTraceTableWindow::~HxVciTraceTableWindow() {
    beginTeardown();
}

void HxVciTraceTableWindow::setUpView(HxVciTraceTableModel* model, Common::LoggerWindowBase* logger,
                                      const TableLayout& layout) {
    m_model = model;
    m_logger = logger;
    m_layout = layout;
    buildForm();
    setUpTable();
    m_model->filterWidget()->createEditors(m_widgetFilter);
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HxVciTraceTableWindow::updateVisibleRows);
    connect(this, &HxVciBaseViewWindow::sigResetUi, m_model, &HxVciTraceTableModel::onClear);
    connect(this, &HxVciBaseViewWindow::sigUpdateVisibleRow, m_model, &HxVciTraceTableModel::onUpdateVisibleRow);
    stopTimers(false);
}

void HxVciTraceTableWindow::buildForm() {
    using namespace HxVciViewForm;
    resize(921, 600);
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/vci.png")));
    setWindowTitle(QStringLiteral("VCI"));

    QVBoxLayout* verticalLayout = addViewLayout(this);
    QHBoxLayout* toolBar = addToolBar(this, verticalLayout);
    m_buttonDevices = addToolButton(toolBar, "buttonDevices", QStringLiteral(":/resource/select.png"),
                                    QStringLiteral("Dev&&Chn "),
                                    QStringLiteral("Device/channel physical filtering (not displayed in the view interface)"));
    m_checkBoxFold = new QCheckBox(QStringLiteral("Fold "), toolBar->parentWidget());
    m_checkBoxFold->setObjectName(QStringLiteral("checkBoxFold"));
    m_checkBoxFold->setToolTip(QStringLiteral("Check to fold the data"));
    toolBar->addWidget(m_checkBoxFold);
    m_buttonPause = addToolButton(toolBar, "buttonPause", QStringLiteral(":/resource/pause.png"), QStringLiteral("Pause "));
    m_buttonClear = addToolButton(toolBar, "buttonClear", QStringLiteral(":/resource/clear.png"), QStringLiteral("Clear "));
    m_buttonRecord = addToolButton(toolBar, "buttonRecord", QStringLiteral(":/resource/record.png"),
                                   QStringLiteral("Recording "), QStringLiteral("Message record, support ASC, CSV"));
    m_buttonSave = addToolButton(toolBar, "buttonSave", QStringLiteral(":/resource/save.png"), QStringLiteral("Save "),
                                 QStringLiteral("Save data, support ASC, CSV, TXT"));
    m_buttonFilter = addToolButton(toolBar, "buttonFilter", QStringLiteral(":/resource/filter.png"),
                                   QStringLiteral("Filter "),
                                   QStringLiteral("Data filtering, supports id, device, channel, time filtering"));
    m_widgetFilter = new QWidget(toolBar->parentWidget());
    m_widgetFilter->setObjectName(QStringLiteral("widgetFilter"));
    m_widgetFilter->hide();
    toolBar->addWidget(m_widgetFilter);
    toolBar->addItem(new QSpacerItem(435, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_tableView = new GridFillTableView(this);
    m_tableView->setVerticalHeader(new RowHeader(m_tableView));
    m_tableView->setItemDelegate(new CellPixmapDelegate(m_tableView));
    m_tableView->setObjectName(QStringLiteral("tableView"));
    verticalLayout->addWidget(m_tableView);

    m_lableStatus = addStatusBar(this, verticalLayout);
    m_lableStatus->setMinimumWidth(800);

    connect(m_buttonDevices, &QPushButton::clicked, this, &HxVciBaseViewWindow::openChannelFilterDialog);
    connect(m_checkBoxFold, &QCheckBox::stateChanged, this,
            [this](int state) { m_model->setFold(state == Qt::Checked); });
    connect(m_buttonPause, &QPushButton::clicked, this, &HxVciTraceTableWindow::togglePause);
    connect(m_buttonClear, &QPushButton::clicked, this, &HxVciTraceTableWindow::clearWithConfirmation);
    connect(m_buttonRecord, &QPushButton::clicked, m_logger, &QWidget::showNormal);
    connect(m_buttonSave, &QPushButton::clicked, this, &HxVciTraceTableWindow::save);
    connect(m_buttonFilter, &QPushButton::clicked, this, &HxVciTraceTableWindow::toggleFilterRow);
}

void HxVciTraceTableWindow::setUpTable() {
    m_tableView->setModel(m_model);
    QFont font = m_tableView->font();
    font.setPointSize(9);
    m_tableView->setFont(font);
    HxVciViewForm::setColumnWidths(m_tableView->horizontalHeader(), m_model, m_layout.columnWidths,
                                   m_layout.columnSamples);
    HxVciViewForm::stretchColumn(m_tableView->horizontalHeader(), m_layout.dataColumn);
    if (m_layout.hiddenColumn >= 0)
        m_tableView->setColumnHidden(m_layout.hiddenColumn, true);
    QHeaderView* rows = m_tableView->verticalHeader();
    rows->show();
    rows->setMinimumSectionSize(12);
    rows->setDefaultSectionSize(rowHeight());
    rows->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &HxVciTraceTableWindow::onShowContextMenu);
}

QPushButton* HxVciTraceTableWindow::button(const char* objectName) const {
    return findChild<QPushButton*>(QLatin1String(objectName));
}

void HxVciTraceTableWindow::stopRecorder() {
    m_logger->stopLogger();
}

void HxVciTraceTableWindow::appendMessages(const std::vector<_HxVciMessage>& batch) {
    if (isPaused())
        return;
    const auto filter = filterSnapshot();
    for (const auto& message : batch) {
        if (!passes(*filter, message))
            continue;
        countMessage(message);
        if (!m_model->enqueueMessage(message))
            countDropped();
        // The recording keeps every accepted record, also one the view's
        // queue had no room for.
        m_logger->logMessage(message);
    }
}

uint64_t HxVciTraceTableWindow::passedOverCount() const {
    return m_model ? m_model->passedOverCount() : 0;
}

void HxVciTraceTableWindow::onUpdateData() {
    if (isPaused())
        return;
    m_model->updateData();
    static_cast<GridFillTableView*>(m_tableView)->layOutNow();
}

void HxVciTraceTableWindow::onUpdateUi() {
    if (isPaused())
        return;
    m_model->refreshVisibleRows();
    m_lableStatus->setText(updateCounterLabel());
    if (followBottom())
        m_tableView->scrollToBottom();
}

void HxVciTraceTableWindow::togglePause() {
    const bool paused = !isPaused();
    setPaused(paused);
    HxVciViewForm::showPauseState(m_buttonPause, paused);
}

void HxVciTraceTableWindow::clearWithConfirmation() {
    if (m_model->getAllMessages().empty())
        return;
    if (Common::UiPrompt::question(this, QStringLiteral("Tips"), QStringLiteral("Do you want to clear all data?"),
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        onClearViewWindow(windowType());
}

void HxVciTraceTableWindow::save() {
    runPaused([this] { CommonFileManager::saveTableView(m_tableView, this, m_layout.saveAsAsc); });
}

void HxVciTraceTableWindow::toggleFilterRow() {
    const bool show = m_widgetFilter->isHidden();
    m_widgetFilter->setVisible(show);
    m_model->filterWidget()->setFilterEnabled(show);
}

std::unique_ptr<QMenu> HxVciTraceTableWindow::contextMenuAt(const QPoint& pos) {
    // Captured now: the copy entries act on the row under the mouse, not on
    // the current index.
    const QModelIndex clicked = m_tableView->indexAt(pos);
    if (!clicked.isValid())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const QIcon copyIcon(QStringLiteral(":/resource/copy.png"));
    const int dataColumn = m_layout.dataColumn;
    menu->addAction(copyIcon, QStringLiteral("Copy Data"), this, [this, clicked, dataColumn] {
        CommonCopyManager::copyTableCell(m_tableView, clicked, dataColumn);
    });
    menu->addAction(copyIcon, QStringLiteral("Copy Row"), this,
                    [this, clicked] { CommonCopyManager::copyTableRow(m_tableView, clicked); });
    menu->addAction(copyIcon, QStringLiteral("Copy Selected"), this,
                    [this] { CommonCopyManager::copyTableSelectedRows(m_tableView); });
    menu->addSeparator();
    menu->addAction(QIcon(QStringLiteral(":/resource/filter.png")), QStringLiteral("Filter"), this,
                    &HxVciTraceTableWindow::toggleFilterRow);
    HxVciViewForm::addCommonMenuEntries(*menu, this,
                                        {isPaused(), [this] { clearWithConfirmation(); }, [this] { togglePause(); },
                                         [this] { save(); }, [this] { openChannelFilterDialog(); }});
    return menu;
}

void HxVciTraceTableWindow::onShowContextMenu(const QPoint& pos) {
    HxVciViewForm::popUpMenu(contextMenuAt(pos), m_tableView->viewport(), pos);
}

void HxVciTraceTableWindow::updateVisibleRows(int scrollValue) {
    computeVisibleRows(m_model->rowCount(), m_tableView->viewport()->height(), scrollValue,
                       m_tableView->verticalScrollBar()->maximum());
}

void HxVciTraceTableWindow::resizeEvent(QResizeEvent* event) {
    HxVciBaseViewWindow::resizeEvent(event);
    if (!m_tableView)
        return;
    computeVisibleRowsAfterResize(m_model->rowCount(), m_tableView->viewport()->height(),
                                  m_tableView->verticalScrollBar()->value(),
                                  m_tableView->verticalScrollBar()->maximum());
}
