// A user's first session, driven through the main window: find the device,
// open it, set CAN FD rates and timing, bind a slave LIN channel to an LDF
// file, start both, save, watch traffic, close devices and the program.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTableView>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <string>
#include <vector>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "monitor/HxVciTraceTableWindow.h"
#include "resource/HxResources.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciCanConfigDialog.h"
#include "vci/ui/HxVciConfigDialog.h"
#include "vci/ui/HxVciDeviceWidget.h"
#include "vci/ui/HxVciLdfBindWidget.h"

using Kind = Common::UiPrompt::Kind;
using LiveTest::waitUntil;

namespace {

QString screenshotDir();
void expectCounterLineVisible(HxVciTraceTableWindow* view, const char* name);

QPushButton* buttonWithText(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
           uint32_t(bytes.at(at + 3)) << 24;
}

class MainWindowE2e : public ::testing::Test {
protected:
    void SetUp() override {
        HxResources::initialize();
        HxVciDevice::setRequestTimeoutMs(5000);
        net.apply();
        store().clear();
        LdfManager::getInstance().clearLdfFiles();
        HxVciSim::Options options;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 2;
        options.linChannels = 2;
        options.framesPerDatagram = 4;
        simOptions = options;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
    }
    void TearDown() override {
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HxVciDeviceManager::getInstance().closeAllDevices();
        sim->stop();
        for (const auto& [key, path] : LdfManager::getInstance().getBindings())
            LdfManager::getInstance().unbindKey(key);
        LdfManager::getInstance().clearLdfFiles();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    QToolButton* deviceButton() { return window->findChild<QToolButton*>(QStringLiteral("toolVCIDevice")); }
    HxVciBaseViewWindow* canView() {
        const auto views = window->helper()->viewWindows();
        return views.empty() ? nullptr : views.front();
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    HxVciSim::Options simOptions;
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
    HXMasterWindow* window = nullptr;
};

TEST_F(MainWindowE2e, FirstSessionFromScanToShutdown) {
    const QString ldfFile = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    window = new HXMasterWindow;
    window->show();
    std::vector<HxVciSim::RequestRecord> canStart;

    // The start-up step: one CAN view, then "Device Settings".
    prompt.onDialog([&](QDialog& base) {
        auto& dialog = static_cast<HxVciConfigDialog&>(base);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Device Settings"));
        EXPECT_EQ(dialog.deviceWidget()->deviceList()->count(), 0);
        dialog.deviceWidget()->scanButton()->click();
        EXPECT_EQ(dialog.selectedDevice(), 0);
        dialog.toggleButton()->click();
        EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Close"));

        // CAN1: CAN FD with bit-rate switch, 500 kbit/s and 2 Mbit/s.
        dialog.canTypeBox(0)->setCurrentText(QStringLiteral("CANFDBRS"));
        dialog.canBaudBox(0)->setCurrentIndex(dialog.canBaudBox(0)->findText(QStringLiteral("500 kbit/s")));
        dialog.canFdBaudBox(0)->setCurrentIndex(dialog.canFdBaudBox(0)->findText(QStringLiteral("2 Mbit/s")));
        // Timing through "Configure": 63/16 and 31/8 divide the clock evenly.
        prompt.onDialog([](QDialog& base) {
            auto& timing = static_cast<HxVciCanConfigDialog&>(base);
            timing.nominalSeg1Box()->setValue(63);
            timing.nominalSeg2Box()->setValue(16);
            timing.dataSeg1Box()->setValue(31);
            timing.dataSeg2Box()->setValue(8);
            timing.resistorBox()->setChecked(false);
            timing.applyButton()->click();
            return timing.result();
        });
        dialog.canConfigureButton(0)->click();
        sim->clearRequestLog(0);
        dialog.canChannelButton(0)->click();
        canStart = sim->requestLog(0);

        // LIN2 is the slave: bind lin22.ldf and start it.
        EXPECT_EQ(dialog.linTypeBox(1)->currentText(), QStringLiteral("Slave"));
        prompt.onDialog([&](QDialog& import) {
            prompt.answer(ldfFile);
            buttonWithText(import, QStringLiteral("Browse"))->click();
            buttonWithText(import, QStringLiteral("Import"))->click();
            return import.result();
        });
        dialog.ldfBindWidget(1)->bindButton()->click();
        dialog.linChannelButton(1)->click();
        EXPECT_TRUE(sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.linTransmits >= 4; }, 5000));
        dialog.close(); // the close button saves
        return int(QDialog::Rejected);
    });
    window->onStarted();
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
    ASSERT_NE(canView(), nullptr);

