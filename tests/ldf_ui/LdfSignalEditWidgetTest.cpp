// The LDF signal editor: every golden encode case of the real files set
// signal by signal through the editors, input parsing, refusals and
// logical values.

#include "HxTestSupport.h"

#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfLoader.h"
#include "ldf/ui/LdfSignalEditWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <limits>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// The widget has one table. Its columns, as the tests read them: 0 name, 1 raw value, 2 the editor
// widget, 3 unit, 4 start bit.
QTableWidget* table(LdfSignalEditWidget& w) { return w.findChild<QTableWidget*>(); }
// The line showing the frame's bytes as spaced hex text.
QLineEdit* dataLine(LdfSignalEditWidget& w) { return w.findChild<QLineEdit*>(QStringLiteral("dataLine")); }

// Rows follow the start bits and not the names, so tests look a row up by signal name; -1 means
// the frame shows no such signal.
int rowOf(LdfSignalEditWidget& w, const QString& name) {
    for (int row = 0; row < table(w)->rowCount(); ++row)
        if (table(w)->item(row, 0)->text() == name)
            return row;
    return -1;
}

// Commits a text as a user would on leaving the field. Setting the text from code does not emit
// editingFinished, and the widget takes the value on that signal, so it is emitted by hand.
// Signals with logical values have an editable combo box as editor, the others a line edit.
void typeInto(LdfSignalEditWidget& w, int row, const QString& text) {
    QWidget* editor = table(w)->cellWidget(row, 2);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setEditText(text);
        emit combo->lineEdit()->editingFinished();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
        emit edit->editingFinished();
    }
}

// Enters a raw value the way the signal's editor takes it: a logical value
// by its item, a physical value through its range, else the raw number.
void enterRaw(LdfSignalEditWidget& w, const LdfSignal& signal, uint64_t raw) {
    const int row = rowOf(w, signal.name);
    // A fatal assertion leaves this helper but not the test that called it, and it compiles only
    // in a function returning void.
    ASSERT_GE(row, 0) << signal.name.toStdString();
    // Logical values are tried first, so a signal that has both names and ranges is set through
    // its item whenever the raw value has a name.
    if (signal.encoding && signal.encoding->logicalText(raw)) {
        auto* combo = qobject_cast<QComboBox*>(table(w)->cellWidget(row, 2));
        ASSERT_NE(combo, nullptr);
        // The items carry their raw value as data, so the item is found by number whatever its
        // text looks like.
        const int index = combo->findData(QVariant::fromValue<qulonglong>(raw));
        ASSERT_GE(index, 0);
        // Selecting the item that is already current emits no change. Golden cases start at 0, so
        // entering raw 0 would otherwise do nothing.
        if (combo->currentIndex() == index)
            combo->setCurrentIndex(-1);
        combo->setCurrentIndex(index);
        return;
    }
    if (signal.encoding && !signal.encoding->physicalRanges.isEmpty()) {
        for (const LdfPhysicalRange& range : signal.encoding->physicalRanges) {
            // Both ends belong to the range. A raw value outside the signal's ranges leaves the
            // loop and is typed as a plain number at the end.
            if (range.minRaw <= raw && raw <= range.maxRaw) {
                // The raw value's own physical value: the encoder rounds to
                // the nearest raw value, so it lands on `raw`.
                const double physical = double(raw) * range.factor + range.offset;
                // Seventeen significant digits are enough for a double to survive the trip through
                // text unchanged. With factor 0.5 and offset -40, raw 120 is typed as 20.
                typeInto(w, row, QString::number(physical, 'g', 17));
                return;
            }
        }
    }
    typeInto(w, row, QString::number(qulonglong(raw)));
}

// A parsed file with its name, which also selects the matching golden JSON.
struct LoadedFile {
    QString name;
    LdfData data;
};

