// Randomly damaged real descriptions: every mutation of every fixture must
// load or fail with a message, never crash or hang, and whatever loads must
// survive every codec operation. Fixed seed, bounded rounds.

#include "LdfModelFields.h"

#include "common/log/HxLog.h"
#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// Pieces of LDF grammar and awkward numbers, so that mutations reach deep
// into the readers instead of failing at the header.
const char* const kTokens[] = {
    "{", "}", ";", ",", ":", "\"", "//", "/*", "*/", "\n", "0x", "08", "-1", "1e400",
    "99999999999999999999", "0x3F", "0x40", "65", "delay", " ms", "kbps", "Master: M, 5 ms;", "Slaves: ;",
    "Frames {", "InitTable {", "AssignNAD { X } delay 5 ms;", "physical_value, 0, 0, 0, 0;",
    "logical_value, 0xFFFFFFFFFF, \"x\";", "bcd_value;", "{ 1, 2, 3 }", "LIN_protocol_version = \"ISO17987:2015\";",
    "LIN_protocol_version = \"J2602_1_1.0\";", "LIN_protocol_version = \"1.3\";", "\xC3\x28", "\x00", "\xFF\xFE"};

QByteArray mutate(QByteArray bytes, std::mt19937& random) {
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const int at = bytes.isEmpty() ? 0 : int(random() % bytes.size());
        switch (random() % 5) {
        case 0: // overwrite a byte with anything
            if (!bytes.isEmpty())
                bytes[at] = char(random() % 256);
            break;
        case 1: // drop a span
            bytes.remove(at, 1 + int(random() % 64));
            break;
        case 2: { // repeat a span somewhere else
            const QByteArray span = bytes.mid(at, 1 + int(random() % 200));
            bytes.insert(bytes.isEmpty() ? 0 : int(random() % bytes.size()), span);
            break;
        }
        case 3: { // insert a grammar token
            const char* token = kTokens[random() % (sizeof(kTokens) / sizeof(kTokens[0]))];
            bytes.insert(at, token[0] == 0 ? QByteArray(1, '\0') : QByteArray(token));
            break;
        }
        default: // cut the file short
            bytes.truncate(at);
            break;
        }
    }
    return bytes;
}

void exerciseCodecs(const LdfData& data) {
    LdfFrameMap frames = buildLdfFrameMap(data, 0);
    for (LdfFrame& frame : frames) {
        const QByteArray encoded = LdfFrame::encode(frame);
        EXPECT_TRUE(encoded.isEmpty() || encoded.size() == frame.length) << frame.name.toStdString();
        uint8_t buffer[8];
        LdfFrame::encodeInto(frame, buffer, sizeof buffer);
        const uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        LdfFrame::decode(ones, sizeof ones, frame);
        LdfFrame::sendPeriodMs(frame);
        for (LdfSignal* signal : sortedLdfSignals(&frame)) {
            const double physical = LdfSignal::rawToPhysical(*signal);
            LdfSignal::physicalToRaw(physical, *signal);
            LdfSignal::isPhysicalValueValid(physical, *signal);
            LdfSignal::valueText(*signal);
            LdfSignal::unitText(*signal);
            LdfSignal::valueRange(*signal);
        }
    }
}

TEST(LdfMutation, DamagedFixturesLoadOrFailCleanly) {
    const QDir dir(HxTest::testDataPath(QStringLiteral("ldf")));
    const QStringList names = dir.entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 9);
    // HX_LDF_MUTATION_ROUNDS and HX_LDF_MUTATION_SEED widen a run by hand.
    const int rounds = qEnvironmentVariableIsSet("HX_LDF_MUTATION_ROUNDS")
                           ? qEnvironmentVariableIntValue("HX_LDF_MUTATION_ROUNDS")
                           : 250;
    std::mt19937 random(qEnvironmentVariableIsSet("HX_LDF_MUTATION_SEED")
                            ? uint32_t(qEnvironmentVariableIntValue("HX_LDF_MUTATION_SEED"))
                            : 20261214u);
    HxTest::LogCapture quiet;
    int loaded = 0, refused = 0;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        for (int round = 0; round < rounds; ++round) {
            const QByteArray damaged = mutate(original, random);
            // The file road: codec detection on arbitrary bytes, the factory
            // choosing a dialect from whatever version text survived.
            const QString text = Common::LdfParser::decodeFileBytes(damaged, QString());
            std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
            if (parser->loadText(text, name)) {
                ++loaded;
                exerciseCodecs(parser->ldfData);
            } else {
                ++refused;
            }
        }
    }
    // Both outcomes occur: damage is noticed, and harmless damage is borne.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(quiet.count(3) > 0);
}

