/*
 * Follows a signal selection through its life: a database is loaded, buildSignalConfig looks up
 * signals and remembers them, saveConfig writes the path and the selection as JSON, and loadConfig
 * reads them back as pairs of id and name. The tests also feed in files written by hand, with odd
 * ids, blank paths and databases that are not there. DbcManager is shared by the whole process and
 * keeps its files between tests, while the config folder is removed before and after a test.
 */
#include "plot/RtPlotSignalManager.h"

#include "dbc/DbcManager.h"
#include "HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using RealTimePlot::RtPlotSignalManager;
using RealTimePlot::SignalConfig;

namespace {

constexpr int CanType = 1;
constexpr int LinType = 5;

class SignalManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir("config").removeRecursively();
        dbcPath = HxTest::testDataPath("plot/plot_stream.dbc");
        // The database may still be held from an earlier test, so it is added only when the
        // manager does not know it yet.
        ASSERT_TRUE(DbcManager::getInstance().hasDbcFile(dbcPath) ||
                    DbcManager::getInstance().addDbcFile(dbcPath, "UTF-8"));
    }
    void TearDown() override { QDir("config").removeRecursively(); }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An unreadable
    // file yields an empty object, so the caller's own checks fail as well.
    static QJsonObject readJson(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QString dbcPath;
};