// Reads the test data folder in name order, so failures come in the same order on each run.
std::vector<LoadedFile> loadAllFiles() {
    std::vector<LoadedFile> files;
    const QDir folder(HxTest::testDataPath(QStringLiteral("ldf")));
    for (const QString& name : folder.entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name)) {
        LoadedFile file{name, {}};
        // A file that does not load is left out without a message; the golden test just requires
        // that some did.
        if (loadLdfData(file.data, folder.absoluteFilePath(name), QStringLiteral("UTF-8")))
            files.push_back(std::move(file));
    }
    return files;
}

// A frame whose bytes depend on the declared big-endian order (the
// reference packs every signal least significant bit first) or that holds a
// BCD/ASCII byte array is left out: the reference tool differs by design.
bool comparable(const LdfData& data, const LdfFrame& frame) {
    for (const LdfSignal& signal : frame.frameSignals) {
        // Signals of at most 8 bits pass even in a big-endian file, as byte order matters for
        // wider ones.
        if (data.sigByteOrderBigEndian && signal.size > 8)
            return false;
        if (signal.encoding && (signal.encoding->bcd || signal.encoding->ascii))
            return false;
    }
    return true;
}

// For each loaded file, walks its golden JSON from vectors to cases. Every encode case gets a new
// widget, enters its raw values one signal at a time and compares the resulting hex line with the
// recorded bytes.
TEST(LdfSignalEditWidgetGolden, EveryEncodeCaseGivesTheGoldenData) {
    ScriptedUiPrompt prompt;
    const std::vector<LoadedFile> files = loadAllFiles();
    ASSERT_FALSE(files.empty());
    // Frames and cases are skipped for several reasons below. The count, checked at the end, keeps
    // the test from passing with next to nothing compared.
    int checkedCases = 0;
    for (const LoadedFile& file : files) {
        QFile json(HxTest::testDataPath(QStringLiteral("ldf-golden/%1.json").arg(file.name)));
        // Every file that loads needs a golden file beside it, so adding an LDF to the folder
        // without one fails here.
        ASSERT_TRUE(json.open(QIODevice::ReadOnly)) << file.name.toStdString();
        const QJsonArray vectors = QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("vectors")).toArray();
        for (const QJsonValue vector : vectors) {
            const QJsonObject entry = vector.toObject();
            const QString frameName = entry.value(QStringLiteral("frame")).toString();
            // Diagnostic frames and frames the loader did not produce are passed over, not failed.
            if (entry.value(QStringLiteral("diagnostic")).toBool() || !file.data.frames.contains(frameName))
                continue;
            const LdfFrame& frame = file.data.frames[frameName];
            if (!comparable(file.data, frame))
                continue;
            for (const QJsonValue c : entry.value(QStringLiteral("cases")).toArray()) {
                const QJsonObject testCase = c.toObject();
                if (testCase.value(QStringLiteral("kind")).toString() != QLatin1String("encode"))
                    continue;
                SCOPED_TRACE((file.name + QLatin1Char(' ') + frameName + QLatin1Char(' ') +
                              testCase.value(QStringLiteral("data")).toString())
                                 .toStdString());
                // The values are zeroed in a copy, so bits of signals the case does not mention
                // are 0 and not the file's initial values.
                LdfFrame start = frame;
                for (LdfSignal& signal : start.frameSignals)
                    signal.value = 0;
                LdfSignalEditWidget w(3);
                // Empty data makes the widget take the values from the frame record, which were
                // just set to 0.
                w.setFrame(start, QByteArray());
                const QJsonObject raws = testCase.value(QStringLiteral("raw")).toObject();
                for (auto it = raws.begin(); it != raws.end(); ++it) {
                    ASSERT_TRUE(frame.frameSignals.contains(it.key())) << it.key().toStdString();
                    // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53.
                    enterRaw(w, frame.frameSignals[it.key()], uint64_t(it.value().toDouble()));
                    // The raw column is checked straight after each entry, so a wrong conversion
                    // is reported at its own signal and not just as different bytes at the end.
                    EXPECT_EQ(table(w)->item(rowOf(w, it.key()), 1)->text().toULongLong(), uint64_t(it.value().toDouble()))
                        << it.key().toStdString();
                }
                // The recorded hex is decoded and formatted again by the shared helper, so its
                // letter case and spacing cannot cause a mismatch.
                const QByteArray expected =
                    QByteArray::fromHex(testCase.value(QStringLiteral("data")).toString().toLatin1());
                EXPECT_EQ(dataLine(w)->text(), Common::hexBytesText(expected));
                ++checkedCases;
            }
        }
    }
    // No value from the golden files may be refused by an editor.
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 0);
    EXPECT_GT(checkedCases, 50);
}

