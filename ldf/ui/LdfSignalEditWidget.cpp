/*
 * Shows the signals of a LIN frame as table rows with an editor each, and keeps the frame's
 * encoded bytes in step with the edits. setFrame fills m_frame and the rows; an editor carries its
 * row number as a property, and the slots turn that back into a signal through liveRow and
 * signalAt. Accepted input goes through setRawValue, which stores it in m_frame, refreshes the
 * display and emits the changes. Refused input leaves m_frame alone and restoreRow rewrites the
 * editor from it. Row numbers hold only while the signals keep the order the table was filled in.
 */
#include "ldf/ui/LdfSignalEditWidget.h"

#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/ui/LdfTooltips.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// The order must match the header labels and widths in the constructor, which are listed by
// position.
enum Column { NameColumn = 0, RawColumn, ValueColumn, UnitColumn, StartBitColumn, SizeColumn };
const char* const kRowProperty = "row";
// Exact as a double, while the largest uint64_t is not and would round up to it; hence range
// checks refuse this value itself with >=.
constexpr double kTwoPow64 = 18446744073709551616.0;

QTableWidgetItem* fixedItem(const QString& text, bool centred) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}

bool hasRanges(const LdfSignal& signal) { return signal.encoding && !signal.encoding->physicalRanges.isEmpty(); }
bool hasLogicalValues(const LdfSignal& signal) { return signal.encoding && !signal.encoding->logicalValues.isEmpty(); }

// Physical value for a signal with ranges, raw value otherwise. onLineEditFinished makes the same
// choice when it reads the text back, so the two must change together.
QString lineEditText(const LdfSignal& signal) {
    return hasRanges(signal) ? QString::number(LdfSignal::rawToPhysical(signal), 'g', 6)
                             : QString::number(qulonglong(signal.value));
}

// onComboBoxEdited compares the typed text with this string to recognise an entry, so items and
// comparison must share the format.
QString logicalItemText(uint32_t value, const QString& text) { return QStringLiteral("%1 - %2").arg(value).arg(text); }

} // namespace

// Whole numbers are parsed as integers first, because a double holds them exactly only up to 2^53.
// Other forms go through a double and lose their fraction: "2.9" gives 2 and "1e3" gives 1000. A
// number that is negative or too large still has isNumber set, so the caller can report a size
// problem and not a typing error.
LdfRawInput parseLdfRawInput(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)(\\d+)\\s*$"));
    LdfRawInput input;
    const QRegularExpressionMatch match = wholeNumber.match(text);
    if (match.hasMatch()) {
        input.isNumber = true;
        bool fits = false;
        const qulonglong magnitude = match.captured(2).toULongLong(&fits);
        // "-0" passes as 0. Digits beyond 64 bits match the pattern but fail the conversion, and
        // count as out of range.
        if (!fits || (match.captured(1) == QLatin1String("-") && magnitude != 0))
            input.outOfRange = true;
        else
            input.raw = magnitude;
        return input;
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        return input;
    input.isNumber = true;
    const double truncated = std::trunc(number);
    // Checked before the cast, which is undefined for NaN, infinities and values outside uint64_t.
    // "-0.5" truncates to negative zero, which is not below 0.0, and so gives 0.
    if (!std::isfinite(truncated) || truncated < 0.0 || truncated >= kTwoPow64)
        input.outOfRange = true;
    else
        input.raw = static_cast<uint64_t>(truncated);
    return input;
}

// The largest raw value of a signal: 8 bits give 255. Shifting a 64-bit value by 64 is undefined,
// so that size takes all ones directly; a size of zero or less leaves 0 as the only value that
// fits.
uint64_t ldfRawLimit(int sizeBits) {
    if (sizeBits <= 0)
        return 0;
    return sizeBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << sizeBits) - 1;
}

