// The DBC signal editor: golden payloads typed into the data line give the
// golden raw values; value edits with their refusals; combo entries.

#include "DbcSelectTestData.h"
#include "HxTestSupport.h"

#include "dbc/ui/DbcSignalEditWidget.h"
#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

QTableWidget* table(DbcSignalEditWidget& w) { return w.findChild<QTableWidget*>(); }
QLineEdit* dataLine(DbcSignalEditWidget& w) { return w.findChild<QLineEdit*>(QStringLiteral("dataLine")); }

// setText() does not emit editingFinished, which QLineEdit sends only for user input. The helper
// emits it by hand, because the widget takes over a typed line at that signal.
void typeData(DbcSignalEditWidget& w, const QString& text) {
    dataLine(w)->setText(text);
    emit dataLine(w)->editingFinished();
}

// The value a raw column shows, as the golden files give it: sign-extended
// integers, floats by their IEEE value.
double shownValue(const QString& rawHex, const DbcSignal& signal) {
    // The raw column holds hexadecimal digits without a prefix.
    const uint64_t raw = rawHex.toULongLong(nullptr, 16);
    // A float uses the low 32 bits. Copying the bytes keeps the bit pattern, where a cast would
    // convert the number: 41200000 becomes 10, not 1092616192.
    if (signal.valueType == 1) {
        float f;
        const uint32_t bits = uint32_t(raw);
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (signal.valueType == 2) {
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return d;
    }
    // The same digits mean different numbers: FF in an 8-bit signal is -1 if it is signed and 255
    // if not.
    return signal.isSigned ? double(DbcSignal::signExtended(raw, signal)) : double(raw);
}

// Uses EXPECT, because the ASSERT macros return without a value and do not compile in a function
// that returns one. If the file does not open, the object is empty and the caller's loop has no
// vectors.
QJsonObject golden(const QString& file) {
    QFile json(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(file)));
    EXPECT_TRUE(json.open(QIODevice::ReadOnly)) << file.toStdString();
    return QJsonDocument::fromJson(json.readAll()).object();
}

// Files chosen for both byte orders, signed, float, 64-bit and 64-byte FD
// signals and negative value-description keys.
TEST(DbcSignalEditWidgetGolden, TypedPayloadsGiveTheGoldenRawValues) {
    // Two upper-case digits per byte, one space between bytes and none at the end.
    const QRegularExpression normalForm(QStringLiteral("^([0-9A-F]{2} )*[0-9A-F]{2}$"));
    int checkedValues = 0;
    for (const QString file : {"motohawk.dbc", "floating_point.dbc", "signed.dbc", "foobar.dbc",
                               "padding_bit_order.dbc", "choices.dbc"}) {
        SCOPED_TRACE(file.toStdString());
        const DbcMessageMap map =
            loadDbcMessageMap(HxTest::testDataPath(QStringLiteral("dbc/") + file), QStringLiteral("UTF-8"));
        ASSERT_FALSE(map.isEmpty());
        for (const QJsonValue vector : golden(file).value(QStringLiteral("vectors")).toArray()) {
            const QJsonObject entry = vector.toObject();
            const uint32_t id = uint32_t(entry.value(QStringLiteral("frame_id")).toDouble());
            // A message without signals leaves table and data line empty, so there would be
            // nothing to compare.
            if (!map.contains(id) || map.value(id).signalList.empty())
                continue;
            const DbcMessage& message = map[id];
            for (const QJsonValue c : entry.value(QStringLiteral("cases")).toArray()) {
                const QJsonObject raws = c.toObject().value(QStringLiteral("raw")).toObject();
                const QString payload = c.toObject().value(QStringLiteral("data")).toString();
                SCOPED_TRACE((message.name + QLatin1Char(' ') + payload).toStdString());
                // Each payload gets a new widget, so a value left from the case before cannot pass
                // for a decoded one.
                DbcSignalEditWidget w(3);
                w.setMessage(message, QByteArray());
                // Created after setMessage(), so that the count covers the typed line alone.
                QSignalSpy changed(&w, &DbcSignalEditWidget::messageDataChanged);
                typeData(w, payload);
                ASSERT_EQ(changed.count(), 1);
                // The line comes back in normal form, bits no signal covers included.
                EXPECT_TRUE(normalForm.match(dataLine(w)->text()).hasMatch()) << dataLine(w)->text().toStdString();
                EXPECT_EQ(dataLine(w)->text(), Common::hexBytesText(QByteArray::fromHex(payload.toLatin1())));
                ASSERT_EQ(table(w)->rowCount(), int(message.signalList.size()));
                for (int row = 0; row < table(w)->rowCount(); ++row) {
                    const DbcSignal& signal = message.signalList[size_t(row)];
                    const QJsonValue expected = raws.value(signal.name);
                    if (!expected.isDouble()) // inactive multiplexed signal or a non-finite float
                        continue;
                    EXPECT_EQ(table(w)->item(row, 0)->text(), signal.name);
                    EXPECT_EQ(shownValue(table(w)->item(row, 1)->text(), signal), expected.toDouble()) << signal.name.toStdString();
                    ++checkedValues;
                }
            }
        }
    }
    // Skipped entries do not fail by themselves. This lower limit catches a run in which the files
    // gave little or nothing to compare.
    EXPECT_GT(checkedValues, 100);
}

