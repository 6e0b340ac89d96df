/*
 * Pins the text of a plot's CSV export and the route that writes it to disk. The plain tests hand
 * made-up columns to formatPlotCsv and compare the whole string, so a changed space or heading
 * fails them. The fixture tests go the long way: signals and points enter an RtPlot, exportToCsv
 * writes the file, and Python reads it back and adds up the numbers. A path that cannot be opened
 * must end in a warning box and a false result.
 */
#include "plot/PlotCsvExport.h"
#include "plot/PlotConfig.h"
#include "plot/RtPlot.h"

#include "hxcommon/UiPrompt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace RealTimePlot;

namespace {

// times and values run in parallel: entry i of one belongs to entry i of the other, so callers
// pass lists of equal length.
CsvSignalColumn column(const QString& name, uint32_t id, const QString& unit, double min, double max,
                       std::vector<double> times, std::vector<double> values) {
    CsvSignalColumn c;
    c.config.name = name;
    c.config.signalName = name;
    c.config.messageId = id;
    c.config.unit = unit;
    c.config.minValue = min;
    c.config.maxValue = max;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

TEST(PlotCsvExport, WithoutSignalsOnlyTheHeadersAreWritten) {
    EXPECT_EQ(formatPlotCsv("", {}).toStdString(),
              "Signal File: \n"
              "\n"
              "Signal Configurations:\n"
              "Signal Name   ,Message ID   ,Unit  ,   Min Value,   Max Value,Time Range       ,Value Range      \n"
              "\n"
              "Timestamp\n");
}

// One frame's signals share rows; signals of other frames alternate with
// blank cells; a signal without points has N/A and only blanks.
TEST(PlotCsvExport, RowsAreMergedByTime) {
    // The rows are the sorted union of the times: 1.01 and 2.0 are shared by Speed and Temp, and
    // 1.5 from Other falls between them, which makes three rows. Value Range comes from the
    // points, so Speed shows -3.250~805.500 although its configured limits are 0 and 300. Ids are
    // padded to three hex digits, 0x7B to 0x07b, and longer ones such as 0x12345 stay whole.
    const std::vector<CsvSignalColumn> columns{
        column("Speed", 0x7B, "km/h", 0, 300, {1.01, 2.0}, {805.5, -3.25}),
        column("Temp", 0x7B, "degC", -40, 215, {1.01, 2.0}, {20, 21}),
        column("Other", 0x1A5, "", 0, 1, {1.5}, {1}),
        column("Idle", 0x12345, "", 0, 0, {}, {}),
    };
    EXPECT_EQ(formatPlotCsv("db.dbc", columns).toStdString(),
              "Signal File: db.dbc\n"
              "\n"
              "Signal Configurations:\n"
              "Signal Name   ,Message ID   ,Unit  ,   Min Value,   Max Value,Time Range       ,Value Range      \n"
              "Speed         ,0x07b        ,km/h  ,       0.000,     300.000,1.010~2.000      ,-3.250~805.500   \n"
              "Temp          ,0x07b        ,degC  ,     -40.000,     215.000,1.010~2.000      ,20.000~21.000    \n"
              "Other         ,0x1a5        ,      ,       0.000,       1.000,1.500~1.500      ,1.000~1.000      \n"
              "Idle          ,0x12345      ,      ,       0.000,       0.000,N/A              ,N/A              \n"
              "\n"
              "Timestamp,Speed         ,Temp          ,Other         ,Idle          \n"
              "1.010,     805.500,      20.000,            ,            \n"
              "1.500,            ,            ,       1.000,            \n"
              "2.000,      -3.250,      21.000,            ,            \n");
}

// The 19-letter name widens its column from 14 to 21 characters, two more than the name, in the
// table and in the data heading alike. Value cells keep their 12.
TEST(PlotCsvExport, LongNamesWidenTheNameColumnOnly) {
    EXPECT_EQ(formatPlotCsv("x", {column("AVeryLongSignalName", 1, "", 0, 1, {0.0}, {1.0})}).toStdString(),
              "Signal File: x\n"
              "\n"
              "Signal Configurations:\n"
              "Signal Name          ,Message ID   ,Unit  ,   Min Value,   Max Value,Time Range       ,Value Range      \n"
              "AVeryLongSignalName  ,0x001        ,      ,       0.000,       1.000,0.000~0.000      ,1.000~1.000      \n"
              "\n"
              "Timestamp,AVeryLongSignalName  \n"
              "0.000,       1.000\n");
}

class PlotExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The singleton is shared by the whole test program, so settings left by another test are
        // put back first.
        PlotConfig::instance().resetToDefaults();
        QDir("export").removeRecursively();
        QDir().mkpath("export");
        for (const char* name : {"A", "B"}) {
            // The point keys below, 0x10_A and 0x10_B, must match this id and these names, or the
            // points would belong to no signal.
            SignalConfig config;
            config.name = config.signalName = name;
            config.messageId = 0x10;
            ASSERT_TRUE(plot.addSignal(config));
        }
        SignalDataBatch batch;
        // A gets 50 points from 0.00 to 0.49. B gets 25, one for every even i and 0.005 later, so
        // no two points share a time and the export has 75 rows.
        for (int i = 0; i < 50; ++i) {
            batch.points.push_back({"0x10_A", i * 0.01, i * 1.5 - 20});
            if (i % 2 == 0)
                batch.points.push_back({"0x10_B", i * 0.01 + 0.005, i * 0.25});
        }
        plot.appendBatch(batch);
    }
    void TearDown() override { QDir("export").removeRecursively(); }

