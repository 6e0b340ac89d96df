/*
 * Keeps an editable table of saved requests and turns its rows into request list text and back.
 * The text lives in the configuration: loadRequests fills the table from it and saveRequests
 * writes the table back, while adding, moving, deleting and in-place edits touch the table alone
 * until a save. A batch run is a handshake: the checkable batch button asks for confirmation, the
 * list is saved, batchExecuteRequested goes out, and the panel stays locked until
 * onBatchExecutionFinished is called. The checked state of that button is the "running" flag that
 * updateButtonStates consults.
 */
#include "diag/udscan/UdsCanRequestManagerWidget.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsTables.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

namespace {

const char* const kStartIcon = ":/resource/sequence_send_start.png";
const char* const kStopIcon = ":/resource/sequence_send_stop.png";
const QString kFileFilter = QStringLiteral("JSON files (*.json);;All files (*.*)");
// Shared by the constructor and setRunningLook, so that the table regains the same edit behaviour
// after a batch as it had before.
const QAbstractItemView::EditTriggers kIdleEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;

} // namespace

// The configuration is kept as a plain pointer and is already read here through loadRequests, so
// it must be non-null and outlive the widget.
UdsCanRequestManagerWidget::UdsCanRequestManagerWidget(UdsCanUiConfiguration* configuration, QWidget* parent)
    : QWidget(parent), m_configuration(configuration) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_group = new QGroupBox(tr("Request List"), this);
    outer->addWidget(m_group);
    auto* layout = new QVBoxLayout(m_group);

    m_table = new QTableWidget(0, 3, m_group);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("PDU"), tr("Time(ms)")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->setShowGrid(true);
    m_table->setAlternatingRowColors(true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 160);
    m_table->setColumnWidth(1, 120);
    m_table->setColumnWidth(2, 80);
    m_table->setEditTriggers(kIdleEditTriggers);
    layout->addWidget(m_table);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 3, 0, 3);
    bar->setSpacing(1);
    // makeButton parents each button to m_group, which therefore has to exist by now.
    m_upButton = makeButton(QStringLiteral(":/resource/move_up.png"), tr("Move Up"));
    m_downButton = makeButton(QStringLiteral(":/resource/move_down.png"), tr("Move Down"));
    m_deleteButton = makeButton(QStringLiteral(":/resource/delete.png"), tr("Delete Selected"));
    m_clearButton = makeButton(QStringLiteral(":/resource/clear.png"), tr("Clear All"));
    m_selectButton = makeButton(QStringLiteral(":/resource/select.png"), tr("Select PDU for Request Message"));
    m_batchButton = makeButton(QString::fromLatin1(kStartIcon), tr("Execute all requests in the list sequentially"));
    m_batchButton->setCheckable(true);
    // Starts disabled, and updateButtonStates never touches this button; setBatchEnabled is what
    // enables it.
    m_batchButton->setEnabled(false);
    m_importButton = makeButton(QStringLiteral(":/resource/import_file.png"), tr("Import from file"));
    m_exportButton = makeButton(QStringLiteral(":/resource/export_file.png"), tr("Export to file"));
    for (QToolButton* button : {m_upButton, m_downButton, m_deleteButton, m_clearButton, m_selectButton, m_batchButton})
        bar->addWidget(button);
    bar->addStretch();
    bar->addWidget(m_importButton);
    bar->addWidget(m_exportButton);
    layout->addLayout(bar);

    // Row selection drives the enabled state of the buttons, so code that calls selectRow with a
    // new row gets the refresh through this signal.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &UdsCanRequestManagerWidget::updateButtonStates);
    connect(m_upButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onUpButtonClicked);
    connect(m_downButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onDownButtonClicked);
    connect(m_deleteButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onDeleteButtonClicked);
    connect(m_clearButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onClearButtonClicked);
    connect(m_selectButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onSelectButtonClicked);
    connect(m_importButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onImportButtonClicked);
    connect(m_exportButton, &QToolButton::clicked, this, &UdsCanRequestManagerWidget::onExportButtonClicked);
    connect(m_batchButton, &QToolButton::toggled, this, &UdsCanRequestManagerWidget::onBatchButtonToggled);

    updateButtonStates();
    loadRequests();
}