// Speed, Wide and Mode fill bytes 0 to 2 and Ratio bytes 4 to 7. Byte 3, bits 24 to 31, belongs to
// no signal, which lets the tests see whether an edit keeps bits that no row shows. The rows of
// the table follow the order of signalList.
DbcMessage editMessage() {
    using DbcSelectTest::signal;
    DbcMessage m = DbcSelectTest::message(0x1A0, "EngineData", 8, "ECU1", {});
    DbcSignal speed = signal("Speed", 0, 8);
    speed.maximum = 255;
    DbcSignal wide = signal("Wide", 8, 8);
    // More than 8 bits can hold, so that a value such as 300 passes the range and is stopped by
    // the size.
    wide.maximum = 1000;
    DbcSignal mode = signal("Mode", 16, 8);
    mode.isSigned = true;
    mode.minimum = -128;
    mode.maximum = 127;
    // With factor 2 the raw and the physical value differ: physical 2 is raw 1. The keys of the
    // value descriptions below are raw values.
    mode.factor = 2;
    mode.valueDescriptions = {{-1, "Error"}, {2, "Open"}, {3, "Active"}};
    DbcSignal ratio = signal("Ratio", 32, 32);
    ratio.valueType = 1;
    m.signalList = {speed, wide, mode, ratio};
    return m;
}

// Gives null for a row whose cell is not a line edit; row 2, Mode, has a combo box because it has
// value descriptions.
QLineEdit* valueEdit(DbcSignalEditWidget& w, int row) { return qobject_cast<QLineEdit*>(table(w)->cellWidget(row, 2)); }

// Emits editingFinished by hand for the same reason as typeData().
void typeValue(DbcSignalEditWidget& w, int row, const QString& text) {
    valueEdit(w, row)->setText(text);
    emit valueEdit(w, row)->editingFinished();
}

TEST(DbcSignalEditWidget, ShowsAMessageAndItsData) {
    DbcSignalEditWidget w(3);
    EXPECT_EQ(w.title(), "DBC Signal Configuration");
    DbcMessage m = editMessage();
    // With an empty payload the widget starts from the record's raw values, and the data line is
    // encoded from them: 0x1F lands in byte 0.
    m.signalList[0].rawValue = 0x1F;
    w.setMessage(m, QByteArray());
    EXPECT_EQ(w.title(), "DBC Signal Configuration - EngineData (ID: 0x1a0, 4 signals)");
    EXPECT_EQ(table(w)->item(0, 1)->text(), "1F");
    EXPECT_EQ(dataLine(w)->text(), "1F 00 00 00 00 00 00 00");

    // A payload of the full length wins over the record's values, so Speed shows 1 instead of 1F.
    // The last four bytes, 00 00 20 41, are read with the lowest byte first.
    w.setMessage(m, QByteArray::fromHex("0102FF0000002041"));
    EXPECT_EQ(table(w)->item(0, 1)->text(), "1");
    EXPECT_EQ(table(w)->item(2, 1)->text(), "FF");
    auto* combo = qobject_cast<QComboBox*>(table(w)->cellWidget(2, 2));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "255 - Error");
    EXPECT_EQ(combo->itemText(0), "255 - Error"); // the key -1 as the signal's 8-bit pattern
    EXPECT_EQ(combo->itemData(0).toULongLong(), 0xFFu);
    EXPECT_EQ(valueEdit(w, 3)->text(), "10");       // float bits 0x41200000
    EXPECT_EQ(w.message().signalList[1].rawValue, 2u);

    w.setMessage(m, QByteArray::fromHex("0102")); // too short: the record's values stay
    EXPECT_EQ(table(w)->item(0, 1)->text(), "1F");

    // A message without signals puts the widget back to its bare title and clears what the message
    // before had left.
    w.setMessage(DbcSelectTest::message(0x5, "Empty", 8, "", {}), QByteArray());
    EXPECT_EQ(w.title(), "DBC Signal Configuration");
    EXPECT_EQ(table(w)->rowCount(), 0);
    EXPECT_TRUE(dataLine(w)->text().isEmpty());
}