    RtPlot plot;
};

// A reader of the format (Python's csv module) gets the same numbers back.
TEST_F(PlotExportTest, PythonCsvReadsTheDataSectionBack) {
    const QString path = QDir("export").absoluteFilePath("signals.csv");
    ASSERT_TRUE(plot.exportToCsv(path, "db.dbc"));
    // The first search ends behind the blank line after the file name, the second behind the one
    // after the configuration table, so start is the Timestamp heading and the data begins one
    // line later. Blank cells are skipped, while times count towards the total like values do.
    const char* script =
        "import csv, sys\n"
        "lines = open(sys.argv[1], newline='').read().split('\\n')\n"
        "start = lines.index('') + 1\n"
        "start = lines.index('', start) + 1\n"
        "total = 0.0\n"
        "rows = 0\n"
        "for row in csv.reader(lines[start + 1:]):\n"
        "    if not row: continue\n"
        "    rows += 1\n"
        "    for cell in row:\n"
        "        if cell.strip(): total += float(cell)\n"
        "print(rows, '%.3f' % total)\n";
    QProcess python;
    // With -c, Python puts the first extra argument into sys.argv[1], which is where the script
    // looks for the path.
    python.start("python3", {"-c", script, path});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // Adds the same times and values as SetUp produced: 12.25 + 837.5 for A and 6.125 + 150 for B
    // give 1005.875, so the script must print "75 1005.875". None of the numbers needs more than
    // three decimals, so the rounding in the file loses nothing.
    double expected = 0.0;
    for (int i = 0; i < 50; ++i) {
        expected += i * 0.01 + (i * 1.5 - 20);
        if (i % 2 == 0)
            expected += (i * 0.01 + 0.005) + i * 0.25;
    }
    EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(),
              QStringLiteral("75 %1").arg(expected, 0, 'f', 3).toStdString());
}

TEST_F(PlotExportTest, AFileThatCannotBeWrittenIsReported) {
    Common::ScriptedUiPrompt prompt;
    // The export does not create missing folders, so opening the file fails here.
    const QString path = QDir("export").absoluteFilePath("missing-folder/signals.csv");
    EXPECT_FALSE(plot.exportToCsv(path, "db.dbc"));
    ASSERT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->title, "Export Error");
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->text, "Cannot open file for writing: " + path);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