LdfSignalEditWidget::LdfSignalEditWidget(int margin, QWidget* parent) : QGroupBox(parent) {
    // Queued connections look argument types up by name at run time, so the names as spelled in
    // signals are registered.
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint64_t>("uint64_t");
    setTitle(QStringLiteral("LDF Signal Configuration"));
    auto* layout = new QVBoxLayout(this);
    // A margin of 0 or less keeps the style's own spacing.
    if (margin > 0) {
        layout->setSpacing(margin);
        layout->setContentsMargins(margin, margin, margin, margin);
    }
    m_table = new QTableWidget(0, 6, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("Signal Name"), QStringLiteral("Raw Value"),
                                        QStringLiteral("Physical Value"), QStringLiteral("Unit"),
                                        QStringLiteral("Start Bit"), QStringLiteral("Size(bits)")});
    const int widths[] = {200, 80, 150, 60, 70, 70};
    for (int i = 0; i < 6; ++i)
        m_table->setColumnWidth(i, widths[i]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table);

    auto* dataRow = new QHBoxLayout;
    dataRow->setContentsMargins(0, 0, 0, 0);
    dataRow->setSpacing(5);
    m_dataLine = new QLineEdit(this);
    m_dataLine->setObjectName(QStringLiteral("dataLine"));
    m_dataLine->setReadOnly(true);
    m_dataLine->setPlaceholderText(QStringLiteral("00 00 00 00 00 00 00 00"));
    dataRow->addWidget(new QLabel(QStringLiteral("Frame Data:"), this));
    dataRow->addWidget(m_dataLine);
    layout->addLayout(dataRow);
}

// Decoding comes before the table and data line are built, since both read the values in m_frame.
// With empty data the signals keep the values that came in `frame`.
bool LdfSignalEditWidget::setFrame(const LdfFrame& frame, const QByteArray& data) {
    m_frame = frame;
    // The length is passed as uint8_t; without the cap, 256 bytes would wrap to a length of 0.
    if (!data.isEmpty())
        LdfFrame::decode(reinterpret_cast<const uint8_t*>(data.constData()), uint8_t(std::min<int>(data.size(), 255)),
                         m_frame);
    setTitle(QStringLiteral("LDF Signal Configuration - %1 (ID: 0x%2, %3 signals)")
                 .arg(m_frame.name, QString::number(m_frame.id, 16).rightJustified(2, QLatin1Char('0')).toUpper())
                 .arg(m_frame.frameSignals.size()));
    populateTable();
    updateDataLine();
    return true;
}

// Only the signals of m_frame are emptied; its name and id stay. With no signals left, liveRow
// turns down every editor.
void LdfSignalEditWidget::clear() {
    setTitle(QStringLiteral("LDF Signal Configuration"));
    m_table->setRowCount(0);
    m_frame.frameSignals.clear();
    m_dataLine->clear();
}

// Sorts anew on each call, in the same order populateTable uses, so a table row leads to its
// signal. The pointer leads into m_frame and must not be kept across setFrame or clear. A row out
// of range gives null.
LdfSignal* LdfSignalEditWidget::signalAt(int row) {
    const std::vector<LdfSignal*> ordered = sortedLdfSignals(&m_frame);
    return row >= 0 && row < int(ordered.size()) ? ordered[size_t(row)] : nullptr;
}

void LdfSignalEditWidget::populateTable() {
    if (m_frame.frameSignals.isEmpty()) {
        clear();
        return;
    }
    const QSignalBlocker blocker(m_table);
    const std::vector<LdfSignal*> ordered = sortedLdfSignals(&m_frame);
    m_table->setRowCount(int(ordered.size()));
    for (int row = 0; row < int(ordered.size()); ++row) {
        const LdfSignal& signal = *ordered[size_t(row)];
        QTableWidgetItem* name = fixedItem(signal.name, false);
        name->setToolTip(buildLdfSignalTooltip(signal));
        m_table->setItem(row, NameColumn, name);
        m_table->setItem(row, RawColumn, fixedItem(QString::number(qulonglong(signal.value)), true));
        // The table takes ownership of the editor and drops the one it replaces, so no pointer to
        // an editor is kept elsewhere.
        m_table->setCellWidget(row, ValueColumn, createValueEditor(row, signal));
        m_table->setItem(row, UnitColumn, fixedItem(LdfSignal::unitText(signal), true));
        m_table->setItem(row, StartBitColumn, fixedItem(QString::number(signal.bitOffset), true));
        m_table->setItem(row, SizeColumn, fixedItem(QString::number(signal.size), true));
    }
}