QToolButton* UdsCanRequestManagerWidget::makeButton(const QString& icon, const QString& tip) {
    auto* button = new QToolButton(m_group);
    button->setIcon(Common::UiUtils::sharedIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

void UdsCanRequestManagerWidget::appendRow(const UdsRequestRow& row) {
    const int index = m_table->rowCount();
    m_table->insertRow(index);
    auto* name = new QTableWidgetItem(row.name);
    name->setToolTip(row.name);
    auto* pdu = new QTableWidgetItem(row.pdu);
    pdu->setToolTip(row.pdu);
    // The PDU cell is read-only, so an in-place edit cannot bring in text that skipped the digit
    // check in addRequest. Name and time remain editable.
    pdu->setFlags(pdu->flags() & ~Qt::ItemIsEditable);
    auto* time = new QTableWidgetItem(row.waitTime);
    m_table->setItem(index, 0, name);
    m_table->setItem(index, 1, pdu);
    m_table->setItem(index, 2, time);
}

// Appends one request after two checks: an odd number of hex digits is refused first, then a list
// already at kUdsRequestListLimit rows. Either refusal shows a warning and leaves the table as it
// was.
void UdsCanRequestManagerWidget::addRequest(QString pdu) {
    if (hasOddHexDigitCount(pdu)) {
        Common::UiPrompt::warning(this, tr("Invalid PDU"), oddHexDigitsMessage());
        return;
    }
    if (m_table->rowCount() >= kUdsRequestListLimit) {
        Common::UiPrompt::warning(this, tr("Limit Reached"),
                                  tr("The request list has reached its maximum capacity of %1 items.")
                                      .arg(kUdsRequestListLimit));
        return;
    }
    // The name is looked up from the PDU text, and the wait time starts as the text "1000" in the
    // Time(ms) column; the user can edit both afterwards.
    appendRow({lookupUdsRequestName(pdu), pdu, QStringLiteral("1000")});
    m_table->selectRow(m_table->rowCount() - 1);
    updateButtonStates();
}

QVector<UdsRequestRow> UdsCanRequestManagerWidget::rows() const {
    QVector<UdsRequestRow> rows;
    rows.reserve(m_table->rowCount());
    // A cell without an item reads as an empty string, so a row always yields three fields.
    auto cell = [this](int row, int column) {
        const QTableWidgetItem* item = m_table->item(row, column);
        return item ? item->text() : QString();
    };
    for (int row = 0; row < m_table->rowCount(); ++row)
        rows.push_back({cell(row, 0), cell(row, 1), cell(row, 2)});
    return rows;
}

QString UdsCanRequestManagerWidget::serializeRequests() const {
    return serializeUdsRequestRows(rows());
}

void UdsCanRequestManagerWidget::saveRequests() {
    m_configuration->setRequestManagerData(serializeRequests());
}

// Replaces the table with the rows parsed from the configuration. When the text does not parse,
// the current rows stay; an empty but valid list clears them.
void UdsCanRequestManagerWidget::loadRequests() {
    const std::optional<QVector<UdsRequestRow>> parsed = parseUdsRequestRows(m_configuration->getRequestManagerData());
    if (parsed) {
        m_table->setRowCount(0);
        for (const UdsRequestRow& row : *parsed)
            appendRow(row);
    }
    updateButtonStates();
}

// `to` is the row to insert before, counted while the moved row is still in place. Moving down
// therefore needs a correction: from 1 to 3 in a four-row table, removing row 1 shifts the later
// rows up by one, so the target becomes 2. Moving up, from 2 to 1, needs none.
void UdsCanRequestManagerWidget::moveRow(int from, int to) {
    QList<QTableWidgetItem*> items;
    // takeItem hands ownership of the cells to this function; items left in the table would be
    // deleted by removeRow.
    for (int column = 0; column < m_table->columnCount(); ++column)
        items.push_back(m_table->takeItem(from, column));
    m_table->removeRow(from);
    const int target = from < to ? to - 1 : to;
    m_table->insertRow(target);
    for (int column = 0; column < items.size(); ++column)
        m_table->setItem(target, column, items[column]);
}

void UdsCanRequestManagerWidget::onUpButtonClicked() {
    const int row = m_table->currentRow();
    if (row <= 0)
        return;
    // Inserting before the previous row swaps the two. Row 0, or -1 for no current row, has
    // already been turned away.
    moveRow(row, row - 1);
    // The selection follows the moved request, so repeated clicks keep moving the same one.
    m_table->selectRow(row - 1);
}

void UdsCanRequestManagerWidget::onDownButtonClicked() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_table->rowCount() - 1)
        return;
    // Row + 2 means "before the row after next", which moveRow reduces to row + 1. For the
    // second-last row this equals the row count, that is, an insertion at the end.
    moveRow(row, row + 2);
    m_table->selectRow(row + 1);
}