// Long runs of blanks or digits once made two patterns backtrack for minutes
// (a hang of the loader thread); each row now loads or fails at once, and a
// relapse shows as the test's timeout.
TEST(LdfMutation, LongRunsDoNotMakeTheReaderBacktrack) {
    QFile file(HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString base = QString::fromUtf8(file.readAll());
    const int n = 400000;
    struct LongRunCase {
        const char* after;
        QString junk;
        bool loads;
        int level;
        const char* message;
    };
    const LongRunCase cases[] = {
        {"Slaves: LSM, RSM", QString(n, QLatin1Char(' ')) + QLatin1Char('!'), false, 2,
         "No slave nodes defined"},
        // An encoding value that does not read costs that value alone.
        {"Signal_encoding_types {", QStringLiteral("\n E { physical_value, ") + QString(n, QLatin1Char('1')) + " }\n",
         true, 2, "Invalid statement in encoding E skipped: physical_value, 1111"},
        {"Signal_encoding_types {",
         QStringLiteral("\n E { physical_value, 1, ") + QString(n, QLatin1Char('2')) + " }\n",
         true, 2, "Invalid statement in encoding E skipped: physical_value, 1, 2222"},
    };
    for (const LongRunCase& c : cases) {
        QString text = base;
        const int at = text.indexOf(QLatin1String(c.after));
        ASSERT_GE(at, 0) << c.after;
        text.insert(at + int(qstrlen(c.after)), c.junk);
        HxTest::LogCapture log;
        Common::LdfParser parser;
        EXPECT_EQ(parser.loadText(text, QStringLiteral("long.ldf")), c.loads) << c.after;
        EXPECT_TRUE(log.contains(c.message, c.level)) << c.after;
    }
}

TEST(LdfMutation, DamagedFilesThroughTheLoader) {
    const QDir dir(HxTest::testDataPath(QStringLiteral("ldf")));
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::mt19937 random(7);
    HxTest::LogCapture quiet;
    for (const QString& name : dir.entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name)) {
        QFile source(dir.filePath(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray original = source.readAll();
        for (int round = 0; round < 10; ++round) {
            const QString path = temp.filePath(QStringLiteral("damaged.ldf"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(mutate(original, random));
            out.close();
            for (const QString& encoding : {QString(), QStringLiteral("UTF-8"), QStringLiteral("no-such-codec")}) {
                LdfData data;
                data.channelName = QStringLiteral("untouched");
                if (loadLdfData(data, path, encoding))
                    exerciseCodecs(data);
                else
                    EXPECT_EQ(data.channelName, "untouched");
            }
        }
    }
}

// Published files with a block's "}" moved: two or three lines down, past
// the next block's head and its first items (each item stays with the block
// it is written in, nothing is lost), or up past the block's last item (that
// item alone is skipped). Each is named once.
TEST(LdfMutation, AMovedBlockBraceCostsAPublishedFileOnlyItsOwnItems) {
    struct Reading {
        LdfTest::ModelFields fields;
        std::vector<std::string> warnings;
    };
    const auto read = [](const QString& text) {
        HxTest::LogCapture log;
        std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
        Reading reading;
        EXPECT_TRUE(parser->loadText(text, QStringLiteral("moved.ldf")));
        reading.fields = LdfTest::modelFields(*parser);
        for (const auto& line : log.lines())
            if (line.first >= Common::LogWarning)
                reading.warnings.push_back(line.second);
        return reading;
    };
    const struct {
        const char* file;
        const char* from;
        const char* to;
        const char* warning;   // the one new warning
        int fieldsChanged;     // fields of the original that differ
    } cases[] = {
        {"lin13.ldf", "\"on\";\n    }\n    State2 {\n        logical_value,0,\"off\";\n",
         "\"on\";\n    \n    State2 {\n        logical_value,0,\"off\"; }\n",
         "'}' of 'State1' on line 180 found after the next head 'State2' on line 185", 0},
        {"lin13.ldf", "\"on\";\n    }\n    State2 {\n        logical_value,0,\"off\";\n        logical_value,1,\"on\";\n",
         "\"on\";\n    \n    State2 {\n        logical_value,0,\"off\";\n        logical_value,1,\"on\"; }\n",
         "'}' of 'State1' on line 180 found after the next head 'State2' on line 186", 0},
        {"iso17987.ldf", "0x4444 ;\n      ETF_MotorState_Cycl = 0x4567 ;\n    }\n",
         "0x4444 ; }\n      ETF_MotorState_Cycl = 0x4567 ;\n    \n",
         "Invalid statement in node VectorSlave2_0 skipped: ETF_MotorState_Cycl = 0x4567", 1},
        {"lin22.ldf", "\"error\";\n        logical_value, 3, \"void\";\n    }\n",
         "\"error\"; }\n        logical_value, 3, \"void\";\n    \n",
         "Invalid statement in Signal_encoding_types skipped: logical_value, 3, \"void\"", 1},
    };
    for (const auto& c : cases) {
        QFile file(HxTest::testDataPath(QStringLiteral("ldf/") + QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString original = Common::LdfParser::decodeFileBytes(file.readAll(), QString());
        QString moved = original;
        ASSERT_TRUE(moved.contains(QLatin1String(c.from))) << c.file << ": " << c.from;
        moved.replace(QLatin1String(c.from), QLatin1String(c.to));
        const Reading before = read(original), after = read(moved);
        int total = 0;
        const QStringList differences = LdfTest::fieldDifferences(before.fields, after.fields, 8, &total);
        EXPECT_EQ(total, c.fieldsChanged) << c.file << ": " << c.to << "\n" << differences.join('\n').toStdString();
        std::vector<std::string> added = after.warnings;
        for (const std::string& warning : before.warnings) {
            const auto same = std::find(added.begin(), added.end(), warning);
            if (same != added.end())
                added.erase(same);
        }
        ASSERT_EQ(added.size(), 1u) << c.file << ": " << c.to;
        EXPECT_NE(added.front().find(c.warning), std::string::npos) << added.front();
    }
}

} // namespace