// Logical values win over physical ranges: a signal with both gets the combo box, whose slot also
// takes typed physical numbers. The row is stored as a property because the slots learn only which
// editor sent the signal.
QWidget* LdfSignalEditWidget::createValueEditor(int row, const LdfSignal& signal) {
    if (hasLogicalValues(signal)) {
        auto* combo = new QComboBox;
        combo->setEditable(true);
        const auto& values = signal.encoding->logicalValues;
        // The raw value travels as item data, and onComboBoxIndexChanged reads it back without
        // parsing the label.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            combo->addItem(logicalItemText(it.key(), it.value()), QVariant::fromValue<qulonglong>(it.key()));
        combo->setCurrentText(LdfSignal::valueText(signal));
        combo->setProperty(kRowProperty, row);
        // Connected only after the box is filled: adding the first item already changes the
        // current index, and would otherwise be taken for an edit.
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &LdfSignalEditWidget::onComboBoxEdited);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &LdfSignalEditWidget::onComboBoxIndexChanged);
        return combo;
    }
    auto* edit = new QLineEdit(lineEditText(signal));
    edit->setAlignment(Qt::AlignCenter);
    edit->setProperty(kRowProperty, row);
    connect(edit, &QLineEdit::editingFinished, this, &LdfSignalEditWidget::onLineEditFinished);
    return edit;
}

void LdfSignalEditWidget::updateDataLine() {
    if (m_frame.frameSignals.isEmpty())
        m_dataLine->clear();
    else
        m_dataLine->setText(Common::hexBytesText(LdfFrame::encode(m_frame)));
}

// Guards the slots against signals from an editor no longer in the table. Having a row number is
// not enough: after a refill another editor may sit in that row, so the cell must still hold this
// very one. A missing property fails toInt and gives -1 too.
int LdfSignalEditWidget::liveRow(QWidget* editor) const {
    if (!editor)
        return -1;
    bool ok = false;
    const int row = editor->property(kRowProperty).toInt(&ok);
    if (!ok || row < 0 || row >= m_table->rowCount() || row >= m_frame.frameSignals.size() ||
        m_table->cellWidget(row, ValueColumn) != editor)
        return -1;
    return row;
}

// Keeps standard exceptions from leaving a slot for Qt's event loop, which does not support that.
// The row's editor is then rewritten from m_frame; exceptions of other types pass through.
template <typename Handler>
void LdfSignalEditWidget::guarded(int row, Handler handler) {
    try {
        handler();
    } catch (const std::exception&) {
        Common::UiPrompt::warning(this, QStringLiteral("Error"), QStringLiteral("An unexpected error occurred"));
        restoreRow(row);
    }
}

void LdfSignalEditWidget::onLineEditFinished() {
    auto* edit = qobject_cast<QLineEdit*>(sender());
    const int row = liveRow(edit);
    if (row < 0)
        return;
    guarded(row, [&] {
        const LdfSignal& signal = *signalAt(row);
        const QString text = edit->text();
        const QString notANumber = QStringLiteral("'%1' is not a valid number for signal '%2'").arg(text, signal.name);
        // With ranges the text is a physical value and is checked before it is converted;
        // otherwise it is the raw value itself.
        if (hasRanges(signal)) {
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (!ok)
                refuse(row, notANumber);
            else if (!LdfSignal::isPhysicalValueValid(number, signal))
                refuse(row, QStringLiteral("The physical value '%1' is not valid for signal '%2'")
                                .arg(QString::number(number, 'g', 6), signal.name));
            else
                setRawValue(row, LdfSignal::physicalToRaw(number, signal));
            return;
        }
        const LdfRawInput input = parseLdfRawInput(text);
        if (!input.isNumber)
            refuse(row, notANumber);
        else if (input.outOfRange)
            refuseSizeLimit(row, signal);
        else
            setRawValue(row, input.raw);
    });
}

