/*
 * Shows one DBC message as a table with a row per signal and a hex line for the whole frame, and
 * carries an edit on either side over to the other. A typed physical value is converted to raw, a
 * picked description supplies its raw value directly, and the accepted value is stored in the
 * widget's message copy and encoded into bytes. An edit of the hex line is decoded into the
 * signals and rebuilds the table. Both paths refresh the hex line before they emit
 * messageDataChanged, because the emitted bytes are read back from that line. Until setMessage
 * supplies signals, the edit handlers find no row and do nothing beyond clearing the hex line.
 */
#include "dbc/ui/DbcSignalEditWidget.h"

#include "dbc/DbcDisplayText.h"
#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order must match the header labels and widths in the constructor, which also fixes the
// column count at 6.
enum Column { NameColumn = 0, RawColumn, PhysicalColumn, UnitColumn, FactorColumn, OffsetColumn };
// Set on each value editor so that a slot can get from sender() back to the signal's row.
const char* const kRowProperty = "row";

QString rawText(uint64_t raw) { return QString::number(qulonglong(raw), 16).toUpper(); }
// Ten significant digits at most: 1234567.891234 is shown as 1234567.891.
QString physicalText(const DbcSignal& signal) { return QString::number(DbcSignal::rawToPhysical(signal), 'g', 10); }

// Every bit some signal of the message covers.
QByteArray coverageOf(DbcMessage message) {
    // The message came in by value, so filling every signal with ones leaves the caller's values
    // alone. A 12-bit signal gets (1 << 12) - 1 = 0xFFF; 64 bits need their own case because
    // shifting a 64-bit value by 64 is undefined.
    for (DbcSignal& signal : message.signalList)
        signal.rawValue = signal.size >= 64 ? ~uint64_t(0) : (uint64_t(1) << signal.size) - 1;
    return DbcMessage::encode(message);
}

// Cells made here are display only; the physical column takes input through its cell widget
// instead. The table owns the item once setItem has been called.
QTableWidgetItem* fixedItem(const QString& text, bool centred) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

DbcSignalEditWidget::DbcSignalEditWidget(int margin, QWidget* parent) : QGroupBox(parent) {
    // The signals carry these type names, and a queued connection can copy such arguments only if
    // the names are registered.
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint64_t>("uint64_t");
    setTitle(tr("DBC Signal Configuration"));
    auto* layout = new QVBoxLayout(this);
    // A margin of 0 or less keeps the style's own spacing and margins.
    if (margin > 0) {
        layout->setSpacing(margin);
        layout->setContentsMargins(margin, margin, margin, margin);
    }

    m_table = new QTableWidget(0, 6, this);
    m_table->setHorizontalHeaderLabels(
        {tr("Signal Name"), tr("Raw Val(Hex)"), tr("Physical Value"), tr("Unit"), tr("Factor"), tr("Offset")});
    // One width per column in enum order; the last column is stretched over whatever space
    // remains.
    const int widths[] = {200, 90, 120, 60, 50, 50};
    for (int i = 0; i < 6; ++i)
        m_table->setColumnWidth(i, widths[i]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table);

    auto* dataRow = new QWidget(this);
    auto* dataLayout = new QHBoxLayout(dataRow);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    dataLayout->setSpacing(5);
    m_dataLine = new QLineEdit(dataRow);
    m_dataLine->setObjectName(QStringLiteral("dataLine"));
    m_dataLine->setPlaceholderText(QStringLiteral("00 00 00 00 00 00 00 00"));
    m_dataLine->setToolTip(tr("Edit the full message data (hex, space-separated) and press Enter to update signals."));
    dataLayout->addWidget(new QLabel(tr("Message Data:"), dataRow));
    dataLayout->addWidget(m_dataLine);
    layout->addWidget(dataRow);
    // editingFinished comes on Enter and also on loss of focus, so leaving the field submits it
    // too.
    connect(m_dataLine, &QLineEdit::editingFinished, this, &DbcSignalEditWidget::onMessageDataEdited);
}

DbcSignalEditWidget::~DbcSignalEditWidget() = default;

bool DbcSignalEditWidget::setMessage(const DbcMessage& message, const QByteArray& data) {
    m_message = message;
    // The mask depends only on the signal layout, so it is computed once per message and reused
    // for every later edit.
    m_coverage = coverageOf(m_message);
    // decode returning 0 means the bytes were taken, and they become the held data, cut to the
    // message's size. Otherwise the held data is encoded from the message's own values. The length
    // is passed as one byte, hence the cap: 256 would otherwise wrap to 0.
    if (!data.isEmpty() &&
        DbcMessage::decode(reinterpret_cast<const uint8_t*>(data.constData()),
                           uint8_t(std::min<int>(data.size(), 255)), m_message) == 0)
        m_data = data.left(m_message.size);
    else
        m_data = DbcMessage::encode(m_message);
    setTitle(QStringLiteral("DBC Signal Configuration - %1 (ID: 0x%2, %3 signals)")
                 .arg(m_message.name)
                 .arg(m_message.id, 0, 16)
                 .arg(m_message.signalList.size()));
    // A message without signals makes populateTable call clear, which puts the plain title back
    // over the one just set.
    populateTable();
    updateDataLine();
    return true;
}