void UdsCanRequestManagerWidget::onDeleteButtonClicked() {
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    m_table->removeRow(row);
    // Clear and Export depend on the row count, so the states are worked out again once the row is
    // gone.
    updateButtonStates();
}

void UdsCanRequestManagerWidget::onClearButtonClicked() {
    if (Common::UiPrompt::question(this, tr("Confirm Clear"), tr("Are you sure you want to clear all requests?")) !=
        QMessageBox::Yes)
        return;
    m_table->setRowCount(0);
    updateButtonStates();
}

void UdsCanRequestManagerWidget::onSelectButtonClicked() {
    const int row = m_table->currentRow();
    if (row < 0)
        return;
    const QTableWidgetItem* pdu = m_table->item(row, 1);
    // Passes on a copy of the PDU text; the row itself stays in the list.
    emit pduSelected(pdu ? pdu->text() : QString());
}

void UdsCanRequestManagerWidget::onImportButtonClicked() {
    const QString path =
        Common::UiPrompt::instance().openFileName(this, tr("Import Requests"), QString(), kFileFilter);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Common::UiPrompt::warning(this, tr("Error"), tr("Could not open file for reading."));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Refused whole, naming the line, rather than sent as other bytes later.
    if (const auto rows = parseUdsRequestRows(text)) {
        // The check covers the whole list before anything is stored, so one bad row leaves both
        // the configuration and the table unchanged.
        for (int i = 0; i < rows->size(); ++i) {
            if (hasOddHexDigitCount(rows->at(i).pdu)) {
                Common::UiPrompt::warning(this, tr("Invalid PDU"),
                                          tr("Line %1 ('%2') of %3: %4")
                                              .arg(i + 1)
                                              .arg(rows->at(i).name, QDir::toNativeSeparators(path),
                                                   oddHexDigitsMessage()));
                return;
            }
        }
    }
    // loadRequests reads from the configuration, so the imported text must be stored there first.
    m_configuration->setRequestManagerData(text);
    loadRequests();
}

void UdsCanRequestManagerWidget::onExportButtonClicked() {
    if (m_table->rowCount() == 0) {
        Common::UiPrompt::information(this, tr("Info"), tr("There are no requests to export."));
        return;
    }
    const QString path = Common::UiPrompt::instance().saveFileName(this, tr("Export Requests"),
                                                                   QStringLiteral("uds_requests.json"), kFileFilter);
    if (path.isEmpty())
        return;
    // Through a temporary: a failed write leaves an earlier export whole.
    if (Common::writeFileAtomically(path, serializeRequests().toUtf8()) != Common::AtomicWriteResult::Ok)
        Common::UiPrompt::warning(this, tr("Error"), tr("Could not open file for writing."));
}

