// A bus keeps taking frames until its simulator stops, which in the e2e
// tests comes after the test's ECU objects went out of scope: a request
// still on its way then reaches a node whose ECU is gone. The node must
// answer from the state it shares, never from the destroyed object.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "EcuTestBus.h"
#include "FlashServer.h"
#include "ObdResponder.h"

using namespace EcuSim;
using Bytes = std::vector<uint8_t>;

namespace {

struct LifetimeCase {
    const char* ecu;
    std::function<std::shared_ptr<EcuNode>()> nodeOfAGoneEcu;
    uint32_t requestId;
    Bytes request;
    uint32_t responseId;
    Bytes answer;
};

std::shared_ptr<EcuNode> obdNodeOfAGoneResponder() {
    ObdEcuConfig config;
    config.dtcs = {0x0123};
    auto responder = std::make_unique<ObdResponder>(config);
    auto node = responder->makeNode();
    responder.reset();
    return node;
}

std::shared_ptr<EcuNode> flashNodeOfAGoneServer() {
    auto server = std::make_unique<FlashServer>(FlashServerConfig());
    auto node = server->makeNode(IsoTpParameters());
    server.reset();
    return node;
}

} // namespace

TEST(EcuNodeLifetime, ANodeAnswersAfterItsEcuIsGone) {
    const LifetimeCase cases[] = {
        {"OBD-II responder, trouble codes", obdNodeOfAGoneResponder, 0x7DF, {0x01, 0x03}, 0x7E8,
         {0x04, 0x43, 0x01, 0x01, 0x23, 0xCC, 0xCC, 0xCC}},
        {"flash server, transfer exit without a download", flashNodeOfAGoneServer, 0x7E0, {0x01, 0x37}, 0x7E8,
         {0x03, 0x7F, 0x37, 0x24, 0xCC, 0xCC, 0xCC, 0xCC}},
    };
    for (const LifetimeCase& c : cases) {
        SCOPED_TRACE(c.ecu);
        EcuSimTest::CapturedBus bus;
        bus.bus.addNode(c.nodeOfAGoneEcu());
        bus.tester(c.requestId, c.request);
        ASSERT_TRUE(bus.waitFrames(1));
        EXPECT_EQ(bus.frames()[0].id, c.responseId);
        EXPECT_EQ(bus.frames()[0].data, c.answer);
    }
}