void LdfSignalEditWidget::onComboBoxEdited() {
    auto* edit = qobject_cast<QLineEdit*>(sender());
    // The sender is the combo's inner line edit; the row property and the table cell belong to its
    // parent, the combo.
    auto* combo = edit ? qobject_cast<QComboBox*>(edit->parentWidget()) : nullptr;
    const int row = liveRow(combo);
    if (row < 0)
        return;
    guarded(row, [&] {
        const LdfSignal& signal = *signalAt(row);
        if (!signal.encoding)
            return;
        const QString text = combo->currentText();
        const auto& values = signal.encoding->logicalValues;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            // Entries are tried before physical values. With an entry 1 named On, both "1 - On"
            // and "1" set raw 1, even if 1 would also be a valid physical value.
            if (text == logicalItemText(it.key(), it.value()) || text == QString::number(it.key())) {
                setRawValue(row, it.key());
                return;
            }
        }
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok && LdfSignal::isPhysicalValueValid(number, signal))
            setRawValue(row, LdfSignal::physicalToRaw(number, signal));
        else
            restoreRow(row);
    });
}

void LdfSignalEditWidget::onComboBoxIndexChanged(int index) {
    auto* combo = qobject_cast<QComboBox*>(sender());
    const int row = liveRow(combo);
    // Qt reports -1 when no item is current.
    if (index < 0 || row < 0 || index >= combo->count())
        return;
    guarded(row, [&] { setRawValue(row, combo->itemData(index).toULongLong()); });
}

// The one place where an edit reaches m_frame. The limit is checked first, so a refused value
// changes nothing: for 8 bits, 255 is stored and 256 refused. The value must be stored before the
// data line and the emitted bytes are made, as both encode m_frame. The signals go out even when
// the value is the same as before.
void LdfSignalEditWidget::setRawValue(int row, uint64_t raw) {
    LdfSignal* signal = signalAt(row);
    if (!signal)
        return;
    if (raw > ldfRawLimit(signal->size)) {
        refuseSizeLimit(row, *signal);
        return;
    }
    signal->value = raw;
    m_table->item(row, RawColumn)->setText(QString::number(qulonglong(raw)));
    updateDataLine();
    emit signalValueChanged(signal->name, raw, LdfSignal::rawToPhysical(*signal));
    emit frameDataChanged(m_frame.id, m_frame.name, LdfFrame::encode(m_frame));
}

void LdfSignalEditWidget::refuse(int row, const QString& message) {
    Common::UiPrompt::warning(this, QStringLiteral("Invalid Value"), message);
    restoreRow(row);
}

// Also reached for negative input and for numbers beyond 64 bits. A 10-bit signal reports a
// maximum of 1023.
void LdfSignalEditWidget::refuseSizeLimit(int row, const LdfSignal& signal) {
    refuse(row, QStringLiteral("The value exceeds the signal size limit (%1 bits, max value: %2)")
                    .arg(signal.size)
                    .arg(QString::number(qulonglong(ldfRawLimit(signal.size)))));
}

// Rewrites the editor from the stored value, with the same text functions that createValueEditor
// uses.
void LdfSignalEditWidget::restoreRow(int row) {
    const LdfSignal* signal = signalAt(row);
    QWidget* editor = m_table->cellWidget(row, ValueColumn);
    if (!signal || !editor)
        return;
    const QSignalBlocker blocker(editor);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Blocking the combo does not silence its line edit, a separate object. Both are blocked
        // so that restoring the text does not run the edit slots again.
        const QSignalBlocker lineBlocker(combo->lineEdit());
        combo->setCurrentText(LdfSignal::valueText(*signal));
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(lineEditText(*signal));
    }
}