    // The nine requests of an FD channel start, with exactly these values.
    // Open at 500 kbit/s, six parameters, the resistor, the commit.
    ASSERT_EQ(canStart.size(), 9u);
    EXPECT_EQ(canStart[0].command, HxVciCmdOpenChannel);
    EXPECT_EQ(u32At(canStart[0].payload, 0), 500000u);
    struct Param {
        uint8_t id;
        uint32_t value;
    };
    const Param params[] = {{1, 500000}, {39, 63}, {40, 16}, {38, 2000000}, {41, 31}, {42, 8}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(canStart[i + 1].command, HxVciCmdParameter) << i;
        EXPECT_EQ(canStart[i + 1].payload.at(0), params[i].id) << i;
        EXPECT_EQ(u32At(canStart[i + 1].payload, 1), params[i].value) << i;
    }
    EXPECT_EQ(canStart[7].protocol, HxVciProtocolDevice); // terminal resistor off
    EXPECT_EQ(canStart[7].payload, std::vector<uint8_t>{0});
    EXPECT_EQ(canStart[8].command, HxVciCmdParameter);
    EXPECT_TRUE(canStart[8].payload.empty());

    // The saved file: type, rates, resistor and LDF file; no segments.
    QFile file(HxVciConfigManager::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("\"CANFDBRS\""));
    EXPECT_TRUE(saved.contains("\"500000\""));
    EXPECT_TRUE(saved.contains("\"2000000\""));
    EXPECT_TRUE(saved.contains("lin22.ldf"));
    EXPECT_TRUE(saved.contains("\"terminalResistorEnabled\": false"));
    EXPECT_FALSE(saved.contains("Seg"));

    // Traffic reaches the CAN view; the device button reads "Close".
    sim->setStreamRate(500);
    EXPECT_TRUE(waitUntil([&] { return canView()->totalCount() > 20; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return deviceButton()->text() == QStringLiteral("Close"); }, 2000));

    // Device button: No changes nothing, Yes closes every device.
    deviceButton()->click();
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Warnning"));
    EXPECT_TRUE(store().isDeviceOpened(0));
    prompt.answerButton(QMessageBox::Yes);
    deviceButton()->click();
    EXPECT_FALSE(store().isDeviceOpened(0));
    EXPECT_TRUE(waitUntil([&] { return deviceButton()->text() == QStringLiteral(" Open "); }, 2000));

    // Program close: No keeps running, Yes shuts down and closes the devices.
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 1), 0);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(sim->isChannelOpen(0, HxVciProtocolCan, 1));
    sim->clearRequestLog(0);
    prompt.answerButton(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(sim->isChannelOpen(0, HxVciProtocolCan, 1));
    bool sawClose = false;
    for (const auto& request : sim->requestLog(0))
        sawClose = sawClose || request.command == HxVciCmdCloseChannel;
    EXPECT_TRUE(sawClose);
    EXPECT_FALSE(store().isDeviceOpened(0));
}