// A signal without encoding, so its editor takes the raw number.
LdfSignal plainSignal(const QString& name, uint16_t offset, uint16_t size) {
    LdfSignal s;
    s.name = name;
    s.bitOffset = offset;
    s.size = size;
    return s;
}

// An 8-byte frame with one signal of each sort: Z_State with names in bits 0 and 1, A_Level as a
// plain number in byte 1, and Temp with a physical range in byte 2.
LdfFrame testFrame() {
    LdfFrame f;
    f.name = QStringLiteral("doorFrame");
    f.id = 10;
    f.length = 8;
    // The prefixes A_ and Z_ run against the bit order, so a table sorted by name would be caught.
    LdfSignal level = plainSignal(QStringLiteral("A_Level"), 8, 8);
    LdfSignal state = plainSignal(QStringLiteral("Z_State"), 0, 2);
    LdfEncodingType states;
    // Raw 3 would fit into the two bits but has no name.
    states.logicalValues = {{0, "Off"}, {1, "On"}, {2, "Error"}};
    state.encoding = states;
    LdfSignal temp = plainSignal(QStringLiteral("Temp"), 16, 8);
    LdfEncodingType ranges;
    LdfPhysicalRange r;
    r.minRaw = 0;
    r.maxRaw = 200;
    // Physical is raw times 0.5 minus 40, so raw 0 to 200 covers -40 to 60 degC.
    r.factor = 0.5;
    r.offset = -40;
    r.unit = QStringLiteral("degC");
    // Ranges are keyed by their highest raw value.
    ranges.physicalRanges.insert(200, r);
    temp.encoding = ranges;
    f.frameSignals = {{level.name, level}, {state.name, state}, {temp.name, temp}};
    return f;
}

// Sets one widget several times in a row, so each setFrame also has to clear away what the
// previous one left.
TEST(LdfSignalEditWidget, ShowsTheFrameInStartBitOrder) {
    LdfSignalEditWidget w(3);
    EXPECT_EQ(w.title(), "LDF Signal Configuration");
    LdfFrame f = testFrame();
    f.frameSignals[QStringLiteral("A_Level")].value = 7;
    w.setFrame(f, QByteArray());
    EXPECT_EQ(w.title(), "LDF Signal Configuration - doorFrame (ID: 0x0A, 3 signals)");
    ASSERT_EQ(table(w)->rowCount(), 3);
    EXPECT_EQ(table(w)->item(0, 0)->text(), "Z_State"); // bit 0, whatever the names
    EXPECT_EQ(table(w)->item(1, 0)->text(), "A_Level");
    EXPECT_EQ(table(w)->item(1, 1)->text(), "7");
    EXPECT_EQ(table(w)->item(2, 3)->text(), "degC");
    EXPECT_EQ(table(w)->item(2, 4)->text(), "16");
    // Temp has raw 0 here, and 0 times 0.5 minus 40 is -40.
    EXPECT_EQ(qobject_cast<QLineEdit*>(table(w)->cellWidget(2, 2))->text(), "-40");
    EXPECT_EQ(qobject_cast<QComboBox*>(table(w)->cellWidget(0, 2))->currentText(), "0 - Off");
    // A_Level begins at bit 8, so its 7 appears in the second byte.
    EXPECT_EQ(dataLine(w)->text(), "00 07 00 00 00 00 00 00");

    w.setFrame(f, QByteArray::fromHex("0201")); // short data: the record's values stay
    EXPECT_EQ(table(w)->item(1, 1)->text(), "7");
    // Full-length data replaces the record's values: 02 sets Z_State to 2, 05 sets A_Level to 5,
    // and 50 hex is raw 80, which makes Temp 80 times 0.5 minus 40, that is 0.
    w.setFrame(f, QByteArray::fromHex("0205500000000000"));
    EXPECT_EQ(table(w)->item(0, 1)->text(), "2");
    EXPECT_EQ(qobject_cast<QComboBox*>(table(w)->cellWidget(0, 2))->currentText(), "2 - Error");
    EXPECT_EQ(qobject_cast<QLineEdit*>(table(w)->cellWidget(2, 2))->text(), "0");

    // A frame without signals brings back the bare title, although it has a name, and empties the
    // table and the data line.
    LdfFrame empty;
    empty.name = QStringLiteral("Empty");
    w.setFrame(empty, QByteArray());
    EXPECT_EQ(w.title(), "LDF Signal Configuration");
    EXPECT_EQ(table(w)->rowCount(), 0);
    EXPECT_TRUE(dataLine(w)->text().isEmpty());
}