// Only the signal list is emptied; identifier, size and held bytes stay. That is enough to disable
// editing, since liveRow and onMessageDataEdited both test the list.
void DbcSignalEditWidget::clear() {
    setTitle(tr("DBC Signal Configuration"));
    m_table->setRowCount(0);
    m_message.signalList.clear();
    m_dataLine->clear();
}

void DbcSignalEditWidget::populateTable() {
    if (m_message.signalList.empty()) {
        clear();
        return;
    }
    const QSignalBlocker blocker(m_table);
    m_table->setRowCount(int(m_message.signalList.size()));
    for (int row = 0; row < m_table->rowCount(); ++row)
        fillRow(row);
}

void DbcSignalEditWidget::fillRow(int row) {
    const DbcSignal& signal = m_message.signalList[size_t(row)];
    QTableWidgetItem* name = fixedItem(signal.name, false);
    name->setToolTip(buildDbcSignalTooltip(signal));
    m_table->setItem(row, NameColumn, name);
    m_table->setItem(row, RawColumn, fixedItem(rawText(signal.rawValue), true));
    m_table->setCellWidget(row, PhysicalColumn, createValueEditor(row));
    m_table->setItem(row, UnitColumn, fixedItem(signal.unit, false));
    m_table->setItem(row, FactorColumn, fixedItem(QString::number(signal.factor, 'g', 6), true));
    m_table->setItem(row, OffsetColumn, fixedItem(QString::number(signal.offset, 'g', 6), true));
}

// A signal with value descriptions gets an editable combo box, any other a plain line. Either way
// the row property goes on the widget placed in the cell, because liveRow compares exactly that
// widget.
QWidget* DbcSignalEditWidget::createValueEditor(int row) {
    const DbcSignal& signal = m_message.signalList[size_t(row)];
    if (!signal.valueDescriptions.isEmpty()) {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        for (auto it = signal.valueDescriptions.constBegin(); it != signal.valueDescriptions.constEnd(); ++it) {
            const uint64_t raw = dbcValueDescriptionRaw(it.key(), signal);
            // The raw value travels as item data, so picking an entry needs no parsing of its text
            // and no factor or offset.
            combo->addItem(QStringLiteral("%1 - %2").arg(QString::number(qulonglong(raw)), it.value()),
                           QVariant::fromValue<qulonglong>(raw));
        }
        combo->setCurrentText(DbcSignal::valueText(signal));
        combo->setProperty(kRowProperty, row);
        // Typing and picking arrive by separate signals: the inner line edit reports typed text,
        // while activated fires only when the user chooses an entry, not when code changes the
        // combo box.
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &DbcSignalEditWidget::onComboBoxEdited);
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, &DbcSignalEditWidget::onComboBoxIndexChanged);
        return combo;
    }
    auto* edit = new QLineEdit(physicalText(signal));
    edit->setAlignment(Qt::AlignCenter);
    edit->setProperty(kRowProperty, row);
    connect(edit, &QLineEdit::editingFinished, this, &DbcSignalEditWidget::onLineEditFinished);
    return edit;
}

void DbcSignalEditWidget::updateDataLine() {
    const QSignalBlocker blocker(m_dataLine);
    if (m_message.signalList.empty())
        m_dataLine->clear();
    else
        m_dataLine->setText(Common::hexBytesText(encodedData()));
}

// Keeps held bits outside the coverage mask and takes the rest from the signals. With held byte
// 0xA5, coverage 0x0F and encoded 0x03, the result is 0xA0 | 0x03 = 0xA3. If the three arrays
// differ in length, the plain encoding is returned, since the bytes could not be paired.
QByteArray DbcSignalEditWidget::encodedData() const {
    QByteArray bytes = DbcMessage::encode(m_message);
    if (bytes.isEmpty() || m_coverage.size() != bytes.size() || m_data.size() != bytes.size())
        return bytes;
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((uchar(m_data[i]) & ~uchar(m_coverage[i])) | uchar(bytes[i]));
    return bytes;
}

// Reads the hex line first, so callers must run updateDataLine before asking for the current
// bytes.
QByteArray DbcSignalEditWidget::currentData() const {
    return m_dataLine->text().isEmpty() ? encodedData() : Common::bytesFromHexText(m_dataLine->text());
}

// A null editor, as left by a failed cast in a slot, also gives -1. The row is checked against the
// list and the table before it is used as an index.
int DbcSignalEditWidget::liveRow(QWidget* editor) const {
    if (!editor)
        return -1;
    bool ok = false;
    const int row = editor->property(kRowProperty).toInt(&ok);
    if (!ok || row < 0 || row >= int(m_message.signalList.size()) || row >= m_table->rowCount() ||
        m_table->cellWidget(row, PhysicalColumn) != editor)
        return -1;
    return row;
}