TEST_F(MainWindowE2e, LostLinkShowsTheDeviceClosedAndItReopens) {
    window = new HXMasterWindow;
    window->show();
    HxVciDeviceConfig device;
    device.canChannels.resize(2);
    device.linChannels.resize(2);
    ASSERT_EQ(store().addDevice(0, device), 0);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    sim->setStreamRate(200);
    ASSERT_TRUE(waitUntil([&] { return deviceButton()->text() == QStringLiteral("Close"); }, 2000));

    ASSERT_NE(canView(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return canView()->totalCount() > 0; }, 5000));
    const auto viewLine = [&] { return canView()->findChild<QLabel*>(QStringLiteral("labelLink")); };
    ASSERT_NE(viewLine(), nullptr);
    EXPECT_FALSE(viewLine()->isVisibleTo(canView()));

    HxTest::LogCapture log;
    sim->stop();
    EXPECT_TRUE(waitUntil([&] { return !store().isDeviceOpened(0); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return deviceButton()->text() == QStringLiteral(" Open "); }, 3000));
    EXPECT_TRUE(log.contains("Failed to read data") || log.contains("Connection closed")) << "no reason logged";

    // Shown where the user looks: a notice that waits for nobody, and a line
    // under the view that carried the device's channel, both with the reason
    // the log gives.
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = window->helper()->linkLostNotice(0)) != nullptr; }, 3000));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowModality(), Qt::NonModal);
    EXPECT_EQ(prompt.count(Kind::Warning) + prompt.count(Kind::Critical), 0) << "no blocking box";
    const QString reason = QStringLiteral("Failed to read data. Error: Connection refused");
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Device0"))) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(reason)) << notice->text().toStdString();
    EXPECT_TRUE(log.contains(reason.toStdString()));
    EXPECT_TRUE(viewLine()->isVisibleTo(canView()));
    EXPECT_TRUE(viewLine()->text().contains(QStringLiteral("Device0 link lost: ") + reason))
        << viewLine()->text().toStdString();
    expectCounterLineVisible(qobject_cast<HxVciTraceTableWindow*>(canView()), "beside the lost-link line");
    {
        waitUntil([] { return false; }, 200); // let both draw
        const QString dir = screenshotDir();
        EXPECT_TRUE(notice->grab().save(dir + QStringLiteral("/lost-link-notice.png")));
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/lost-link-window.png")));
    }
    const uint64_t countedBeforeTheLoss = canView()->totalCount();

    // The settings dialog shows it closed, and reopens it once the device is back.
    sim = std::make_unique<HxVciSim::Simulator>(simOptions);
    std::string why;
    ASSERT_TRUE(sim->start(&why)) << why;
    prompt.onDialog([&](QDialog& base) {
        auto& dialog = static_cast<HxVciConfigDialog&>(base);
        EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Open"));
        EXPECT_EQ(dialog.deviceWidget()->deviceList()->item(0)->foreground().color(), QColor(Qt::gray));
        dialog.toggleButton()->click();
        EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Close"));
        dialog.canChannelButton(0)->click();
        EXPECT_EQ(store().channelStatus(0, HxVciProtocolCan, 0), 1);
        return int(QDialog::Rejected);
    });
    deviceButton()->click();
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
    EXPECT_TRUE(sim->isChannelOpen(0, HxVciProtocolCan, 0));

    // The notice and the line go once the channel is open again (the pump
    // restarts and clears the CAN views then), and traffic comes back into
    // the same view.
    EXPECT_TRUE(waitUntil([&] { return window->helper()->linkLostNotice(0) == nullptr; }, 2000));
    EXPECT_FALSE(viewLine()->isVisibleTo(canView()));
    const uint64_t countedAtReopen = canView()->totalCount();
    EXPECT_LE(countedAtReopen, countedBeforeTheLoss);
    sim->setStreamRate(200);
    EXPECT_TRUE(waitUntil([&] { return canView()->totalCount() > countedAtReopen + 10; }, 5000));
}

} // namespace

namespace {

// Pixels that differ from the most common colour, in per cent.
double nonBackgroundShare(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ++counts[image.pixel(x, y)];
    int top = 0, total = 0;
    for (int count : counts) {
        top = std::max(top, count);
        total += count;
    }
    return total ? 100.0 * (total - top) / total : 0.0;
}

QString screenshotDir() {
    const QByteArray dir = qgetenv("HX_SCREENSHOT_DIR");
    return dir.isEmpty() ? HxTest::workDir() : QString::fromLocal8Bit(dir);
}

} // namespace