TEST_F(SignalManagerTest, FirstStartWithoutAFile) {
    HxTest::LogCapture log;
    RtPlotSignalManager manager(CanType);
    std::vector<SelectedSignal> out;
    EXPECT_FALSE(manager.loadConfig(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.count(3), 1);
    EXPECT_TRUE(log.contains("Failed to open config file for reading: config/can_analysis.json", 3));
    EXPECT_EQ(manager.windowTitle(), "CAN Signal Analysis");
    // CAN and LIN use separate files, so saving one selection does not overwrite the other.
    EXPECT_EQ(RtPlotSignalManager(LinType).configPath(), "config/lin_analysis.json");
}

TEST_F(SignalManagerTest, SelectionRoundTripAndIdForms) {
    {
        RtPlotSignalManager manager(CanType);
        manager.loadDatabase(dbcPath);
        EXPECT_EQ(manager.windowTitle(), "CAN Signal Analysis(" + dbcPath + ")");
        // Besides returning the configuration, this call adds the signal to the selection. That is
        // why saveConfig below finds two signals without any other step.
        EXPECT_EQ(manager.buildSignalConfig(0x1A0, "Counter").signalName, "Counter");
        EXPECT_EQ(manager.buildSignalConfig(0x1A0, "Ramp").unit, "V");
        ASSERT_TRUE(manager.saveConfig());
    }
    const QJsonObject saved = readJson("config/can_analysis.json");
    EXPECT_EQ(saved.value("filePath").toString(), dbcPath);
    const QJsonArray signalArray = saved.value("signals").toArray();
    ASSERT_EQ(signalArray.size(), 2);
    for (const QJsonValue& value : signalArray)
        EXPECT_EQ(value.toObject().value("id").toString(), "1a0");

    RtPlotSignalManager reader(CanType);
    std::vector<SelectedSignal> out;
    // Loading the selection also loads the database it names, which is why the messages are there
    // without a call to loadDatabase.
    ASSERT_TRUE(reader.loadConfig(out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(reader.dbcMessages().size(), 2);

    // Upper- and lower-case hex read alike; a JSON number is no id.
    writeFile("config/can_analysis.json", QStringLiteral(R"({"filePath": "%1", "signals": [
        {"id": "1A0", "signalName": "Counter"}, {"id": "1a0", "signalName": "Ramp"},
        {"id": 416, "signalName": "Wave"}, {"signalName": "NoId"}]})")
                                              .arg(dbcPath)
                                              .toUtf8());
    // Emptied so that the count of four comes from this file alone.
    out.clear();
    ASSERT_TRUE(RtPlotSignalManager(CanType).loadConfig(out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].messageId, 0x1A0u);
    EXPECT_EQ(out[1].messageId, 0x1A0u);
    // 416 is 0x1A0 in decimal, yet as a number it is not taken. An entry without a usable id stays
    // in the list with id 0 instead of being dropped.
    EXPECT_EQ(out[2].messageId, 0u);
    EXPECT_EQ(out[3].messageId, 0u);
}

TEST_F(SignalManagerTest, BlankOrUnknownDatabasePaths) {
    // A path of spaces counts as no path: the load fails and the signal listed beside it is not
    // handed out.
    writeFile("config/can_analysis.json", R"({"filePath": "   ", "signals": [{"id": "1a0", "signalName": "Counter"}]})");
    RtPlotSignalManager blank(CanType);
    std::vector<SelectedSignal> out;
    EXPECT_FALSE(blank.loadConfig(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(blank.windowTitle(), "CAN Signal Analysis");

    writeFile("config/can_analysis.json", "not json");
    EXPECT_FALSE(RtPlotSignalManager(CanType).loadConfig(out));

    // A database the manager no longer holds: the pairs come back, none is
    // found, and the next save keeps the path with no signals.
    writeFile("config/can_analysis.json",
              R"({"filePath": "/nowhere/gone.dbc", "signals": [{"id": "1a0", "signalName": "Counter"}]})");
    RtPlotSignalManager gone(CanType);
    ASSERT_TRUE(gone.loadConfig(out));
    const SignalConfig config = gone.buildSignalConfig(out[0].messageId, out[0].signalName);
    EXPECT_TRUE(config.signalName.isEmpty());
    ASSERT_TRUE(gone.saveConfig());
    const QJsonObject saved = readJson("config/can_analysis.json");
    EXPECT_EQ(saved.value("filePath").toString(), "/nowhere/gone.dbc");
    EXPECT_TRUE(saved.value("signals").toArray().isEmpty());
}

TEST_F(SignalManagerTest, BuildSignalConfigStoresOnceAndDefaultsForUnknownNames) {
    RtPlotSignalManager manager(CanType);
    manager.loadDatabase(dbcPath);
    const SignalConfig first = manager.buildSignalConfig(0x1A0, "Wave");
    EXPECT_EQ(first.name, "Wave");
    EXPECT_EQ(first.messageId, 0x1A0u);
    EXPECT_DOUBLE_EQ(first.minValue, -128.0);
    EXPECT_DOUBLE_EQ(first.yMax, 127.0);
    EXPECT_EQ(first.unit, "deg");
    // Colours are drawn at random, so an equal colour shows that the second call returned the
    // stored configuration and did not build a new one.
    EXPECT_EQ(manager.buildSignalConfig(0x1A0, "Wave").color, first.color);

    // A failed lookup returns a default configuration with an empty name, a yMax of 65535 and
    // opaque black. It is not added to the selection, which still holds one signal below. Callers
    // tell the case by the empty name.
    const SignalConfig unknown = manager.buildSignalConfig(0x1A0, "wave"); // names are case-sensitive
    EXPECT_TRUE(unknown.name.isEmpty());
    EXPECT_DOUBLE_EQ(unknown.yMax, 65535.0);
    EXPECT_EQ(unknown.color, QColor(0, 0, 0, 255));
    EXPECT_EQ(manager.selection().value(0x1A0).size(), 1);

    manager.removeSignal(0x1A0, "Missing");
    EXPECT_EQ(manager.selection().size(), 1);
    // Removing the last signal of a message also removes the message's entry, so the selection is
    // empty and holds no id with an empty list.
    manager.removeSignal(0x1A0, "Wave");
    EXPECT_TRUE(manager.selection().isEmpty());

    // A new database drops the selection.
    manager.buildSignalConfig(0x1A0, "Counter");
    // Even loading the same path again clears the selection.
    manager.loadDatabase(dbcPath);
    EXPECT_TRUE(manager.selection().isEmpty());
}

TEST_F(SignalManagerTest, RandomColoursStayInsideTheirBounds) {
    // Channel and lightness limits must hold together. Lightness is the mean of the largest and
    // smallest channel, so 224, 224, 224 keeps to the channel limits but at 224 is too light, and
    // 30, 30, 30 is too dark.
    for (int i = 0; i < 10000; ++i) {
        const QColor color = RtPlotSignalManager::randomSignalColor();
        for (int channel : {color.red(), color.green(), color.blue()}) {
            ASSERT_GE(channel, 30);
            ASSERT_LE(channel, 224);
        }
        ASSERT_GE(color.lightness(), 50);
        ASSERT_LE(color.lightness(), 200);
        ASSERT_EQ(color.alpha(), 255);
    }
}

TEST_F(SignalManagerTest, UnsupportedTypeImportsNothing) {
    HxTest::LogCapture log;
    RtPlotSignalManager manager(16);
    EXPECT_FALSE(manager.importDatabase());
    EXPECT_TRUE(log.contains("Unsupported signal type: 16", 3));
    // The title does not reject an unsupported type: 16 gets the LIN wording.
    EXPECT_EQ(manager.windowTitle(), "LIN Signal Analysis");
}

} // namespace
