#pragma once
// The collector's whole road on loopback: the in-process device simulator
// with simulated modules on CAN channel 0 of device 0, the real device
// manager and link, and the collector's logic on top.

#include <memory>

#include "CollectorTestSupport.h"
#include "SimFixture.h"
#include "collector-sim/CollectorModuleBus.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciDeviceManager.h"

inline CollectorSim::ModuleSpec moduleSpec(uint32_t serial, int type, uint8_t channels) {
    CollectorSim::ModuleSpec spec;
    spec.serial = serial;
    spec.type = type;
    spec.channels = channels;
    return spec;
}

class CollectorSimFixture : public SimFixture {
protected:
    // Stops at a device that cannot be opened, before the collector's
    // objects exist: callers wrap it in ASSERT_NO_FATAL_FAILURE so the test
    // ends there instead of using them.
    void startModules(const std::vector<CollectorSim::ModuleSpec>& specs, HxVciSim::Options options = {}) {
        startSim(options);
        modules = std::make_shared<CollectorSim::CollectorModuleBus>(specs);
        m_sim->addPeer(0, 1, 0, modules);
        HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
        ASSERT_EQ(devices.openDevice(0), 0);
        ASSERT_EQ(devices.openChannel(0, 1, 0), 0);
        // Quick rounds; the discovery still listens 1 s after the last one.
        folder.settings.discoveryTimeout = 300;
        folder.settings.requestResponseTimeout = 1000;
        manager = std::make_unique<VCITool::CANCollectorDataManager>(&folder.settings, nullptr);
        device = std::make_unique<VCITool::CANCollectorDevice>(manager.get());
        helper = std::make_unique<VCITool::CANCollectorHelper>(manager.get(), device.get());
    }

    void TearDown() override {
        helper.reset();
        device.reset();
        manager.reset();
        HxVciDeviceManager::getInstance().closeAllDevices();
        if (m_sim)
            m_sim->clearPeers(0);
        SimFixture::TearDown();
    }

    // The requests a module received, as (command, sub-command).
    std::vector<std::pair<int, int>> requestKinds(uint32_t serial) const {
        std::vector<std::pair<int, int>> kinds;
        for (const auto& request : modules->settings(serial).requests)
            kinds.emplace_back(request[0], request.size() > 5 ? request[5] : -1);
        return kinds;
    }

    CollectorTest::TemplateFolder folder;
    std::shared_ptr<CollectorSim::CollectorModuleBus> modules;
    std::unique_ptr<VCITool::CANCollectorDataManager> manager;
    std::unique_ptr<VCITool::CANCollectorDevice> device;
    std::unique_ptr<VCITool::CANCollectorHelper> helper;
    Common::ScriptedUiPrompt prompt;
};
