/*
 * These tests run the seed and key exchange of service 0x27 against a scripted ECU that checks
 * keys with its own arithmetic. The service asks for a seed, has a fixture library compute the key
 * and sends it; the ECU accepts or refuses. A table covers the points where the exchange can stop,
 * with the code, frame count and log line of each. The last test calls the key provider directly,
 * without a bus, to pin the byte orders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"

using namespace vci::uds;
using namespace DiagTest;

namespace {

constexpr uint32_t kResponseId = 0x7E8;

// An empty function name is passed on as it is: algoType 0 then uses GenerateKeyEx, while algoType
// 1 refuses it.
UdsSecurityConfig securityConfig(int algoType, const std::string& function = "", const std::string& path = HX_SEEDKEY_FIXTURE) {
    UdsSecurityConfig config;
    config.algoType = algoType;
    std::strncpy(config.dllPath, path.c_str(), sizeof(config.dllPath) - 1);
    std::strncpy(config.funcName, function.c_str(), sizeof(config.funcName) - 1);
    return config;
}

// The ECU's side of the seed/key check, written apart from the library:
// key byte = (seed byte XOR 0xA5) + level.
struct SecurityEcu {
    // A sub-function without an entry of its own falls back to the seed under 1, so entry 1 has to
    // be filled wherever a normal seed is wanted.
    std::map<uint8_t, Bytes> seeds; // seed sub-function -> seed
    Bytes seedAnswerOverride;       // when set, answers every seed request with it
    Bytes keysSeen;

    void operator()(const SentFrame& frame, ScriptedPeer& peer) {
        // Byte 0 holds the single-frame length, byte 1 the service and byte 2 the sub-function.
        // Anything shorter, or for another service, gets no answer.
        if (frame.data.size() < 3 || frame.data[1] != 0x27)
            return;
        const uint8_t length = frame.data[0] & 0x0F;
        const uint8_t sub = frame.data[2];
        // Odd sub-functions ask for a seed and the following even one brings the key, so 0x05 and
        // 0x06 belong together as level 3.
        if (sub % 2 == 1) {
            Bytes answer = seedAnswerOverride;
            if (answer.empty()) {
                answer = {0x67, sub};
                const Bytes& seed = seeds.count(sub) ? seeds[sub] : seeds[1];
                answer.insert(answer.end(), seed.begin(), seed.end());
            }
            // The answer goes out as one single frame, so a classic frame has room for five seed
            // bytes after 0x67 and the sub-function.
            Bytes frameBytes{uint8_t(answer.size())};
            frameBytes.insert(frameBytes.end(), answer.begin(), answer.end());
            peer.reply(kResponseId, frameBytes, 1);
            return;
        }
        const uint8_t level = uint8_t(sub / 2);
        const Bytes& seed = seeds.count(uint8_t(sub - 1)) ? seeds[uint8_t(sub - 1)] : seeds[1];
        // The length counts from byte 1, so the key ends at 1 + length. For 06 27 02 and four key
        // bytes that is bytes 3 to 6; for 02 27 02 the range is empty and so is the key.
        const Bytes key(frame.data.begin() + 3, frame.data.begin() + 1 + length);
        keysSeen = key;
        Bytes expected;
        // For seed byte 0x11 at level 1: 0x11 XOR 0xA5 is 0xB4, plus 1 gives 0xB5. The cast keeps
        // the sum within a byte.
        for (uint8_t byte : seed)
            expected.push_back(uint8_t((byte ^ 0xA5) + level));
        if (key == expected)
            peer.reply(kResponseId, {0x02, 0x67, sub}, 1);
        else
            peer.reply(kResponseId, {0x03, 0x7F, 0x27, 0x35}, 1);
    }
};

UdsSessionConfig config() {
    UdsSessionConfig c;
    c.request_id = 0x7E0;
    c.response_id = kResponseId;
    // The defaults are filled in before the two settings below, which would otherwise be at risk
    // of being overwritten.
    setDefaultSessionConfig(c);
    c.N_As = 50;
    // With interval 0 no TesterPresent can disturb the frame counts checked below.
    c.testerPresentInterval = 0;
    return c;
}

} // namespace

TEST(SecurityAccess, LevelsSubFunctionsAndTheLibraryKey) {
    // Level 1 uses sub-functions 1 and 2, level 3 uses 5 and 6. The two seeds differ in value and
    // length, so a wrong sub-function would fail the ECU's check.
    for (uint8_t level : {uint8_t(1), uint8_t(3)}) {
        SCOPED_TRACE(int(level));
        // The script is a copyable function object; through the shared pointer all its copies talk
        // to the same ECU.
        auto ecu = std::make_shared<SecurityEcu>();
        ecu->seeds[1] = {0x11, 0x22, 0x33, 0x44};
        ecu->seeds[5] = {0xDE, 0xAD};
        ScriptedPeer peer([ecu](const SentFrame& f, ScriptedPeer& p) { (*ecu)(f, p); });
        Service service(config(), std::make_unique<ScriptedLink>(peer));
        std::vector<uint8_t> response;
        EXPECT_EQ(service.securityAccess(securityConfig(0), level, &response), 0) << "default name GenerateKeyEx";
        const uint8_t keySub = uint8_t(2 * level);
        EXPECT_EQ(response, (Bytes{0x67, keySub}));
        const auto sent = peer.sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].data, (Bytes{0x02, 0x27, uint8_t(keySub - 1)}));
        EXPECT_EQ(sent[1].data[2], keySub);
    }
}

TEST(SecurityAccess, RefusalsAndFailuresTable) {
    // One row is one attempt with a fresh ECU and service. framesSent shows how far it came: 0
    // means refused before the bus was used, 1 that only the seed request went out, 2 that the key
    // was sent as well.
    struct Case {
        const char* name;
        UdsSecurityConfig security;
        uint8_t level;
        Bytes seedAnswer; // empty: the ECU's normal seed
        Bytes seed;
        int code;
        size_t framesSent;
        const char* logLine;
    };
    // The ECU knows nothing of a variant, so a key that depends on one cannot match and is refused
    // with 7F 27 35.
    UdsSecurityConfig variant = securityConfig(0, "GenerateKeyEx");
    std::strcpy(variant.canoeVariant, "V");
    // Level 65 asks with sub-function 2 * 65 - 1 = 129 = 0x81, whose top bit suppresses the
    // positive response, so the service ends up with no seed. The library is loaded only once a
    // seed has arrived, hence one frame for a missing file or symbol, but an empty path costs
    // none.
    const std::vector<Case> cases = {
        {"algoType -1", securityConfig(-1), 1, {}, {1, 2, 3, 4}, -16071, 0,
         "Failed to create dynamic security provider: Security algorithm type is not specified (UDS_ALGO_TYPE_NONE)."},
        {"empty path", securityConfig(0, "", ""), 1, {}, {1, 2, 3, 4}, -16071, 0, "Security algorithm DLL path is empty."},
        {"CustomU32 without name", securityConfig(1), 1, {}, {1, 2, 3, 4}, -16071, 0,
         "Function name for CustomU32 algorithm must be specified."},
        {"level 65 is suppressed", securityConfig(0), 65, {}, {1, 2, 3, 4}, -16370, 1,
         "SecLvl 65: Invalid seed response received."},
        {"7F 27 37", securityConfig(0), 1, {0x7F, 0x27, 0x37}, {}, -15866, 1, "SecLvl 1: Failed to get seed. Error: -15866"},
        {"67 01 without seed", securityConfig(0), 1, {0x67, 0x01}, {}, -16370, 1, "Invalid seed response received."},
        {"function returns 3", securityConfig(0, "GenerateKeyExFails"), 1, {}, {1, 2}, -16369, 1,
         "Algorithm function 'GenerateKeyExFails' returned an error code: 3."},
        {"key length 300", securityConfig(0, "GenerateKeyExOversized"), 1, {}, {1, 2}, -16369, 1,
         "returned a key size (300) that exceeds the internal buffer (256)."},
        {"key length 0 sends 27 02 alone: refused", securityConfig(0, "GenerateKeyExEmpty"), 1, {}, {1, 2}, -15866, 2,
         "Security Access sequence failed on sending key. Error: -15866"},
        {"variant byte makes a wrong key", variant, 1, {}, {1, 2}, -15866, 2, "sequence failed on sending key"},
        {"missing symbol", securityConfig(0, "NoSuchFunction"), 1, {}, {1, 2}, -16368, 1,
         "Could not find function 'NoSuchFunction' in DLL"},
        {"missing file", securityConfig(0, "", "/nonexistent/libkey.so"), 1, {}, {1, 2}, -16367, 1,
         // the loader's text (dlerror), not a meaningless number
         "System error while loading DLL '/nonexistent/libkey.so': /nonexistent/libkey.so: cannot open shared "
         "object file"},
        {"CustomU32 2-byte seed", securityConfig(1, "CustomU32"), 1, {}, {1, 2}, -16370, 1,
         "CustomU32 algorithm expects a 4-byte seed, but received 2 bytes."},
        {"unknown algoType", securityConfig(7), 1, {}, {1, 2}, -16071, 1, "Unknown algorithm type configured: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HxTest::LogCapture log;
        auto ecu = std::make_shared<SecurityEcu>();
        ecu->seeds[1] = c.seed;
        ecu->seedAnswerOverride = c.seedAnswer;
        ScriptedPeer peer([ecu](const SentFrame& f, ScriptedPeer& p) { (*ecu)(f, p); });
        Service service(config(), std::make_unique<ScriptedLink>(peer));
        std::vector<uint8_t> response{0xEE};
        EXPECT_EQ(service.securityAccess(c.security, c.level, &response), c.code);
        EXPECT_EQ(peer.sent().size(), c.framesSent);
        EXPECT_TRUE(log.contains(c.logLine, 3)) << c.logLine;
        // This picks the row whose seed request is refused: the caller must get the ECU's negative
        // response itself, in place of the 0xEE put there before.
        if (c.code == -15866 && c.framesSent == 1)
            EXPECT_EQ(response, c.seedAnswer);
    }

    // The loader's reason also reaches the caller, for its window.
    auto ecu = std::make_shared<SecurityEcu>();
    ecu->seeds[1] = {1, 2};
    ScriptedPeer peer([ecu](const SentFrame& f, ScriptedPeer& p) { (*ecu)(f, p); });
    Service service(config(), std::make_unique<ScriptedLink>(peer));
    std::vector<uint8_t> response;
    std::string reason;
    EXPECT_EQ(service.securityAccess(securityConfig(0, "", "/nonexistent/libkey.so"), 1, &response, &reason), -16367);
    // The caller gets the loader's bare text, without the words the log line puts before it.
    EXPECT_EQ(reason, "/nonexistent/libkey.so: cannot open shared object file: No such file or directory");
}

TEST(SecurityAccess, CustomU32ByteOrders) {
    // Library: key = rotl8(seed) ^ 0x12345678. Seed bytes 01 02 03 04.
    struct Case { int seedOrder, keyOrder; Bytes key; };
    // Seed 0x01020304 rotates to 0x02030401 and becomes 0x10375279 after the XOR. Big-endian
    // output is 10 37 52 79, little-endian 79 52 37 10.
    auto keyBytes = [](uint32_t seed, bool bigEndian) {
        const uint32_t key = ((seed << 8) | (seed >> 24)) ^ 0x12345678u;
        Bytes out(4);
        for (int i = 0; i < 4; ++i)
            out[size_t(i)] = uint8_t(key >> (bigEndian ? 24 - 8 * i : 8 * i));
        return out;
    };
    // Order 0 is big-endian and 1 little-endian, for seed and key separately. With seedOrder 1 the
    // bytes 01 02 03 04 are read as 0x04030201, which gives key 0x1136577C.
    const std::vector<Case> cases = {{0, 0, keyBytes(0x01020304, true)},
                                     {1, 0, keyBytes(0x04030201, true)},
                                     {0, 1, keyBytes(0x01020304, false)},
                                     {1, 1, keyBytes(0x04030201, false)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seedOrder) + std::to_string(c.keyOrder));
        UdsSecurityConfig security = securityConfig(1, "CustomU32");
        security.seedOrder = c.seedOrder;
        security.keyOrder = c.keyOrder;
        SecurityProvider provider(security);
        Bytes key;
        ASSERT_EQ(provider.computeKey(1, {1, 2, 3, 4}, key), 0);
        EXPECT_EQ(key, c.key);
    }
}
