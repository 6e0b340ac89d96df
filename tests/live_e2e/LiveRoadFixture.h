/*
 * Gives a live test two simulated devices, with the network settings pointed at them. A test calls
 * addDevice to fill the store without a scan, startPump for the UI side, manager.openDevice, then
 * openCanChannel for a view. Store and settings are singletons shared by the whole process, so
 * TearDown clears the one and reloads the other for the next test.
 */
#pragma once
// The whole road on loopback for the live tests: two simulated devices on a
// loopback network of this process, a device manager, and on request the UI
// pump with its MDI area and CAN views.

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QWidget>
#include <memory>

#include "HxVciSimulator.h"
#include "LiveTestSupport.h"
#include "app/HXMasterWindowHelper.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"

namespace LiveTest {

class RoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        net.apply();
        store().clear();
        HxVciSim::Options options;
        options.deviceCount = 2;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 2;
        options.linChannels = 1;
        options.framesPerDatagram = 8;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
    }
    void TearDown() override {
        // Null in tests that never called startPump.
        if (helper)
            helper->shutdown();
        // No event loop runs here, so objects marked for later deletion are destroyed now, while
        // the helper still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
        manager.closeAllDevices();
        sim->stop();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }

    // The channel counts match the simulator options in SetUp, so the store describes the devices
    // that really answer.
    void addDevice(int index) {
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        device.linChannels.resize(1);
        store().addDevice(index, device);
    }
    // viewQueueLimit caps the queue of every CAN view the pump opens,
    // pumpQueueLimit each of the pump's own queues.
    void startPump(size_t viewQueueLimit = HxVciMessageQueue::DefaultLimit,
                   size_t pumpQueueLimit = HxMasterWindowHelper::DefaultQueueLimit) {
        mainWindow.resize(800, 600);
        area = new QMdiArea(&mainWindow);
        area->resize(800, 600);
        helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store(), pumpQueueLimit);
        helper->setViewFactory([viewQueueLimit](uint8_t type, QWidget* parent) -> HxVciBaseViewWindow* {
            return type == HxVciWindowCan ? new HxCanViewWindow(parent, viewQueueLimit) : nullptr;
        });
        helper->initialize(area);
    }
    // Needs startPump and an opened device first. It returns the first view whichever channel was
    // asked for, and null if none appeared: ASSERT cannot be used in a function that returns a
    // value, so callers check the pointer.
    HxCanViewWindow* openCanChannel(int device, int channel) {
        EXPECT_EQ(manager.openChannel(device, HxVciProtocolCan, channel), 0);
        EXPECT_TRUE(waitUntil([&] { return !helper->viewWindows().empty() && helper->isCanDriverRunning(); }));
        return helper->viewWindows().empty() ? nullptr : static_cast<HxCanViewWindow*>(helper->viewWindows()[0]);
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    HxVciDeviceManager manager;
    QWidget mainWindow;
    QMdiArea* area = nullptr;
    // Declared after manager and mainWindow, on which it is built, so it is destroyed before them.
    std::unique_ptr<HxMasterWindowHelper> helper;
    Common::ScriptedUiPrompt prompt;
};

} // namespace LiveTest