// Renders the main window with the live CAN view and the device settings
// dialog with device 0 open and CAN1 started (offscreen here; under Xvfb
// through scripts/screenshots.sh). Saved to $HX_SCREENSHOT_DIR.
TEST_F(MainWindowE2e, ScreenshotsAreNotBlankAndShowEveryIcon) {
    window = new HXMasterWindow;
    window->resize(1280, 800);
    window->show();
    HxVciDeviceConfig device;
    device.canChannels.resize(2);
    device.linChannels.resize(2);
    ASSERT_EQ(store().addDevice(0, device), 0);
    const QString ldfFile = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    ASSERT_TRUE(LdfManager::getInstance().addLdfFile(ldfFile, QString()));
    static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 1))->ldfFile = ldfFile;

    QImage dialogShot;
    prompt.onDialog([&](QDialog& base) {
        auto& dialog = static_cast<HxVciConfigDialog&>(base);
        dialog.show();
        dialog.toggleButton()->click();
        dialog.canChannelButton(0)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.ldfBindWidget(1)->fileLabel()->text().isEmpty()); // elided to the laid-out cell
        dialogShot = dialog.grab().toImage();
        return int(QDialog::Rejected);
    });
    window->onStarted();
    sim->setStreamRate(300);
    ASSERT_TRUE(waitUntil([&] { return canView() && canView()->totalCount() > 50; }, 5000));
    waitUntil([] { return false; }, 300); // let the view draw its rows
    const QImage windowShot = window->grab().toImage();

    ASSERT_FALSE(windowShot.isNull());
    ASSERT_FALSE(dialogShot.isNull());
    EXPECT_GT(nonBackgroundShare(windowShot), 5.0);
    EXPECT_GT(nonBackgroundShare(dialogShot), 5.0);
    for (QToolButton* button : window->findChildren<QToolButton*>()) {
        if (button->objectName().startsWith(QLatin1String("toolVCI")))
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->objectName().startsWith(QLatin1String("action")))
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
    }
    const QString dir = screenshotDir();
    EXPECT_TRUE(windowShot.save(dir + QStringLiteral("/main-window.png")));
    EXPECT_TRUE(dialogShot.save(dir + QStringLiteral("/device-settings.png")));
}

namespace {

// A node that keeps sending 8-byte frames with 29-bit identifiers.
class ExtendedFramesPeer : public HxVciSim::BusPeer {
public:
    void attached(HxVciSim::BusPeerPort& port) override {
        for (int i = 0; i < 400; ++i) {
            HxVciSim::SimCanFrame frame;
            frame.id = 0x18FF0000u + uint32_t(i % 4);
            frame.flags = HxVciSim::SimCanFrame::Extended;
            frame.data = {0xA5, 0x5A, uint8_t(i), 0xFF, 0x10, 0x20, 0x30, 0x40};
            port.sendCan(frame, i * 25);
        }
    }
};

// Every shown column of a trace table is as wide as the widest text it
// shows (header or cell), and the columns fit the viewport side by side.
// What keeps a view's columns from being read whole; empty when all are.
std::vector<std::string> columnShortfalls(HxVciTraceTableWindow* view) {
    std::vector<std::string> shortfalls;
    QTableView* table = view->tableView();
    QAbstractItemModel* model = table->model();
    const QFontMetrics cells(table->font());
    const QFontMetrics headers(table->horizontalHeader()->font());
    for (int column = 0; column < model->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        int widest = headers.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < model->rowCount(); ++row)
            widest = std::max(widest, cells.horizontalAdvance(model->index(row, column).data().toString()));
        if (table->columnWidth(column) < widest + 4)
            shortfalls.push_back("column " + model->headerData(column, Qt::Horizontal).toString().toStdString() +
                                 ": " + std::to_string(table->columnWidth(column)) + " < " +
                                 std::to_string(widest + 4));
    }
    if (table->horizontalScrollBar()->maximum() != 0)
        shortfalls.push_back("a column lies beyond the view's right edge");
    return shortfalls;
}

void expectWholeColumns(HxVciTraceTableWindow* view, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_GT(view->tableView()->model()->rowCount(), 0);
    // A layout may still be queued on a slow machine: give it its events.
    waitUntil([&] { return columnShortfalls(view).empty(); }, 3000);
    for (const std::string& shortfall : columnShortfalls(view))
        ADD_FAILURE() << shortfall;
}

