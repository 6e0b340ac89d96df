#pragma once
// Runs the simulator in process on a loopback segment of the test's own
// (127.a.b.130 and up, chosen from the test name, so tests running in
// parallel processes never share an address) and points the network
// settings and the channel store at it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciNetworkSettings.h"

class SimFixture : public ::testing::Test {
protected:
    // Channel layout the store gets for every simulated device.
    struct Layout {
        std::vector<QString> canTypes = {"CAN", "CAN"};
        std::vector<QString> linTypes = {"Master"};
    };

    void startSim() { startSim(HxVciSim::Options(), Layout()); }
    void startSim(const HxVciSim::Options& options) { startSim(options, Layout()); }
    // `beforeStart` sets what the simulator's threads read without a lock
    // (its bus tap) before they run.
    void startSim(HxVciSim::Options options, const Layout& layout,
                  const std::function<void(HxVciSim::Simulator&)>& beforeStart = {}) {
        const std::string base = testAddressBase();
        options.addressBase = base;
        options.discoveryAddress.clear();
        options.canChannels = int(layout.canTypes.size());
        options.linChannels = int(layout.linTypes.size());
        m_sim = std::make_unique<HxVciSim::Simulator>(options);
        if (beforeStart)
            beforeStart(*m_sim);
        std::string error;
        ASSERT_TRUE(m_sim->start(&error)) << error;
        configureHost(base, options.port, options.deviceCount, layout);
    }

    static void configureHost(const std::string& base, uint16_t port, int devices, const Layout& layout) {
        HxVciNetworkSettings& net = HxVciNetworkSettings::getInstance();
        ASSERT_TRUE(net.setDeviceAddressBase(base));
        ASSERT_TRUE(net.setDevicePort(port));
        HxVciConfigManager& store = HxVciConfigManager::getInstance();
        store.clear();
        for (int i = 0; i < devices; ++i) {
            HxVciDeviceConfig config;
            for (const QString& type : layout.canTypes) {
                HxVciCanChannelConfig can;
                can.type = type;
                config.canChannels.push_back(can);
            }
            for (const QString& type : layout.linTypes) {
                HxVciLinChannelConfig lin;
                lin.type = type;
                config.linChannels.push_back(lin);
            }
            ASSERT_EQ(store.addDevice(i, config), 0);
        }
        store.setCurrentDeviceIndex(0);
    }

    // CI runs the whole suite at once on two cores, where the simulator's
    // thread can be held back for longer than a device's half second: every
    // answer that is meant to come must not be lost to the clock. Tests of
    // the time-out itself ask for the device's own limit.
    void SetUp() override { HxVciDevice::setRequestTimeoutMs(GenerousRequestTimeoutMs); }
    static void useDeviceRequestTimeout() { HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs); }
    static constexpr int GenerousRequestTimeoutMs = 5000;

    void TearDown() override {
        if (m_sim)
            m_sim->stop();
        HxVciConfigManager::getInstance().clear();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
    }

    // 127.a.b.130 from a hash of the test's full name.
    static std::string testAddressBase() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        uint32_t h = 2166136261u;
        for (unsigned char c : name)
            h = (h ^ c) * 16777619u;
        return "127." + std::to_string(10 + h % 200) + "." + std::to_string((h >> 8) % 250) + ".130";
    }

    // Waits for a condition while the event loop runs (queued closes).
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
        return HxTest::waitUntil(condition, timeoutMs);
    }

    std::unique_ptr<HxVciSim::Simulator> m_sim;
};
