/*
 * Keeps a list of test messages in a table and joins it to a signal editor that works on the
 * selected row. The table is the only store: setMessages() and the add button write rows through
 * addMessageRow(), and getMessages() parses the cells back into messages. Selecting a row sends
 * its message and bytes to the editor; the editor's change signal brings new bytes back into the
 * data cell of the current row. Messages are looked up in the caller's map by identifier, and the
 * Apply button follows the row count.
 */
#include "dbc/ui/DbcMessageEditDialog.h"

#include "dbc/DbcDisplayText.h"
#include "dbc/ui/DbcMessageSelectDialog.h"
#include "dbc/ui/DbcSignalEditWidget.h"
#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor, and the six values the table's
// column count.
enum Column { IdColumn = 0, NameColumn, PeriodColumn, DelayColumn, DlcColumn, DataColumn };
constexpr uint32_t kAddedPeriodMs = 100;
constexpr uint32_t kAddedDelayMs = 0;

QTableWidgetItem* item(const QString& text, bool editable) {
    auto* cell = new QTableWidgetItem(text);
    if (!editable)
        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}

// A missing cell, text that is no decimal number and a value above 32 bits yield 0: "250" gives
// 250, "-5" and "abc" give 0.
uint32_t unsignedOrZero(const QTableWidgetItem* cell) {
    bool ok = false;
    const uint value = cell ? cell->text().toUInt(&ok, 10) : 0;
    return ok ? value : 0;
}

// Reads the identifier back from the visible text, which addMessageRow() writes in base 16 without
// a prefix: "1A0" gives 416. The cell is not editable, so the text stays parseable.
uint32_t rowId(const QTableWidget* table, int row) {
    const QTableWidgetItem* cell = table->item(row, IdColumn);
    return cell ? cell->text().toUInt(nullptr, 16) : 0;
}

} // namespace

DbcMessageEditDialog::DbcMessageEditDialog(const DbcMessageMap* messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(tr("DBC Message Editor"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/dbc_send.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(640, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(3, 3, 3, 3);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* tableGroup = new QGroupBox(tr("Message Configuration"), splitter);
    auto* tableLayout = new QVBoxLayout(tableGroup);
    tableLayout->setSpacing(3);
    tableLayout->setContentsMargins(3, 3, 3, 3);
    m_table = new QTableWidget(0, 6, tableGroup);
    m_table->setObjectName(QStringLiteral("messageTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("ID(hex)"), QStringLiteral("Message Name"),
                                        QStringLiteral("Period"), QStringLiteral("Delay"), QStringLiteral("DLC"),
                                        QStringLiteral("Data(hex)")});
    m_table->setColumnWidth(PeriodColumn, 70);
    m_table->setColumnWidth(DelayColumn, 60);
    m_table->setColumnWidth(DlcColumn, 60);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    tableLayout->addWidget(m_table);
    m_signalEditor = new DbcSignalEditWidget(3, splitter);
    // These calls fix the order: the table gets index 0 and the editor index 1, the indexes the
    // stretch factors below refer to.
    splitter->addWidget(tableGroup);
    splitter->addWidget(m_signalEditor);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(3);
    tools->setContentsMargins(0, 0, 0, 0);
    auto tool = [this, tools](const QString& label, const QString& description, const char* icon) {
        QToolButton* button =
            Common::UiUtils::createToolButton(label, description, QLatin1String(icon), 0, this);
        tools->addWidget(button);
        return button;
    };
    QToolButton* addButton = tool(tr("Add"), tr("Add messages from DBC"), ":/resource/single_add.png");
    m_deleteButton = tool(tr("Delete"), tr("Delete selected message"), ":/resource/single_delete.png");
    QToolButton* clearButton = tool(tr("Clear"), tr("Clear all messages"), ":/resource/clear.png");
    m_topButton = tool(tr("Top"), tr("Move to top"), ":/resource/move_top.png");
    m_upButton = tool(tr("Up"), tr("Move up"), ":/resource/move_up.png");
    m_downButton = tool(tr("Down"), tr("Move down"), ":/resource/move_down.png");
    m_bottomButton = tool(tr("Bottom"), tr("Move to bottom"), ":/resource/move_bottom.png");
    tools->addStretch();
    m_applyButton = new QPushButton(tr("Apply"), this);
    m_applyButton->setDefault(true);
    m_applyButton->setEnabled(false);
    tools->addWidget(m_applyButton);
    layout->addLayout(tools);

    connect(addButton, &QToolButton::clicked, this, &DbcMessageEditDialog::onAddMessageClicked);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        Common::UiUtils::removeTableRow(m_table);
        // Removing the last row must switch Apply off again, as an empty list cannot be applied.
        updateApplyButton();
    });
    connect(clearButton, &QToolButton::clicked, this, [this] {
        Common::UiUtils::clearTable(m_table);
        updateApplyButton();
    });
    connect(m_topButton, &QToolButton::clicked, this, [this] { Common::UiUtils::moveTableRowToTop(m_table); });
    connect(m_upButton, &QToolButton::clicked, this, [this] { Common::UiUtils::moveTableRowUp(m_table); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { Common::UiUtils::moveTableRowDown(m_table); });
    connect(m_bottomButton, &QToolButton::clicked, this, [this] { Common::UiUtils::moveTableRowToBottom(m_table); });
    connect(m_applyButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DbcMessageEditDialog::onTableSelectionChanged);
    connect(m_signalEditor, &DbcSignalEditWidget::messageDataChanged, this,
            &DbcMessageEditDialog::onSignalDataChanged);
    // No selection signal has fired yet, so this call sets the first state: row buttons off and
    // the editor cleared.
    onTableSelectionChanged();
}

DbcMessageEditDialog::~DbcMessageEditDialog() = default;

void DbcMessageEditDialog::setMessages(const QList<DCUTest::TestMessage>& messages) {
    m_table->setRowCount(0);
    for (const DCUTest::TestMessage& test : messages) {
        if (const DbcMessage* message = findMessage(test.id))
            addMessageRow(*message, &test);
    }
    updateApplyButton();
}

QList<DCUTest::TestMessage> DbcMessageEditDialog::getMessages() const {
    QList<DCUTest::TestMessage> list;
    // Rows are read from top to bottom, so the order of the rows in the table is the order of the
    // result.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        DCUTest::TestMessage test;
        test.id = rowId(m_table, row);
        test.period = unsignedOrZero(m_table->item(row, PeriodColumn));
        test.delay = unsignedOrZero(m_table->item(row, DelayColumn));
        const QTableWidgetItem* data = m_table->item(row, DataColumn);
        test.data = data ? Common::bytesFromHexText(data->text()) : QByteArray();
        list << test;
    }
    return list;
}

// Appends one row. With a test message its period, delay and data are shown; with null, a newly
// added message gets 100 and 0 and the bytes that DbcMessage::encode() yields. Name and DLC come
// from the map's message in both cases, so DLC shows message.size even when the test data has
// another length.
void DbcMessageEditDialog::addMessageRow(const DbcMessage& message, const DCUTest::TestMessage* test) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    QTableWidgetItem* id = item(QString::number(message.id, 16).toUpper(), false);
    id->setToolTip(buildDbcMessageTooltip(message));
    // The number is also kept in the user role, where showRowInEditor() reads it without parsing;
    // text and role must hold the same identifier.
    id->setData(Qt::UserRole, message.id);
    m_table->setItem(row, IdColumn, id);
    m_table->setItem(row, NameColumn, item(message.name, false));
    m_table->setItem(row, PeriodColumn, item(QString::number(test ? test->period : kAddedPeriodMs), true));
    m_table->setItem(row, DelayColumn, item(QString::number(test ? test->delay : kAddedDelayMs), true));
    m_table->setItem(row, DlcColumn, item(QString::number(message.size), false));
    // Not editable: the bytes change through the signal editor, and hexBytesText() must write a
    // form that bytesFromHexText() can read back.
    m_table->setItem(row, DataColumn,
                     item(Common::hexBytesText(test ? test->data : DbcMessage::encode(message)), false));
}