void DbcSignalEditWidget::onLineEditFinished() {
    if (m_warning)
        return;
    auto* edit = qobject_cast<QLineEdit*>(sender());
    const int row = liveRow(edit);
    if (row < 0)
        return;
    bool ok = false;
    const double value = edit->text().toDouble(&ok);
    if (!ok) {
        warnRefused(tr("Invalid Input"), tr("Please enter a valid number"));
        restoreValueEditor(row);
        return;
    }
    applyPhysicalValue(row, value);
}

void DbcSignalEditWidget::onComboBoxEdited() {
    if (m_warning)
        return;
    auto* edit = qobject_cast<QLineEdit*>(sender());
    // The sender is the combo box's inner line edit; the row property sits on its parent.
    auto* combo = edit ? qobject_cast<QComboBox*>(edit->parentWidget()) : nullptr;
    const int row = liveRow(combo);
    if (row < 0)
        return;
    bool ok = false;
    // A typed number counts as a physical value, not a raw one. Text such as "1 - On", left by
    // picking an entry, is no number: the stored value's text is put back without a warning.
    const double value = combo->currentText().toDouble(&ok);
    if (ok)
        applyPhysicalValue(row, value);
    else
        restoreValueEditor(row);
}

void DbcSignalEditWidget::onComboBoxIndexChanged(int index) {
    auto* combo = qobject_cast<QComboBox*>(sender());
    const int row = liveRow(combo);
    if (index < 0 || row < 0 || index >= combo->count())
        return;
    applyRawValue(row, combo->itemData(index).toULongLong());
}

// The physical limits are tested before the conversion, the bit size afterwards in applyRawValue.
// Float signals skip both tests.
void DbcSignalEditWidget::applyPhysicalValue(int row, double value) {
    const DbcSignal& signal = m_message.signalList[size_t(row)];
    if (!DbcSignal::isFloatType(signal) && !DbcSignal::isPhysicalInRange(value, signal)) {
        warnRefused(tr("Invalid Value"), tr("The physical value is out of range (min: %1, max: %2)")
                                             .arg(QString::number(signal.minimum), QString::number(signal.maximum)));
        restoreValueEditor(row);
        return;
    }
    applyRawValue(row, DbcSignal::physicalToRaw(value, signal));
}

void DbcSignalEditWidget::applyRawValue(int row, uint64_t raw) {
    DbcSignal& signal = m_message.signalList[size_t(row)];
    if (!DbcSignal::isFloatType(signal) && !DbcSignal::isRawInRange(raw, signal)) {
        warnRefused(tr("Invalid Value"), tr("The value exceeds the signal size limit (%1 bits)").arg(signal.size));
        restoreValueEditor(row);
        return;
    }
    signal.rawValue = raw;
    m_table->item(row, RawColumn)->setText(rawText(raw));
    // Stores the merged bytes so that they are the base for the next edit. The hex line must be
    // rewritten before messageDataChanged, whose bytes come from it.
    m_data = encodedData();
    updateDataLine();
    emit signalValueChanged(signal.name, raw, DbcSignal::rawToPhysical(signal));
    emit messageDataChanged(m_message.id, currentData());
}

void DbcSignalEditWidget::warnRefused(const QString& title, const QString& text) {
    m_warning = true;
    Common::UiPrompt::warning(this, title, text);
    m_warning = false;
}

// A refused entry never reached the message, so the signal still holds the last accepted value to
// display.
void DbcSignalEditWidget::restoreValueEditor(int row) {
    if (row < 0 || row >= int(m_message.signalList.size()))
        return;
    const DbcSignal& signal = m_message.signalList[size_t(row)];
    QWidget* editor = m_table->cellWidget(row, PhysicalColumn);
    const QSignalBlocker blocker(editor);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Blocking the combo box does not block its child line edit, which needs a blocker of its
        // own.
        const QSignalBlocker lineBlocker(combo->lineEdit());
        combo->setCurrentText(DbcSignal::valueText(signal));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(physicalText(signal));
    }
}

void DbcSignalEditWidget::onMessageDataEdited() {
    if (m_warning)
        return;
    if (m_message.signalList.empty()) {
        m_dataLine->clear();
        return;
    }
    const QByteArray bytes = Common::bytesFromHexText(m_dataLine->text());
    // The length must match exactly; a shorter or longer entry is refused whole and the line is
    // rewritten from the held data.
    if (bytes.size() != int(m_message.size)) {
        warnRefused(tr("Invalid Data Length"),
                    tr("The data length (%1 bytes) does not match the message DLC (%2 bytes).")
                        .arg(bytes.size())
                        .arg(m_message.size));
        updateDataLine();
        return;
    }
    DbcMessage::decode(reinterpret_cast<const uint8_t*>(bytes.constData()), uint8_t(bytes.size()), m_message);
    // The new bytes must be held before updateDataLine, which takes the uncovered bits from them;
    // otherwise the user's change to those bits would vanish. This path emits no
    // signalValueChanged, only the message's bytes.
    m_data = bytes;
    populateTable();
    updateDataLine();
    emit messageDataChanged(m_message.id, currentData());
}