TEST(DbcSignalEditWidget, RefusedInputsShowTheirBoxAndRestore) {
    // The widget is never handed this object, yet its boxes arrive here, so the prompt has to
    // exist before the first refused entry.
    ScriptedUiPrompt prompt;
    DbcSignalEditWidget w(3);
    // Byte 0 is 0A, so a refused entry must bring back "10" in Speed and "0" in Wide.
    w.setMessage(editMessage(), QByteArray::fromHex("0A00000000000000"));
    QSignalSpy changed(&w, &DbcSignalEditWidget::messageDataChanged);

    struct Case {
        int row;
        QString text;
        QString title;
        QString message;
    };
    // The range is checked before the size. For Speed, 300 breaks both limits and the range is
    // reported; for Wide, 300 lies within 0 to 1000 but needs nine bits, so the size is reported.
    const Case cases[] = {
        {0, "abc", "Invalid Input", "Please enter a valid number"},
        {0, "300", "Invalid Value", "The physical value is out of range (min: 0, max: 255)"},
        {1, "300", "Invalid Value", "The value exceeds the signal size limit (8 bits)"},
        {0, "-1", "Invalid Value", "The physical value is out of range (min: 0, max: 255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        typeValue(w, c.row, c.text);
        const auto* box = prompt.last(UiPrompt::Kind::Warning);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title, c.title);
        EXPECT_EQ(box->text, c.message);
        EXPECT_EQ(box->parent, &w);
        EXPECT_EQ(valueEdit(w, c.row)->text(), c.row == 0 ? "10" : "0");
    }
    // A refused value must not reach listeners.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(dataLine(w)->text(), "0A 00 00 00 00 00 00 00");

    // Seven bytes for an eight-byte message: the whole line is refused and restored, with no part
    // of it taken over.
    typeData(w, QStringLiteral("01 02 03 04 05 06 07"));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Invalid Data Length");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text,
              "The data length (7 bytes) does not match the message DLC (8 bytes).");
    EXPECT_EQ(dataLine(w)->text(), "0A 00 00 00 00 00 00 00");
    EXPECT_EQ(changed.count(), 0);

    // The separating spaces are optional on input and are put in when the line is accepted.
    typeData(w, QStringLiteral("0102030405060708"));
    EXPECT_EQ(dataLine(w)->text(), "01 02 03 04 05 06 07 08"); // byte 3 belongs to no signal and stays
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), 0x1A0u);
    EXPECT_EQ(changed.at(0).at(1).toByteArray(), QByteArray::fromHex("0102030405060708"));
    EXPECT_EQ(valueEdit(w, 0)->text(), "1");

    // A later signal edit keeps the uncovered byte.
    typeValue(w, 0, QStringLiteral("255"));
    // 255 is Speed's maximum, so the range includes its upper end. Only byte 0 changes, from 01 to
    // FF.
    EXPECT_EQ(dataLine(w)->text(), "FF 02 03 04 05 06 07 08");
}

// Answers like the scripted prompt, but each box takes the focus first as a
// real modal box does: its own window becomes the active one, and the line
// edit that opened it loses the focus. When the box goes, the focus returns.
class FocusTakingPrompt : public ScriptedUiPrompt {
public:
    // The recording and the answer stay with the base class, called while the box is the active
    // window. By then the line edit has already lost its focus, which is the moment a second box
    // could open.
    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override {
        // Read before the box is shown, because showing and activating it changes the active
        // window.
        QWidget* previous = QApplication::activeWindow();
        QWidget box;
        box.setWindowTitle(title);
        box.show();
        box.activateWindow();
        // Waiting runs the event loop, so the focus change is delivered before the answer is
        // given.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        const auto answer = ScriptedUiPrompt::message(kind, parent, title, text, buttons, defaultButton);
        box.hide();
        // There may have been no active window, and then there is nothing to give the focus back
        // to.
        if (previous) {
            previous->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(previous));
        }
        return answer;
    }
};

