/*
 * Checks how CANCollectorSettings reads an ini file over its defaults, writes one back, parses its
 * two compound values and looks up entries by type. The order of calls matters: loadDefaults fills
 * in everything, and load then replaces only what the file holds in usable form. The file tests
 * work in temporary folders, while the parser tests run tables of texts against a fallback.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "CollectorTestSupport.h"
#include "collector/CANCollectorSettings.h"

using VCITool::CANCollectorCurve;
using VCITool::CANCollectorSettings;

namespace {
// Tests that load a file begin here, because load leaves values alone when their key is missing.
CANCollectorSettings freshSettings() {
    CANCollectorSettings settings;
    settings.loadDefaults();
    return settings;
}
} // namespace

// Loading a path that does not exist must leave the defaults as they are and must not create the
// file.
TEST(CollectorSettings, DefaultsWithoutFileAndNoFileUntilSaved) {
    QTemporaryDir dir;
    const QString file = dir.filePath("config.ini");
    CANCollectorSettings settings = freshSettings();
    settings.load(file);
    EXPECT_EQ(settings.assignId, 0x123u);
    EXPECT_EQ(settings.canType, 0);
    EXPECT_EQ(settings.discoveryTimeout, 3000u);
    EXPECT_EQ(settings.requestResponseTimeout, 2000u);
    EXPECT_EQ(settings.discoveryBroadcastCount, 3u);
    ASSERT_EQ(settings.typeSettings.size(), 4u);
    // Types count from 1 and the arrays from 0, hence the type - 1 below. The first message IDs
    // lie 0x200 apart.
    const uint32_t starts[] = {0x101, 0x301, 0x501, 0x701};
    const char* files[] = {"temperature", "voltage", "current", "frequency"};
    for (int type = 1; type <= 4; ++type) {
        const auto& entry = settings.typeSettings.at(type);
        EXPECT_EQ(entry.startMessageId, starts[type - 1]);
        EXPECT_EQ(entry.frequency, 100);
        EXPECT_EQ(entry.canDbcPath, QStringLiteral("config/can_collector/can/%1.dbc").arg(files[type - 1]));
        EXPECT_EQ(entry.canFdDbcPath, QStringLiteral("config/can_collector/can_fd/%1.dbc").arg(files[type - 1]));
        EXPECT_EQ(entry.canDbcEncoding, "UTF-8");
        EXPECT_DOUBLE_EQ(entry.curve.endY, 100);
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(CANCollectorSettings::defaultFilePath(), "config/can_collector/config.ini");
}

TEST(CollectorSettings, RoundTripKeepsEveryValueAndCurvesInSixDigits) {
    QTemporaryDir dir;
    // The folder sub does not exist yet, so save has to create it.
    const QString file = dir.filePath("sub/config.ini");
    CANCollectorSettings settings = freshSettings();
    settings.assignId = 0x456;
    settings.canType = 1;
    settings.discoveryTimeout = 1500;
    settings.typeSettings[2].startMessageId = 0x333;
    settings.typeSettings[2].frequency = 250;
    // 100.123456 is written with six significant digits and comes back as 100.123; 500 and 4500
    // are short enough to survive unchanged.
    settings.typeSettings[2].curve = CANCollectorCurve{500, 0, 4500, 100.123456};
    settings.typeSettings[3].canDbcPath = "templates/c.dbc";
    settings.typeSettings[3].canDbcEncoding = "GBK";
    ASSERT_TRUE(settings.save(file));

    // Reading into fresh defaults makes sure that the changed values can only have come from the
    // file.
    CANCollectorSettings read = freshSettings();
    read.load(file);
    EXPECT_EQ(read.assignId, 0x456u);
    EXPECT_EQ(read.canType, 1);
    EXPECT_EQ(read.discoveryTimeout, 1500u);
    EXPECT_EQ(read.typeSettings[2].startMessageId, 0x333u);
    EXPECT_EQ(read.typeSettings[2].frequency, 250);
    EXPECT_DOUBLE_EQ(read.typeSettings[2].curve.startX, 500);
    EXPECT_DOUBLE_EQ(read.typeSettings[2].curve.endY, 100.123);
    EXPECT_EQ(read.typeSettings[3].canDbcPath, "templates/c.dbc");
    EXPECT_EQ(read.typeSettings[3].canDbcEncoding, "GBK");
    // An entry nobody changed must survive the round trip too.
    EXPECT_EQ(read.typeSettings[1].canFdDbcPath, "config/can_collector/can_fd/temperature.dbc");
}

// Covers what a person may type: a word for a number, a value that is too large, lists with
// missing or bad parts, spaces inside quotes and a section that matches no type.
TEST(CollectorSettings, HandWrittenValues) {
    QTemporaryDir dir;
    const QString file = dir.filePath("config.ini");
    ASSERT_TRUE(CollectorTest::writeText(file, "[Settings]\nassignId=abc\ndiscoveryBroadcastCount=5\n"
                                               "[Temperature]\nfrequency=70000\ncurveConfig=1,2,3\n"
                                               "canDbcPath=only/path.dbc\n"
                                               "[Voltage]\ncurveConfig=1,x,3,4\ncanDbcPath=\" a.dbc , Latin1 \"\n"
                                               "[Current]\ncanDbcPath=\",GBK\"\n[Unknown]\nstartMessageId=9\n"));
    CANCollectorSettings settings = freshSettings();
    settings.load(file);
    EXPECT_EQ(settings.assignId, 0u) << "a present key that is not a number reads as 0";
    EXPECT_EQ(settings.discoveryBroadcastCount, 5u);
    EXPECT_EQ(settings.discoveryTimeout, 3000u) << "a missing key keeps its value";
    // 70000 - 65536 = 4464.
    EXPECT_EQ(settings.typeSettings[1].frequency, 4464) << "70000 cut to 16 bits";
    // Three numbers are not a curve, so the default end of 100 stays instead of the 3 from the
    // file.
    EXPECT_DOUBLE_EQ(settings.typeSettings[1].curve.endX, 100);
    EXPECT_EQ(settings.typeSettings[1].canDbcPath, "only/path.dbc");
    EXPECT_EQ(settings.typeSettings[1].canDbcEncoding, "UTF-8");
    // One bad number rejects the whole curve; the 4 in the last place is not used.
    EXPECT_DOUBLE_EQ(settings.typeSettings[2].curve.endY, 100);
    EXPECT_EQ(settings.typeSettings[2].canDbcPath, "a.dbc");
    EXPECT_EQ(settings.typeSettings[2].canDbcEncoding, "Latin1");
    // With an empty path the encoding given beside it is dropped as well, so GBK does not end up
    // on the default template.
    EXPECT_EQ(settings.typeSettings[3].canDbcPath, "config/can_collector/can/current.dbc");
    EXPECT_EQ(settings.typeSettings[3].canDbcEncoding, "UTF-8");
    // The section [Unknown] must not create a fifth entry.
    EXPECT_EQ(settings.typeSettings.size(), 4u);
}

// A curve needs exactly four numbers separated by commas; spaces, signs and exponents are
// accepted. Otherwise the whole fallback is returned, never a mix of both.
TEST(CollectorSettings, ParseCurveConfigCases) {
    const CANCollectorCurve fallback{0, 0, 100, 100};
    struct Case {
        const char* text;
        bool parsed;
        CANCollectorCurve expected;
    } cases[] = {
        {"1,2,3,4", true, {1, 2, 3, 4}},
        {" 1.5 , -2 ,3e2, 4 ", true, {1.5, -2, 300, 4}},
        {"1,2,3", false, {}},
        {"1,2,3,4,5", false, {}},
        {"1,,3,4", false, {}},
        {"1,a,3,4", false, {}},
        {"", false, {}},
        {"1;2;3;4", false, {}},
    };
    for (const Case& c : cases) {
        const CANCollectorCurve curve = CANCollectorSettings::parseCurveConfig(c.text, fallback);
        // Rows that do not parse leave expected empty, because the fallback is what they are
        // compared with.
        const CANCollectorCurve& want = c.parsed ? c.expected : fallback;
        EXPECT_DOUBLE_EQ(curve.startX, want.startX) << c.text;
        EXPECT_DOUBLE_EQ(curve.startY, want.startY) << c.text;
        EXPECT_DOUBLE_EQ(curve.endX, want.endX) << c.text;
        EXPECT_DOUBLE_EQ(curve.endY, want.endY) << c.text;
    }
}

// The path decides: if it is empty, path and encoding both come from the fallback. A missing or
// empty encoding gives UTF-8, and a third field is ignored.
TEST(CollectorSettings, ParseDbcPathCases) {
    const std::pair<QString, QString> fallback{"def.dbc", "UTF-8"};
    struct Case {
        const char* text;
        const char* path;
        const char* encoding;
    } cases[] = {
        {"a.dbc", "a.dbc", "UTF-8"},
        {" a.dbc , GBK ", "a.dbc", "GBK"},
        {",GBK", "def.dbc", "UTF-8"},
        {"", "def.dbc", "UTF-8"},
        {"a.dbc,", "a.dbc", "UTF-8"},
        {"a.dbc,GBK,extra", "a.dbc", "GBK"},
    };
    for (const Case& c : cases) {
        const auto parsed = CANCollectorSettings::parseDbcPath(c.text, fallback);
        EXPECT_EQ(parsed.first, c.path) << c.text;
        EXPECT_EQ(parsed.second, c.encoding) << c.text;
    }
}

TEST(CollectorSettings, LookupsByType) {
    CANCollectorSettings settings = freshSettings();
    // Type 0 has no entry, and the lookup answers with an empty path rather than failing.
    EXPECT_EQ(settings.dbcPathForType(0).first, QString());
    EXPECT_EQ(settings.dbcPathForType(0).second, "UTF-8");
    EXPECT_EQ(settings.dbcPathForType(2).first, "config/can_collector/can/voltage.dbc");
    settings.canType = 1;
    EXPECT_EQ(settings.dbcPathForType(2).first, "config/can_collector/can_fd/voltage.dbc");
    // Only 1 selects the CAN FD template here; an unknown value such as 7 falls back to the CAN
    // one.
    settings.canType = 7;
    EXPECT_EQ(settings.dbcPathForType(2).first, "config/can_collector/can/voltage.dbc");
    EXPECT_EQ(settings.startMessageIdForType(0), 0u);
    EXPECT_EQ(settings.startMessageIdForType(4), 0x701u);
    EXPECT_EQ(CANCollectorSettings::typeName(0), "Unknown");
    EXPECT_EQ(CANCollectorSettings::typeName(5), "Unknown");
    EXPECT_EQ(CANCollectorSettings::typeName(3), "Current");
}
