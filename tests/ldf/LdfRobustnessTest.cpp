// Damaged descriptions never crash the reader: every fixture cut short at
// many points and with bytes overwritten must load or fail cleanly; large or
// hostile ones cost work in proportion to their size.

#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

namespace {

TEST(LdfRobustness, TruncatedAndCorruptedFixturesFailCleanly) {
    const QDir dir(HxTest::testDataPath(QStringLiteral("ldf")));
    std::mt19937 random(1234);
    const char noise[] = "{};,:\"/*0x9 \n";
    int failures = 0;
    HxTest::LogCapture quiet; // keeps the parsers' messages out of the output
    for (const QString& name : dir.entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = Common::LdfParser::decodeFileBytes(file.readAll(), QString());
        for (int cut = 0; cut < text.size(); cut += 61) {
            std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
            failures += parser->loadText(text.left(cut)) ? 0 : 1;
        }
        for (int round = 0; round < 40; ++round) {
            QString damaged = text;
            for (int i = 0; i < 6; ++i)
                damaged[int(random() % damaged.size())] = QLatin1Char(noise[random() % (sizeof(noise) - 1)]);
            std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
            failures += parser->loadText(damaged) ? 0 : 1;
            LdfFrameMap frames = buildLdfFrameMap(parser->ldfData, 0);
            for (LdfFrame& frame : frames) {
                const QByteArray bytes = LdfFrame::encode(frame);
                uint8_t buffer[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                LdfFrame::decode(buffer, 8, frame);
                for (LdfSignal* signal : sortedLdfSignals(&frame))
                    LdfSignal::valueText(*signal);
                (void)bytes;
            }
        }
    }
    EXPECT_GT(failures, 0); // damage is noticed, not just survived
}

QString repeated(const char* piece, int count) { return QString::fromLatin1(piece).repeated(count); }

QString withSlaves(int count) {
    QStringList names;
    QString attributes;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("S%1").arg(i);
        attributes += QStringLiteral("  S%1 { LIN_protocol = \"2.1\"; configured_NAD = %2; response_error = A; }\n")
                          .arg(i)
                          .arg(i % 126 + 1);
    }
    return QStringLiteral("LIN_protocol_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
                          "Nodes { Master: M, 5 ms; Slaves: %1; }\nSignals { A: 8, 0, M, S0; }\n"
                          "Frames { F: 0x10, M, 1 { A, 0; } }\nNode_attributes {\n%2}\n"
                          "Schedule_tables { T { F delay 10 ms; } }\n")
        .arg(names.join(QStringLiteral(", ")), attributes);
}

// A small file whose section of that name holds the block `count` times
// (after a table of its own, for the tables).
QString withBlocks(const QString& section, const char* block, int count) {
    const QString table = QStringLiteral("  T0 { F delay 10 ms; }\n");
    return QStringLiteral("LIN_protocol_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n"
                          "Nodes { Master: M, 5 ms; Slaves: S; }\nSignals { A: 8, 0, M, S; }\n"
                          "Frames { F: 0x10, M, 1 { A, 0; } }\n"
                          "Node_attributes { S { LIN_protocol = \"2.1\"; configured_NAD = 1; } }\n%1%2 {\n%3%4}\n")
        .arg(section == QLatin1String("Schedule_tables") ? QString() : QStringLiteral("Schedule_tables {\n") + table + "}\n",
             section, section == QLatin1String("Schedule_tables") ? table : QString(),
             (QStringLiteral("  ") + QLatin1String(block) + QLatin1Char('\n')).repeated(count));
}

// The small file of withBlocks with, after its header, a section the grammar
// does not know that holds the block `count` times.
QString withUnknownSectionFirst(const char* block, int count) {
    QString text = withBlocks(QStringLiteral("Signal_encoding_types"), "E { logical_value, 0, \"off\"; }", 1);
    return text.insert(int(text.indexOf(QLatin1Char('\n'))) + 1,
                       QStringLiteral("Vendor_data {\n%1}\n")
                           .arg((QStringLiteral("  ") + QLatin1String(block) + QLatin1Char('\n')).repeated(count)));
}

// The characters the scanner walks in a load grow with the input: a reader
// that searched the whole Node_attributes section for each slave, each "/*"
// that searched to the end for its "*/", or each block's split that looked
// for the stray marks from the file's first, makes them grow with its square.
// A shape that awaits a mend of the reader runs and reports its growth; it
// is checked with HX_LDF_SWEEP_STRICT_NEW=1.
TEST(LdfRobustness, LoadWorkGrowsInProportionToTheInput) {
    HxTest::LogCapture quiet;
    const QString header = QStringLiteral("LIN_protocol_version = \"2.1\";\n");
    const bool strict = qEnvironmentVariableIntValue("HX_LDF_SWEEP_STRICT_NEW") == 1;
    const struct {
        const char* label;
        std::function<QString(int)> text;
        int count;
        bool loads; // so the slaves' attributes are read, not stopped short of
        bool awaitsReaderMend;
    } cases[] = {
        {"slaves with attribute blocks", withSlaves, 50, true, false},
        {"block comments that never close", [&](int n) { return header + repeated("/* x ", n); }, 1000, false, false},
        // Each stray '}' asks what follows it on its line: the "/*" there is
        // no comment, which is known once no "*/" follows any of them.
        {"a stray '}' before a block comment that never closes, line after line",
         [&](int n) {
             return header + QStringLiteral("Diagnostic_addresses {\n") + repeated("  A: 1; } /*\n", n) +
                    QStringLiteral("}\n");
         },
         500, false, false},
        // Each text's readings look along the rest of its line.
        {"paths ending in a backslash beside later texts on one line",
         [&](int n) {
             return header + QStringLiteral("Signal_encoding_types { E { ") +
                    repeated("logical_value, 1, \"C:\\\"; logical_value, 2, \";x\"; ", n) + QStringLiteral("} }\n");
         },
         200, false, false},
        // Each block's split takes up the stray marks the scan found where
        // its own range begins, not at the file's first.
        {"encodings each after a stray ';'",
         [](int n) { return withBlocks(QStringLiteral("Signal_encoding_types"), "E ; { logical_value, 0, \"off\"; }", n); }, 500,
         true, false},
        {"a stray '}' in each encoding",
         [](int n) { return withBlocks(QStringLiteral("Signal_encoding_types"), "E { logical_value, 0}, \"off\"; }", n); }, 500,
         true, false},
        {"schedule tables each after a stray ';'",
         [](int n) { return withBlocks(QStringLiteral("Schedule_tables"), "T ; { F delay 10 ms; }", n); }, 500, true, false},
        // A section no reader knows is read by its braces alone; a block
        // whose "{" is missing is read up to its "}".
        {"an unknown section of many blocks",
         [](int n) { return withBlocks(QStringLiteral("Vendor"), "X: 1 { Y { Z; } }", n); }, 500, true, false},
        {"encodings each without their '{'",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_encoding_types"), "E\n    logical_value, 0, \"off\";\n  }", n);
         },
         500, true, false},
        {"nodes each with configurable_frames without its '{'",
         [](int n) {
             return withBlocks(QStringLiteral("Node_attributes"),
                               "S {\n    configured_NAD = 1;\n    configurable_frames\n      F;\n    }\n  }", n);
         },
         500, true, false},
        {"escaped quotes each before a comma and a quote",
         [&](int n) { return header + QStringLiteral("Channel_name = \"a") + repeated("\\\", \"", n) + "\";\n"; }, 200,
         false, false},
        // A section the grammar does not know, of many blocks, is one
        // section, read by its braces alone.
        {"an unknown section of many blocks, before the others",
         [](int n) { return withUnknownSectionFirst("X: 1 { a = 1; inner { b; } }", n); }, 500, true, false},
        // Each extra '}' asks which brace is the odd one, within its block.
        {"encodings each with an extra '}'",
         [](int n) { return withBlocks(QStringLiteral("Signal_encoding_types"), "E { logical_value, 0, \"off\"; }}", n); },
         500, true, false},
        {"schedule tables each with an extra '}'",
         [](int n) { return withBlocks(QStringLiteral("Schedule_tables"), "T { F delay 10 ms; }}", n); }, 500, true, false},
        // Blocks written "X;{" with their first word glued to the "{": each
        // "}" then closes no level the scan opened, and the look for the
        // odd one walks the rest of the section once, not at each.
        {"encodings each after a ';' glued to their '{'",
         [](int n) { return withBlocks(QStringLiteral("Signal_encoding_types"), "E;{logical_value, 0, \"off\"; }", n); }, 500,
         true, false},
        {"schedule tables each after a ';' glued to their '{'",
         [](int n) { return withBlocks(QStringLiteral("Schedule_tables"), "T;{F delay 10 ms; }", n); }, 500, true, false},
        {"nodes each after a ';' glued to their '{'",
         [](int n) {
             return withBlocks(QStringLiteral("Node_attributes"), "S;{LIN_protocol = \"2.1\"; configured_NAD = 1; }", n);
         },
         500, true, false},
        // Blocks whose braces are out of place, each: the look for the odd
        // brace stays within its block.
        {"nodes each with an extra '}' before their configurable_frames",
         [](int n) {
             return withBlocks(QStringLiteral("Node_attributes"),
                               "S {\n    configured_NAD = 1; }\n    configurable_frames { F; }\n  }", n);
         },
         500, true, false},
        {"nodes each with two extra '}'s before their configurable_frames",
         [](int n) {
             return withBlocks(QStringLiteral("Node_attributes"),
                               "S {\n    configured_NAD = 1;}}\n    configurable_frames { F; }\n  }", n);
         },
         500, true, false},
        // Each "}" of a run asks what follows the run: walked once for all.
        {"a node's attribute followed by a long run of '}'s, its configurable_frames after it",
         [&](int n) {
             return header + QStringLiteral("Node_attributes {\n  S {\n    configured_NAD = 1;") + repeated("}", n) +
                    QStringLiteral("\n    configurable_frames { F; }\n  }\n}\n");
         },
         1000, false, false},
        // Each command's arguments look for their end once, up to their first brace or ";".
        {"schedule tables each with a command whose '}' is lost",
         [](int n) {
             return withBlocks(QStringLiteral("Schedule_tables"), "T { AssignNAD { S delay 5 ms; F delay 10 ms; }", n);
         },
         500, true, false},
        {"encodings each without their '}', the next head after them",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_encoding_types"), "E {\n    logical_value, 0, \"off\";", n);
         },
         500, true, false},
        {"encodings each with their '}' moved onto the next head",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_encoding_types"),
                               "E {\n    logical_value, 0, \"off\";\n  E2 { }\n    logical_value, 1, \"on\";\n  }", n);
         },
         500, true, false},
        // Each head's walk to its first brace, for a "}" moved past its
        // first items, is taken once and kept for the head and the scan.
        {"encodings each with their '}' moved past the next head's first value",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_encoding_types"),
                               "E {\n    logical_value, 0, \"off\";\n  E2 {\n    logical_value, 1, \"on\"; }\n"
                               "    logical_value, 2, \"x\";\n  }",
                               n);
         },
         500, true, false},
        {"schedule tables each with their '}' moved past the next head's entries",
         [](int n) {
             return withBlocks(QStringLiteral("Schedule_tables"),
                               "T {\n    F delay 10 ms;\n  T2 {\n    F delay 10 ms;\n    F delay 10 ms; }\n  }", n);
         },
         500, true, false},
        // Each "}" before an item of its level asks whether the braces
        // would close without it: one walk, kept for all.
        {"encodings each with their '}' moved up past their last value",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_encoding_types"),
                               "E {\n    logical_value, 0, \"off\"; }\n    logical_value, 1, \"on\";\n  ", n);
         },
         500, true, false},
        // Each head inside a block that holds none ends the block before it
        // (a table's too); each section's name inside a section asks whether
        // its braces ever close, answered by one walk kept for all.
        {"schedule tables each without their '}', a head after each",
         [](int n) { return withBlocks(QStringLiteral("Schedule_tables"), "T {\n    F delay 10 ms;", n); }, 500, false,
         false},
        {"sections each left open before the next section's name",
         [&](int n) { return header + repeated("Signal_groups {\n  G: 1 { A, 0; }\n", n); }, 500, false, false},
        // Each "}" before a statement's ";" looks at the tokens around it,
        // and at a few after the ";": within its statement and the next.
        {"nodes each with a '}' before an attribute's ';'",
         [](int n) {
             return withBlocks(QStringLiteral("Node_attributes"),
                               "S {\n    configured_NAD = 1 };\n    P2_min = 50 ms;\n  }", n);
         },
         500, true, false},
        {"schedule tables each with a '}' before an entry's ';'",
         [](int n) { return withBlocks(QStringLiteral("Schedule_tables"), "T { F delay 10 ms }; F delay 20 ms; }", n); },
         500, true, false},
        {"schedule tables each with a command's '}' moved past its delay",
         [](int n) {
             return withBlocks(QStringLiteral("Schedule_tables"), "T { AssignNAD { S delay 5 ms }; F delay 10 ms; }", n);
         },
         500, true, false},
        {"schedule tables each with a '}' inside a command's arguments",
         [](int n) {
             return withBlocks(QStringLiteral("Schedule_tables"),
                               "T { AssignFrameId { S, } F } delay 5 ms; F delay 10 ms; }", n);
         },
         500, true, false},
        {"an unknown section beside each representation",
         [](int n) {
             return withBlocks(QStringLiteral("Signal_representation"), "Vendor_x { X1: 1 { a, 0; } }\n  E: A;", n);
         },
         500, true, false},
    };
    for (const auto& c : cases) {
        const bool checked = !c.awaitsReaderMend || strict;
        const QString small = c.text(c.count);
        Common::LdfParser parser;
        const bool smallLoads = parser.loadText(small);
        if (checked && smallLoads != c.loads) {
            ADD_FAILURE() << c.label << (c.loads ? ": refused" : ": loads");
            continue;
        }
        const qint64 smallWork = parser.charactersScanned();
        for (const int times : {4, 16}) {
            const QString large = c.text(times * c.count);
            const bool largeLoads = parser.loadText(large);
            const double sizeRatio = double(large.size()) / small.size();
            const double workRatio = double(parser.charactersScanned()) / smallWork;
            std::ostringstream growth;
            growth << c.label << ", " << times << " times the count: " << smallWork << " then "
                   << parser.charactersScanned() << " characters, " << workRatio << " for a size ratio of " << sizeRatio;
            if (checked) {
                EXPECT_EQ(largeLoads, c.loads) << growth.str();
                EXPECT_LT(workRatio, 1.2 * sizeRatio) << growth.str();
            } else {
                std::cout << "[ not yet  ] " << growth.str() << (largeLoads == c.loads ? "" : ", not read as meant")
                          << std::endl;
            }
        }
    }
}

} // namespace