// The counter line is shown whole inside what the user sees of the view.
void expectCounterLineVisible(HxVciTraceTableWindow* view, const char* name) {
    SCOPED_TRACE(name);
    QLabel* counters = view->statusLabel();
    ASSERT_TRUE(counters->isVisibleTo(view->window()));
    // A re-tiling may still be queued on a slow machine: give it its events.
    waitUntil(
        [&] {
            const QRect region = counters->visibleRegion().boundingRect();
            return region.height() >= counters->fontMetrics().height() &&
                   region.width() >= counters->fontMetrics().horizontalAdvance(counters->text());
        },
        3000);
    const QRect shown = counters->visibleRegion().boundingRect();
    EXPECT_GE(shown.width(), counters->fontMetrics().horizontalAdvance(counters->text()))
        << counters->text().toStdString();
    EXPECT_GE(shown.height(), counters->fontMetrics().height());
}

} // namespace

// As HXVCI_AUTO_OPEN=1 starts: the main window at its default size, a CAN and
// a LIN channel opened, so a CAN view and a LIN view are tiled one above the
// other, with extended identifiers and eight data bytes flowing.
TEST_F(MainWindowE2e, ScreenshotsAtTheDefaultSizeShowWholeColumns) {
    window = new HXMasterWindow;
    window->show();
    HxVciDeviceConfig device;
    device.canChannels.resize(2);
    device.linChannels.resize(2);
    ASSERT_EQ(store().addDevice(0, device), 0);
    sim->addPeer(0, HxVciProtocolCan, 0, std::make_shared<ExtendedFramesPeer>());
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolLin, 0), 0);
    sim->setStreamRate(40); // LIN frames, and standard CAN frames beside the extended ones
    auto views = [&] {
        std::vector<HxVciTraceTableWindow*> out;
        for (HxVciBaseViewWindow* view : window->helper()->viewWindows())
            out.push_back(qobject_cast<HxVciTraceTableWindow*>(view));
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return views().size() == 2; }, 3000));
    HxVciTraceTableWindow* can = views()[0];
    HxVciTraceTableWindow* lin = views()[1];
    ASSERT_NE(can, nullptr);
    ASSERT_NE(lin, nullptr);
    ASSERT_EQ(can->windowType(), HxVciWindowCan);
    ASSERT_TRUE(waitUntil([&] { return can->tableView()->model()->rowCount() > 20 && lin->tableView()->model()->rowCount() > 2; }, 5000));
    waitUntil([] { return false; }, 600); // a UI tick: counters and rows drawn
    EXPECT_FALSE(can->tableView()->model()->match(can->tableView()->model()->index(0, 4), Qt::DisplayRole,
                                                  QStringLiteral("18ff0000"), 1, Qt::MatchExactly).isEmpty());

    expectWholeColumns(can, "CAN view");
    expectWholeColumns(lin, "LIN view");
    expectCounterLineVisible(can, "CAN view");
    expectCounterLineVisible(lin, "LIN view");
    EXPECT_TRUE(window->grab().save(screenshotDir() + QStringLiteral("/main-window-default-size.png")));

    // Smaller and back, larger: the counter line stays.
    const QSize initial = window->size();
    window->resize(initial.width() - 100, initial.height() - 100);
    waitUntil([] { return false; }, 300); // the area's resize, then the re-tiling
    expectCounterLineVisible(can, "CAN view, smaller window");
    expectCounterLineVisible(lin, "LIN view, smaller window");
    window->resize(initial.width() + 200, initial.height() + 100);
    window->findChild<QAction*>(QStringLiteral("actionReset_View"))->trigger();
    waitUntil([] { return false; }, 600);
    expectCounterLineVisible(can, "CAN view, larger window");
    expectCounterLineVisible(lin, "LIN view, larger window");

    // "Close View", then new views: their counter lines are there too.
    window->resize(initial);
    window->findChild<QAction*>(QStringLiteral("actionClose_View"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return views().empty(); }, 2000));
    window->findChild<QAction*>(QStringLiteral("actionNew_CAN_View"))->trigger();
    window->findChild<QAction*>(QStringLiteral("actionNew_LIN_View"))->trigger();
    ASSERT_EQ(views().size(), 2u);
    waitUntil([] { return false; }, 600);
    expectCounterLineVisible(views()[0], "CAN view after Close View");
    expectCounterLineVisible(views()[1], "LIN view after Close View");
    ASSERT_TRUE(waitUntil([&] { return views()[0]->tableView()->model()->rowCount() > 5; }, 5000));
    waitUntil([] { return false; }, 600);
    expectWholeColumns(views()[0], "CAN view after Close View");
}