void DbcMessageEditDialog::onAddMessageClicked() {
    DbcMessageSelectDialog select(m_messages, this);
    if (Common::UiPrompt::instance().execDialog(select) != QDialog::Accepted)
        return;
    // An identifier already in the table is not filtered out, so the same message can be listed
    // several times, each row with its own period, delay and data.
    for (const uint32_t id : select.getSelectedMessageIds()) {
        if (const DbcMessage* message = findMessage(id))
            addMessageRow(*message, nullptr);
    }
    updateApplyButton();
}

void DbcMessageEditDialog::onTableSelectionChanged() {
    const bool selected = m_table->selectionModel()->hasSelection();
    for (QToolButton* button : {m_deleteButton, m_topButton, m_upButton, m_downButton, m_bottomButton})
        button->setEnabled(selected);
    if (selected)
        showRowInEditor(m_table->currentRow());
    else
        m_signalEditor->clear();
}

// Loads the row's current bytes, not the message's defaults, so edits made earlier show up again
// when the row is selected.
void DbcMessageEditDialog::showRowInEditor(int row) {
    if (row < 0) {
        m_signalEditor->clear();
        return;
    }
    const QTableWidgetItem* id = m_table->item(row, IdColumn);
    const DbcMessage* message = id ? findMessage(id->data(Qt::UserRole).toUInt()) : nullptr;
    if (!message)
        return;
    const QTableWidgetItem* data = m_table->item(row, DataColumn);
    m_signalEditor->setMessage(*message, data ? Common::bytesFromHexText(data->text()) : QByteArray());
}

void DbcMessageEditDialog::onSignalDataChanged(uint32_t messageId, const QByteArray& data) {
    const int row = m_table->currentRow();
    // Bytes are written only when the editor's message is the current row's; otherwise they would
    // land in the data cell of another message.
    if (row < 0 || rowId(m_table, row) != messageId)
        return;
    if (QTableWidgetItem* cell = m_table->item(row, DataColumn))
        cell->setText(Common::hexBytesText(data));
}

// Returns a pointer into the caller's map, valid only until that map changes or goes away; a null
// map counts as empty.
const DbcMessage* DbcMessageEditDialog::findMessage(uint32_t id) const {
    if (!m_messages)
        return nullptr;
    const auto it = m_messages->constFind(id);
    return it == m_messages->constEnd() ? nullptr : &it.value();
}

void DbcMessageEditDialog::updateApplyButton() { m_applyButton->setEnabled(m_table->rowCount() > 0); }