// Types good and bad texts into two plain signals and checks the raw column, the editor text, the
// warnings and the emitted signals after each.
TEST(LdfSignalEditWidget, RawInputsAndTheirRefusals) {
    ScriptedUiPrompt prompt;
    LdfSignalEditWidget w(3);
    LdfFrame f = testFrame();
    // Wide covers the full 64-bit value range. It reaches from bit 24 to bit 87, past the frame's
    // eight bytes, so the cases check its value in the raw column and not in the data.
    f.frameSignals.insert(QStringLiteral("Wide"), plainSignal(QStringLiteral("Wide"), 24, 64));
    w.setFrame(f, QByteArray());
    const int level = rowOf(w, QStringLiteral("A_Level"));
    const int wide = rowOf(w, QStringLiteral("Wide"));
    // The spies are attached after setFrame, so they count just what the typed inputs cause.
    QSignalSpy values(&w, &LdfSignalEditWidget::signalValueChanged);
    QSignalSpy frames(&w, &LdfSignalEditWidget::frameDataChanged);

    struct Case {
        int row;
        QString text;
        QString raw;     // raw column afterwards
        QString warning; // empty: accepted
    };
    const QString sizeLimit8 = QStringLiteral("The value exceeds the signal size limit (8 bits, max value: 255)");
    const QString sizeLimit64 =
        QStringLiteral("The value exceeds the signal size limit (64 bits, max value: 18446744073709551615)");
    // The order matters, because a refused input leaves the last accepted value in place: 256
    // falls back to the 255 before it. Fractions are cut toward zero, so 12.7 gives 12 and -0.5
    // gives 0, while -1 is refused. For Wide, 18446744073709551615 is the largest value and one
    // more is refused.
    const Case cases[] = {
        {level, "255", "255", ""},
        {level, "256", "255", sizeLimit8},
        {level, "12.7", "12", ""},
        {level, "-0.5", "0", ""},
        {level, "-1", "0", sizeLimit8},
        {level, "abc", "0", "'abc' is not a valid number for signal 'A_Level'"},
        {level, "nan", "0", sizeLimit8},
        {wide, "18446744073709551615", "18446744073709551615", ""},
        {wide, "18446744073709551616", "18446744073709551615", sizeLimit64},
        {wide, "1e30", "18446744073709551615", sizeLimit64},
        {wide, "-1", "18446744073709551615", sizeLimit64},
        {wide, "9007199254740993", "9007199254740993", ""}, // beyond double precision, exact
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int warningsBefore = prompt.count(UiPrompt::Kind::Warning);
        typeInto(w, c.row, c.text);
        EXPECT_EQ(table(w)->item(c.row, 1)->text(), c.raw);
        if (c.warning.isEmpty()) {
            ++accepted;
            EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), warningsBefore);
            // The editor keeps "12.7" even though the raw column says 12.
            EXPECT_EQ(qobject_cast<QLineEdit*>(table(w)->cellWidget(c.row, 2))->text(), c.text); // kept as typed
        } else {
            ASSERT_EQ(prompt.count(UiPrompt::Kind::Warning), warningsBefore + 1);
            EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Invalid Value");
            EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, c.warning);
            EXPECT_EQ(qobject_cast<QLineEdit*>(table(w)->cellWidget(c.row, 2))->text(), c.raw); // restored
        }
    }
    // An accepted input emits each of the two signals once, five times in total here; a refused
    // one emits neither.
    EXPECT_EQ(values.count(), accepted);
    ASSERT_EQ(frames.count(), accepted);
    // The arguments of frameDataChanged are the frame id, the frame name and the data bytes.
    EXPECT_EQ(frames.last().at(0).value<uint8_t>(), 10);
    EXPECT_EQ(frames.last().at(1).toString(), "doorFrame");
    EXPECT_EQ(Common::hexBytesText(frames.last().at(2).toByteArray()), dataLine(w)->text());
    // Argument 1 of signalValueChanged is the raw value. 2^53 + 1 is the first whole number a
    // double cannot hold, so a detour through double would show here.
    EXPECT_EQ(values.last().at(1).value<uint64_t>(), 9007199254740993ull);
}

