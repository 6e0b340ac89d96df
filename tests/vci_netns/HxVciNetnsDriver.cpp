// Host side of the namespace test: opens device 0 at the factory network
// settings (no override), opens a CAN channel, checks the transmit echo and
// the streamed traffic, and closes. Exit code 0 on success.

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "hxcommon/Log.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciWireFrame.h"

namespace {
// Returns 1 so that main can end with "return fail(...)". The number goes to stderr only: the
// failed call's result, or the count reached when the traffic falls short.
int fail(const char* what, int code) {
    std::fprintf(stderr, "netns driver: %s (%d)\n", what, code);
    return 1;
}
template <typename Condition>
bool waitFor(Condition condition) {
    // The condition is tested before the clock, so it is checked at least once, then about every 5
    // ms until ten seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    // The script asks where the factory settings put device 0, so the
    // addresses have one home in the code.
    if (argc > 1 && std::string(argv[1]) == "--print-factory-device") {
        // Answered before the application and the log are set up, and read from defaults() instead
        // of the live settings. Standard output then carries the address and the port, split by a
        // space.
        const HxVciNetworkSettings::Values factory = HxVciNetworkSettings::defaults();
        std::printf("%s %u\n", factory.deviceAddressBase.c_str(), unsigned(factory.devicePort));
        return 0;
    }
    QCoreApplication app(argc, argv);
    Common::logInit("", Common::LogInfo, 1, 1);
    Common::logStart(true);
    HxVciNetworkSettings::getInstance().resetToDefaults();
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceConfig config;
    HxVciCanChannelConfig can;
    can.type = QStringLiteral("CANFDBRS");
    config.canChannels = {can, can};
    config.linChannels = {HxVciLinChannelConfig()};
    store.addDevice(0, config);

    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    // waitFor sleeps without running an event loop, so messages that arrive during a wait are
    // counted from another thread. That is why both counters are atomic.
    std::atomic<size_t> tx{0}, rx{0};
    manager.setCanCallback([&](const std::vector<_HxVciMessage>& batch) {
        // Payload byte 7 holds the kind of message. Whatever is not a transmit echo counts as
        // received.
        for (const _HxVciMessage& m : batch)
            ++(m.payload[7] == HxVciCanKindTx ? tx : rx);
    });
    int r = manager.openDevice(0);
    if (r != 0)
        return fail("open device", r);
    if ((r = manager.openChannel(0, HxVciProtocolCan, 0)) != 0)
        return fail("open CAN channel", r);
    _HxVciCanDataType frame;
    frame.id = 0x321;
    frame.dataLength = 8;
    // The send needs the device and its CAN channel 0 open, hence the order of the calls above.
    if ((r = manager.getDevice(0)->send(buildCanTransmitFrame(0, frame))) != 0)
        return fail("send", r);
    if (!waitFor([&] { return tx.load() >= 1; }))
        return fail("no transmit echo", 0);
    if (!waitFor([&] { return rx.load() >= 100; }))
        return fail("no streamed traffic", int(rx.load()));
    if ((r = manager.closeAllDevices()) != 0)
        return fail("close", r);
    std::printf("netns driver: ok (%zu echoed, %zu received)\n", tx.load(), rx.load());
    Common::logStop();
    return 0;
}