void UdsCanRequestManagerWidget::updateButtonStates() {
    // During a batch a selection change still arrives here; returning early keeps it from
    // re-enabling buttons that setRunningLook has disabled.
    if (m_batchButton->isChecked())
        return;
    const int row = m_table->currentRow();
    const int rows = m_table->rowCount();
    // currentRow is -1 without a current cell. With three rows, row 0 allows only Down (0 < 2),
    // row 1 allows both directions, and row 2 allows only Up.
    const bool hasCurrent = row >= 0 && row < rows;
    m_upButton->setEnabled(hasCurrent && row > 0);
    m_downButton->setEnabled(hasCurrent && row < rows - 1);
    m_deleteButton->setEnabled(hasCurrent);
    m_selectButton->setEnabled(hasCurrent);
    m_clearButton->setEnabled(rows > 0);
    m_exportButton->setEnabled(rows > 0);
}

void UdsCanRequestManagerWidget::setBatchEnabled(bool enabled) {
    // The row count is sampled at the time of the call; later additions or deletions do not change
    // the button by themselves.
    m_batchButton->setEnabled(enabled && m_table->rowCount() > 0);
}

void UdsCanRequestManagerWidget::setRunningLook(bool running) {
    m_batchButton->setIcon(Common::UiUtils::sharedIcon(QString::fromLatin1(running ? kStopIcon : kStartIcon)));
    m_batchButton->setToolTip(running ? tr("Stop batch execution")
                                      : tr("Execute all requests in the list sequentially"));
    m_table->setEditTriggers(running ? QAbstractItemView::NoEditTriggers : kIdleEditTriggers);
    if (running) {
        // The batch button is left out because it serves as the stop control while running.
        for (QToolButton* button : {m_upButton, m_downButton, m_deleteButton, m_clearButton, m_selectButton,
                                    m_importButton, m_exportButton})
            button->setEnabled(false);
    } else {
        // Import is the only one of these buttons that depends on neither selection nor row count.
        // The others are left to updateButtonStates, which has to run afterwards with the batch
        // button unchecked.
        m_importButton->setEnabled(true);
    }
}

// Qt has already flipped the button when this runs, so each declined prompt has to flip it back.
void UdsCanRequestManagerWidget::onBatchButtonToggled(bool checked) {
    if (checked) {
        if (Common::UiPrompt::question(this, tr("Confirm Start"),
                                       tr("Are you sure you want to start the batch execution?")) != QMessageBox::Yes) {
            // Without the blocker, unchecking would re-enter this slot and show the stop prompt.
            const QSignalBlocker blocker(m_batchButton);
            m_batchButton->setChecked(false);
            return;
        }
        setRunningLook(true);
        // The button can still be enabled after the list was emptied, so an empty run is ended at
        // once through the normal finishing path.
        if (m_table->rowCount() == 0) {
            onBatchExecutionFinished();
            return;
        }
        // The batch takes its requests from the configuration, so edits still only in the table
        // must be saved before the signal goes out.
        saveRequests();
        emit batchExecuteRequested();
        return;
    }
    if (Common::UiPrompt::question(this, tr("Confirm Stop"), tr("Are you sure you want to stop the batch execution?")) ==
        QMessageBox::Yes) {
        // The running look (and the checked button) stays until the runner
        // reports the end, which may happen within the stop request itself.
        {
            // Rechecking has to come before the stop request: if the end is reported within that
            // signal, a later setChecked(true) would leave the button stuck in the running state.
            const QSignalBlocker blocker(m_batchButton);
            m_batchButton->setChecked(true);
        }
        emit batchStopRequested();
        return;
    }
    // The stop was declined, so the button is checked again silently; a toggled signal here would
    // ask to start a second batch.
    const QSignalBlocker blocker(m_batchButton);
    m_batchButton->setChecked(true);
}

void UdsCanRequestManagerWidget::onBatchExecutionFinished() {
    {
        // Unchecking comes first because updateButtonStates does nothing while the button is
        // checked, and it is done silently so that a finished batch does not raise the stop
        // prompt.
        const QSignalBlocker blocker(m_batchButton);
        m_batchButton->setChecked(false);
    }
    setRunningLook(false);
    updateButtonStates();
}