// Covers the two editors with encodings: physical numbers for Temp, and named values for Z_State.
TEST(LdfSignalEditWidget, PhysicalAndLogicalValues) {
    ScriptedUiPrompt prompt;
    LdfSignalEditWidget w(3);
    w.setFrame(testFrame(), QByteArray());
    const int temp = rowOf(w, QStringLiteral("Temp"));
    const int state = rowOf(w, QStringLiteral("Z_State"));
    QSignalSpy values(&w, &LdfSignalEditWidget::signalValueChanged);

    // 20 degC is (20 + 40) / 0.5, raw 120.
    typeInto(w, temp, QStringLiteral("20"));
    EXPECT_EQ(table(w)->item(temp, 1)->text(), "120");
    // Argument 2 is the physical value.
    EXPECT_EQ(values.last().at(2).toDouble(), 20.0);
    // 100 degC would be raw 280, above the range's 200, so it is refused and the editor returns to
    // 20.
    typeInto(w, temp, QStringLiteral("100"));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "The physical value '100' is not valid for signal 'Temp'");
    EXPECT_EQ(qobject_cast<QLineEdit*>(table(w)->cellWidget(temp, 2))->text(), "20");
    typeInto(w, temp, QStringLiteral("warm"));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "'warm' is not a valid number for signal 'Temp'");
    EXPECT_EQ(table(w)->item(temp, 1)->text(), "120");

    // Taken after Temp's two warnings; the logical inputs below must not add another.
    const int warnings = prompt.count(UiPrompt::Kind::Warning);
    typeInto(w, state, QStringLiteral("2")); // the bare number of a logical value
    EXPECT_EQ(table(w)->item(state, 1)->text(), "2");
    typeInto(w, state, QStringLiteral("1 - On")); // its item text
    EXPECT_EQ(table(w)->item(state, 1)->text(), "1");
    typeInto(w, state, QStringLiteral("Closed")); // neither: restored silently
    EXPECT_EQ(table(w)->item(state, 1)->text(), "1");
    EXPECT_EQ(qobject_cast<QComboBox*>(table(w)->cellWidget(state, 2))->currentText(), "1 - On");
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), warnings);
    auto* combo = qobject_cast<QComboBox*>(table(w)->cellWidget(state, 2));
    // Picking an item works without typing: index 0 is "0 - Off".
    combo->setCurrentIndex(0);
    EXPECT_EQ(table(w)->item(state, 1)->text(), "0");
    // Z_State sits in the lowest bits of the first byte, so the first two hex digits go back to
    // 00.
    EXPECT_EQ(dataLine(w)->text().left(2), "00");
}

} // namespace