// Return in a refused field opens one box; the focus the box takes (and a
// later move to another field) opens no second one.
TEST(DbcSignalEditWidget, OneBoxPerRefusedEntryWhenTheBoxTakesTheFocus) {
    FocusTakingPrompt prompt;
    DbcSignalEditWidget w(3);
    w.setMessage(editMessage(), QByteArray::fromHex("0A00000000000000"));
    // hasFocus() is true only inside the active window, so the widget has to be shown and active
    // before any key is sent.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    struct Case {
        // A function instead of a pointer, so that the line edit is looked up when its case runs.
        std::function<QLineEdit*()> field;
        QString text;
        QString title;
    };
    const Case cases[] = {
        {[&] { return valueEdit(w, 0); }, "abc", "Invalid Input"},
        {[&] { return valueEdit(w, 0); }, "300", "Invalid Value"},
        {[&] { return valueEdit(w, 1); }, "300", "Invalid Value"},
        {[&] { return dataLine(w); }, "01 02 03", "Invalid Data Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " -> " + c.title.toStdString());
        // The prompt collects boxes over all cases, so each case compares with the count at its
        // start.
        const int before = prompt.count(UiPrompt::Kind::Warning);
        QLineEdit* field = c.field();
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        // Selects the old text, so that the typed keys replace it instead of adding to it.
        field->selectAll();
        // Real key events are needed here. QLineEdit emits editingFinished for Return and also
        // when it loses the focus, so one entry can report itself twice; the helpers that emit the
        // signal by hand would not show that.
        QTest::keyClicks(field, c.text);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), before + 1);
        EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, c.title);
        EXPECT_TRUE(field->hasFocus()); // back where the user typed
        // This gives the field one more focus loss after the box has gone, and the count must
        // still not move.
        table(w)->setFocus();           // the user moves on
        QApplication::processEvents();
        EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), before + 1);
    }
    EXPECT_EQ(dataLine(w)->text(), "0A 00 00 00 00 00 00 00");
}

TEST(DbcSignalEditWidget, AcceptedValuesReachRawColumnDataLineAndSignals) {
    ScriptedUiPrompt prompt;
    DbcSignalEditWidget w(3);
    w.setMessage(editMessage(), QByteArray());
    // The signal carries the signal's name, its raw value and its physical value, in that order.
    // For Speed the last two are equal, 200, which is C8.
    QSignalSpy values(&w, &DbcSignalEditWidget::signalValueChanged);
    QSignalSpy data(&w, &DbcSignalEditWidget::messageDataChanged);

    typeValue(w, 0, QStringLiteral("200"));
    EXPECT_EQ(table(w)->item(0, 1)->text(), "C8");
    EXPECT_EQ(dataLine(w)->text(), "C8 00 00 00 00 00 00 00");
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toString(), "Speed");
    EXPECT_EQ(values.at(0).at(1).value<uint64_t>(), 200u);
    EXPECT_EQ(values.at(0).at(2).toDouble(), 200.0);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(1).toByteArray(), QByteArray::fromHex("C800000000000000"));

    // A float signal takes any number, whatever its range.
    typeValue(w, 3, QStringLiteral("1e30"));
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 0);
    // Ratio still has the maximum of 1000 from the signal() helper, and 1e30 is far above it.
    EXPECT_EQ(table(w)->item(3, 1)->text(), "7149F2CA");

    // A combo entry stores its raw value; typing 2 applies the physical value 2.
    auto* combo = qobject_cast<QComboBox*>(table(w)->cellWidget(2, 2));
    ASSERT_NE(combo, nullptr);
    const int open = combo->findText(QStringLiteral("2 - Open"));
    ASSERT_GE(open, 0);
    // Emptied so that the counts below belong to the combo choice alone.
    values.clear();
    data.clear();
    // Emitted by hand, because QComboBox sends activated only when the user chooses an entry, not
    // when code sets one.
    emit combo->activated(open);
    EXPECT_EQ(table(w)->item(2, 1)->text(), "2");
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(data.count(), 1);
    // Each byte takes three characters with its space, so byte 2 starts at position 6.
    EXPECT_EQ(dataLine(w)->text().mid(6, 2), "02");

    combo->setCurrentText(QStringLiteral("2"));
    emit combo->lineEdit()->editingFinished();
    EXPECT_EQ(table(w)->item(2, 1)->text(), "1"); // physical 2 with factor 2

    // Divided by the factor 2 this is raw -1, the key of "Error".
    combo->setCurrentText(QStringLiteral("-2"));
    emit combo->lineEdit()->editingFinished();
    EXPECT_EQ(table(w)->item(2, 1)->text(), "FF"); // -1 in 8 bits

    // Unlike the line edits, which answer "abc" with a box, the combo goes back to its last entry
    // without one.
    combo->setCurrentText(QStringLiteral("bogus")); // not a number: restored silently
    emit combo->lineEdit()->editingFinished();
    EXPECT_EQ(combo->currentText(), "255 - Error");
    EXPECT_EQ(table(w)->item(2, 1)->text(), "FF");

    // An entry's whole text typed in: the combo picks that entry.
    combo->setCurrentText(QStringLiteral("3 - Active"));
    emit combo->lineEdit()->editingFinished();
    EXPECT_EQ(combo->currentText(), "3 - Active");
    // The entry's key is stored as it stands; the factor is not applied to it.
    EXPECT_EQ(table(w)->item(2, 1)->text(), "3");
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 0);
}

} // namespace
