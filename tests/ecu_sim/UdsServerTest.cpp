/*
 * Drives a simulated diagnostic ECU at several depths. Key calculation and request handling are
 * called directly, with time under the test's control. JSON scripts are then parsed into ECU
 * settings, and a script from the source tree is turned into nodes on a captured bus, where
 * requests and answers travel as padded CAN frames. The last test checks the bus log, its text
 * form and the pcap file written from it. Several tests carry state from one request or frame to
 * the next, so their steps only hold in the order given.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "BusLog.h"
#include "EcuScript.h"
#include "EcuTestBus.h"
#include "HxTestSupport.h"
#include "UdsServer.h"

using namespace EcuSim;
using Bytes = std::vector<uint8_t>;

namespace {

// Time that moves only when a test calls advance(), so time limits are checked without sleeping.
// The start lies an hour past the clock's epoch, which puts a default-constructed time point well
// in the past.
struct ManualClock {
    UdsServer::Clock::time_point now = UdsServer::Clock::time_point() + std::chrono::hours(1);
    std::function<UdsServer::Clock::time_point()> function() {
        // The returned function captures this object's address, so the clock must outlive the
        // server that calls it and must not be moved meanwhile.
        return [this] { return now; };
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

// The limits are short and the steps of SessionsSecurityAndData are tuned to them: 100 ms of
// silence ends a session, two wrong keys lock security access for 50 ms. A change here needs the
// matching change in that table's waits and answers.
UdsServerConfig serverConfig() {
    UdsServerConfig c;
    c.s3Ms = 100;
    c.lockoutMs = 50;
    c.maxAttempts = 2;
    c.dids[0xF190] = DataIdentifier{Bytes{'W', '0', 'L'}, false, 0};
    // Writable, but only once security access is unlocked; the 0xF190 entry above is read-only, so
    // the two cover both refusals of a write.
    c.dids[0x0101] = DataIdentifier{Bytes{0x01}, true, 1};
    c.securityLevels[1] = SecurityLevel{KeyAlgorithm::GenerateKeyEx, {0x11, 0x22}, "", false, false};
    // The seed is read as little-endian while the key is expected big-endian, so a mix-up of the
    // two flags shows up as a refused key.
    c.securityLevels[3] = SecurityLevel{KeyAlgorithm::CustomU32, {0x12, 0x34, 0x56, 0x78}, "", true, false};
    // Sub-function 0x41 is 65, which gives level (65 + 1) / 2 = 33 = 0x21. The first key byte is
    // then (0xA0 ^ 0xA5) + 0x21 = 0x26, and the variant adds a closing 'V'.
    c.securityLevels[0x41] = SecurityLevel{KeyAlgorithm::GenerateKeyEx, {0xA0, 0xA1, 0xA2, 0xA3}, "V", false, false};
    return c;
}

// Keeps only the response bytes; an empty result means the server stays silent. Tests that need
// the pending count call handle() themselves.
Bytes ask(UdsServer& s, Bytes request, bool functional = false) {
    return s.handle(EcuRequest{std::move(request), functional}).response;
}

} // namespace

TEST(UdsServer, KeysOfBothAlgorithms) {
    // (seed ^ 0xA5) + level, then the variant's first character; the level
    // is the tester's number (seed sub-function 3 is level 2) unless set.
    EXPECT_EQ(expectedKey(SecurityLevel{KeyAlgorithm::GenerateKeyEx, {}, "", false, false}, 1, {0x11, 0x22}),
              (Bytes{0xB5, 0x88}));
    // Sub-function 3 counts as level 2: 0x00 ^ 0xA5 = 0xA5, plus 2 is 0xA7. Of "Var" only the 'V'
    // is appended.
    EXPECT_EQ(expectedKey(SecurityLevel{KeyAlgorithm::GenerateKeyEx, {}, "Var", false, false}, 3, {0x00}),
              (Bytes{0xA7, 'V'}));
    SecurityLevel fixed{KeyAlgorithm::GenerateKeyEx, {}, "", false, false};
    fixed.keyLevel = 7;
    // The set level replaces the one derived from sub-function 1: 0xA5 + 7 = 0xAC, where the
    // derived level would give 0xA6.
    EXPECT_EQ(expectedKey(fixed, 1, {0x00}), (Bytes{0xAC}));
    // Seed 0x12345678 rotated left by 8 = 0x34567812, XOR 0x12345678 = 0x2662 2E6A.
    const SecurityLevel big{KeyAlgorithm::CustomU32, {}, "", false, false};
    EXPECT_EQ(expectedKey(big, 1, {0x12, 0x34, 0x56, 0x78}), (Bytes{0x26, 0x62, 0x2E, 0x6A}));
    const SecurityLevel little{KeyAlgorithm::CustomU32, {}, "", true, true};
    // Little-endian seed bytes 78 56 34 12 are the same number.
    EXPECT_EQ(expectedKey(little, 1, {0x78, 0x56, 0x34, 0x12}), (Bytes{0x6A, 0x2E, 0x62, 0x26}));
    // This algorithm works on a 32-bit number, so a two-byte seed yields no key at all.
    EXPECT_TRUE(expectedKey(big, 1, {0x01, 0x02}).empty());
}

// One server lives through the whole table, so a step relies on the session, unlocked level,
// failed attempts and written data left by those before it. Inserting or moving a row can change
// later answers.
TEST(UdsServer, SessionsSecurityAndData) {
    ManualClock clock;
    UdsServer s(serverConfig(), clock.function());
    struct Step {
        const char* name;
        Bytes request;
        Bytes answer;
        // Waits are judged against serverConfig(): after the lock-out 10 ms is still inside the
        // 50, and 60 more is past it. The three waits of 90 ms stay under the 100 ms session limit
        // because a request restarts it, even one whose answer is suppressed; 101 ms then exceeds
        // it.
        int advanceMs = 0; // before the request
    } steps[] = {
        {"read VIN", {0x22, 0xF1, 0x90}, {0x62, 0xF1, 0x90, 'W', '0', 'L'}},
        {"read two", {0x22, 0xF1, 0x90, 0x01, 0x01}, {0x62, 0xF1, 0x90, 'W', '0', 'L', 0x01, 0x01, 0x01}},
        {"unknown DID", {0x22, 0xF1, 0x91}, {0x7F, 0x22, 0x31}},
        {"odd length", {0x22, 0xF1}, {0x7F, 0x22, 0x13}},
        {"seed in default session", {0x27, 0x01}, {0x7F, 0x27, 0x7F}},
        {"extended session", {0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}},
        {"unsupported session", {0x10, 0x05}, {0x7F, 0x10, 0x12}},
        {"key before seed", {0x27, 0x02, 0x00}, {0x7F, 0x27, 0x24}},
        {"write while locked", {0x2E, 0x01, 0x01, 0x07}, {0x7F, 0x2E, 0x33}},
        {"seed level 1", {0x27, 0x01}, {0x67, 0x01, 0x11, 0x22}},
        {"key level 1", {0x27, 0x02, 0xB5, 0x88}, {0x67, 0x02}},
        {"seed again: zeros", {0x27, 0x01}, {0x67, 0x01, 0x00, 0x00}},
        {"write", {0x2E, 0x01, 0x01, 0x07}, {0x6E, 0x01, 0x01}},
        {"read back", {0x22, 0x01, 0x01}, {0x62, 0x01, 0x01, 0x07}},
        {"read-only DID", {0x2E, 0xF1, 0x90, 0x00}, {0x7F, 0x2E, 0x31}},
        {"level 65 seed", {0x27, 0x41}, {0x67, 0x41, 0xA0, 0xA1, 0xA2, 0xA3}},
        {"level 65 key", {0x27, 0x42, 0x26, 0x25, 0x28, 0x27, 'V'}, {0x67, 0x42}},
        {"seed level 3", {0x27, 0x03}, {0x67, 0x03, 0x12, 0x34, 0x56, 0x78}},
        {"wrong key", {0x27, 0x04, 0, 0, 0, 0}, {0x7F, 0x27, 0x35}},
        {"seed level 3 again", {0x27, 0x03}, {0x67, 0x03, 0x12, 0x34, 0x56, 0x78}},
        {"second wrong key", {0x27, 0x04, 0, 0, 0, 0}, {0x7F, 0x27, 0x36}},
        {"locked out", {0x27, 0x03}, {0x7F, 0x27, 0x37}, 10},
        {"lock-out over", {0x27, 0x03}, {0x67, 0x03, 0x12, 0x34, 0x56, 0x78}, 60},
        // Little-endian seed 0x78563412 -> rotl 8 = 0x56341278 ^ 0x12345678 = 0x44004400.
        {"key level 3", {0x27, 0x04, 0x44, 0x00, 0x44, 0x00}, {0x67, 0x04}},
        {"tester present", {0x3E, 0x00}, {0x7E, 0x00}, 90},
        {"suppressed tester present", {0x3E, 0x80}, {}, 90},
        {"still extended", {0x22, 0x01, 0x01}, {0x62, 0x01, 0x01, 0x07}, 90},
        {"S3 elapsed: default session, locked", {0x2E, 0x01, 0x01, 0x08}, {0x7F, 0x2E, 0x33}, 101},
        {"unknown service", {0x85, 0x01}, {0x7F, 0x85, 0x11}},
        {"reset", {0x11, 0x01}, {0x51, 0x01}},
    };
    for (const Step& step : steps) {
        clock.advance(step.advanceMs);
        EXPECT_EQ(ask(s, step.request), step.answer) << step.name;
    }
    EXPECT_EQ(s.session(), 0x01);
    // The same kind of request sent physically gets 7F 22 31, as the "unknown DID" step shows.
    EXPECT_TRUE(ask(s, {0x22, 0xF1, 0x99}, true).empty()) << "no out-of-range answer to a functional request";
    // 0x81 is session 1 with bit 7 set, the bit that asks for no positive answer. In 0x85 below
    // the same bit is set on unsupported session 5, and the refusal is still sent.
    EXPECT_TRUE(ask(s, {0x10, 0x81}).empty()) << "suppressed positive answer";
    EXPECT_EQ(ask(s, {0x10, 0x85}), (Bytes{0x7F, 0x10, 0x12})) << "negative answers are never suppressed";
}

TEST(UdsServer, ScriptedRules) {
    UdsServerConfig c = serverConfig();
    // The rule sets no response of its own, so the server's normal answer is kept and only the
    // pending count is added. With a count of 1 it is used up by the first match.
    ScriptRule pending;
    pending.request = {0x22, 0xF1, 0x90};
    pending.count = 1;
    pending.answer.pendingCount = 4;
    c.rules.push_back(pending);
    ScriptRule silent;
    // One byte is enough to match the longer request 31 01 02 02 below: a rule's request is
    // compared as a prefix.
    silent.request = {0x31};
    silent.noResponse = true;
    c.rules.push_back(silent);
    UdsServer s(c);
    const Answer first = s.handle(EcuRequest{{0x22, 0xF1, 0x90}, false});
    EXPECT_EQ(first.pendingCount, 4);
    EXPECT_EQ(first.response, (Bytes{0x62, 0xF1, 0x90, 'W', '0', 'L'})) << "the built-in answer, shaped by the rule";
    EXPECT_EQ(s.handle(EcuRequest{{0x22, 0xF1, 0x90}, false}).pendingCount, 0) << "the rule was for one request";
    EXPECT_TRUE(ask(s, {0x31, 0x01, 0x02, 0x02}).empty());
}

TEST(EcuScript, ReadsAScriptAndNamesTheWrongKey) {
    // Mixes the accepted spellings on purpose: plain numbers, "0x" strings, an identifier key
    // without the prefix ("0101" is still 0x0101) and hex data with or without spaces.
    const std::string good = R"({
      "device": 1, "channel": 1,
      "bus": {"fd": true, "txDl": 64, "padding": false, "padByte": "0xAA"},
      "ecus": [{"name": "engine", "requestId": "0x7E0", "responseId": "0x7E8", "functionalIds": ["0x7DF"],
                "flowControl": {"blockSize": 2, "stMin": "0xF3", "waitFrames": 2, "maxReceiveLength": 4095},
                "timing": {"nBsMs": 50, "s3Ms": 200},
                "dids": {"0xF190": {"ascii": "WVWZZZ1JZXW000001"}, "0101": {"data": "01 02", "writable": true}},
                "security": {"levels": {"1": {"seed": "11223344"}, "0x41": {"algorithm": "CustomU32",
                                                                        "seedOrder": "little"}}},
                "rules": [{"request": "22 F1 A0", "response": "62 F1 A0", "fillTo": 1000, "pending": 2},
                          {"request": "22 F1 A1", "nrc": "0x31"}]},
               {"name": "body", "requestId": "0x18DA40F1", "responseId": "0x18DAF140"}]})";
    EcuScript script;
    std::string error;
    ASSERT_TRUE(parseEcuScript(good, script, &error)) << error;
    EXPECT_EQ(script.device, 1);
    ASSERT_EQ(script.ecus.size(), 2u);
    const EcuSpec& engine = script.ecus[0];
    EXPECT_TRUE(engine.transport.fd);
    EXPECT_EQ(engine.transport.padByte, 0xAA);
    EXPECT_EQ(engine.transport.functionalIds, (std::vector<uint32_t>{0x7DF}));
    EXPECT_EQ(engine.transport.stMin, 0xF3);
    EXPECT_EQ(engine.transport.nBsMs, 50);
    EXPECT_EQ(engine.server.s3Ms, 200);
    EXPECT_EQ(engine.server.dids.at(0xF190).data.size(), 17u);
    EXPECT_EQ(engine.server.dids.at(0x0101).data, (Bytes{1, 2}));
    EXPECT_EQ(engine.server.securityLevels.at(0x41).algorithm, KeyAlgorithm::CustomU32);
    EXPECT_EQ(engine.server.rules[0].answer.response.size(), 1000u);
    // Filler bytes follow their position, cut to eight bits: index 999 holds 999 - 3 * 256 = 231.
    // A lost or swapped piece of a long answer is therefore visible.
    EXPECT_EQ(engine.server.rules[0].answer.response[999], uint8_t(999));
    // A rule with only an error code becomes a full negative answer: 0x7F, the service byte of the
    // rule's request, then the code.
    EXPECT_EQ(engine.server.rules[1].answer.response, (Bytes{0x7F, 0x22, 0x31}));
    // The script doesn't ask for 29-bit identifiers; they follow from an ID above 0x7FF.
    EXPECT_TRUE(script.ecus[1].transport.extendedIds);
    EXPECT_EQ(buildEcuNodes(script).size(), 2u);

    // The expected text is only a part of the message, chiefly the path to the wrong key, so the
    // wording after it may be longer.
    struct Bad {
        const char* json;
        const char* error;
    } bad[] = {
        {"[]", "not a JSON object"},
        {R"({"ecus": []})", "ecus: an array of at least one ECU"},
        {R"({"ecus": [{"requestId": "0xZZ"}]})", "ecus[0].requestId: not a hexadecimal number"},
        {R"({"ecus": [{"requestId": 1.5}]})", "ecus[0].requestId: not a whole number"},
        {R"({"bus": {"fd": true, "txDl": 13}, "ecus": [{}]})", "bus.txDl: not a CAN FD data length"},
        {R"({"bus": {"txDl": 64}, "ecus": [{}]})", "bus.txDl: classic CAN frames carry 8 bytes"},
        {R"({"ecus": [{"dids": {"0xF190": {"data": "0G"}}}]})", "ecus[0].dids.0xF190.data: not hexadecimal"},
        {R"({"ecus": [{"security": {"levels": {"2": {}}}}]})", "ecus[0].security.levels.2: a level is an odd"},
        {R"({"ecus": [{"rules": [{"request": "22", "fillTo": 99999999}]}]})", "ecus[0].rules[0].fillTo"},
        {R"({"ecus": [{"flowControl": {"overflow": 1}}]})", "ecus[0].flowControl.overflow: not true or false"},
        {R"({"ecus": [{"obd": [1]}]})", "ecus[0].obd: not an object"},
        {R"({"ecus": [{"obd": {"vin": "WHX1"}}]})", "ecus[0].obd.vin: a VIN has 17 characters"},
        {R"({"ecus": [{"obd": {"pids": {"0x0C": "1G"}}}]})", "ecus[0].obd.pids.0x0C: not hexadecimal"},
        {R"({"ecus": [{"obd": {"pids": {"0x100": "01"}}}]})", "ecus[0].obd.pids.0x100: not a hexadecimal number"},
        {R"({"ecus": [{"obd": {"dtcs": "0301"}}]})", "ecus[0].obd.dtcs: not an array"},
    };
    for (const Bad& b : bad) {
        EcuScript s;
        std::string e;
        EXPECT_FALSE(parseEcuScript(b.json, s, &e)) << b.json;
        EXPECT_NE(e.find(b.error), std::string::npos) << b.json << " -> " << e;
    }
}

// The hardware-free run's ECUs, read as the simulator reads them: the engine
// answers OBD-II requests on 0x7DF beside its UDS services; the gearbox,
// which has no OBD-II data, stays silent to them as J1979 asks.
TEST(EcuScript, TheDemoEngineAnswersObdBesideUds) {
    EcuScript script;
    std::string error;
    ASSERT_TRUE(loadEcuScript(HX_SOURCE_DIR "/tools/ecu-sim/demo-ecus.json", script, &error)) << error;
    EcuSimTest::CapturedBus bus;
    for (auto& node : buildEcuNodes(script))
        bus.bus.addNode(node);
    // Requests are filled with 0x55 while the ECUs fill with 0xCC, so the two kinds of padding
    // can't be confused in the captured bytes.
    const auto padded = [](Bytes b) {
        b.resize(8, 0x55);
        return b;
    };
    // The index counts the captured answers since the start of the test, so an unexpected extra
    // frame shifts all later checks. On a timeout the result is empty, because ASSERT macros can't
    // be used in a lambda that returns a value; callers check the size before indexing.
    const auto frameOn = [&](size_t index, uint32_t id) {
        EXPECT_TRUE(bus.waitFrames(index + 1)) << "frame " << index;
        const auto frames = bus.frames();
        if (frames.size() <= index)
            return Bytes{};
        EXPECT_EQ(frames[index].id, id) << "frame " << index;
        return frames[index].data;
    };

    bus.tester(0x7DF, padded({0x02, 0x01, 0x0C}));
    // Engine speed comes in quarter turns per minute: 0x0FA0 = 4000, and 4000 / 4 = 1000.
    EXPECT_EQ(frameOn(0, 0x7E8), (Bytes{0x04, 0x41, 0x0C, 0x0F, 0xA0, 0xCC, 0xCC, 0xCC})) << "1000 rpm";
    bus.tester(0x7DF, padded({0x01, 0x03}));
    EXPECT_EQ(frameOn(1, 0x7E8), (Bytes{0x06, 0x43, 0x02, 0x03, 0x01, 0x04, 0x20, 0xCC})) << "P0301, P0420";

    // The 20-byte VIN answer: a First Frame, then the rest after our Flow Control.
    bus.tester(0x7DF, padded({0x02, 0x09, 0x02}));
    const Bytes first = frameOn(2, 0x7E8);
    ASSERT_EQ(first.size(), 8u);
    // The top digit 1 marks a First Frame and 0x014 is the length: 20 bytes, made of three leading
    // bytes and 17 VIN characters.
    EXPECT_EQ(first[0] << 8 | first[1], 0x1014);
    // Flow Control goes to the engine's own request ID, not the functional one. Block size 0 and
    // separation time 0 let the rest come without another Flow Control.
    bus.tester(0x7E0, padded({0x30, 0x00, 0x00}));
    Bytes vin(first.begin() + 2, first.end());
    // Six bytes came in the First Frame and two more frames bring seven each: 6 + 7 + 7 = 20. No
    // padding is left over, so the VIN can be compared up to the end.
    for (size_t i = 3; i < 5; ++i) {
        const Bytes cf = frameOn(i, 0x7E8);
        ASSERT_EQ(cf.size(), 8u);
        // Skips the first byte, which carries the frame type and sequence number.
        vin.insert(vin.end(), cf.begin() + 1, cf.end());
    }
    EXPECT_EQ(Bytes(vin.begin(), vin.begin() + 3), (Bytes{0x49, 0x02, 0x01}));
    EXPECT_EQ(std::string(vin.begin() + 3, vin.end()), "WHXDEMO0000000001");

    // UDS still reaches both ECUs; nothing else answered on the way.
    bus.tester(0x7DF, padded({0x02, 0x3E, 0x00}));
    EXPECT_TRUE(bus.waitFrames(7));
    std::set<uint32_t> testerPresentFrom;
    // The first five frames belong to the OBD-II answers. A set is used because the two ECUs may
    // answer in either order.
    for (size_t i = 5; i < bus.frames().size(); ++i)
        testerPresentFrom.insert(bus.frames()[i].id);
    EXPECT_EQ(testerPresentFrom, (std::set<uint32_t>{0x7E8, 0x7E9}));
    EXPECT_EQ(bus.count(), 7u);
}

TEST(BusLogPcap, SocketCanRecordsClassicAndFd) {
    // Room for three frames; the fourth add() below pushes out the first one. What counts as
    // oldest is the order of adding, as the later frames carry smaller times.
    BusLog log(3);
    log.add(1500000, true, BusFrame{0x7E0, 0, {0x02, 0x10, 0x03}});
    log.add(1500250, false, BusFrame{0x18DAF110, kFlagExtended | kFlagFd | kFlagBitRateSwitch, Bytes(12, 0x55)});
    EXPECT_EQ(log.text(), "1.500000 Tx 7E0 02 10 03\n1.500250 Rx 18DAF110 FD 55 55 55 55 55 55 55 55 55 55 55 55\n");
    log.add(2, false, BusFrame{1, 0, {}});
    log.add(3, false, BusFrame{2, 0, {}});
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.dropped(), 1u);
    EXPECT_EQ(log.frames().front().micros, 1500250u) << "the oldest went first";

    const Bytes classic = socketCanRecord(BusFrame{0x7E0, 0, {0x02, 0x10, 0x03}});
    // A record is the ID in big-endian order, the length, three more bytes and a data area filled
    // with zeros to 8 bytes, 16 in all. For FD the area is 64 bytes, hence 72.
    EXPECT_EQ(classic, (Bytes{0, 0, 0x07, 0xE0, 3, 0, 0, 0, 0x02, 0x10, 0x03, 0, 0, 0, 0, 0}));
    const Bytes fd = socketCanRecord(BusFrame{0x18DAF110, kFlagExtended | kFlagFd | kFlagBitRateSwitch, Bytes(12, 1)});
    ASSERT_EQ(fd.size(), 72u);
    // The first byte is 0x98 rather than 0x18 because the top bit marks an extended ID. 0x05 joins
    // the bit rate switch flag (0x01) and the FD flag (0x04).
    EXPECT_EQ((Bytes{fd.begin(), fd.begin() + 8}), (Bytes{0x98, 0xDA, 0xF1, 0x10, 12, 0x05, 0, 0}));

    const std::string path = (HxTest::workDir() + "/capture.pcap").toStdString();
    ASSERT_TRUE(writePcap(path, log.frames()));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A 24-byte file header, then a 16-byte header before each record: one FD record of 72 bytes
    // and the two empty classic ones, which still take 16 each. That makes 176 bytes.
    ASSERT_EQ(file.size(), 24u + (16 + 72) + 2 * (16 + 16));
    // The pcap magic number 0xA1B2C3D4 in little-endian order; the link type at offset 20 is
    // stored the same way, so its low byte comes first.
    EXPECT_EQ((Bytes{file.begin(), file.begin() + 4}), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(file[20], 227) << "LINKTYPE_CAN_SOCKETCAN";
    std::string error;
    EXPECT_FALSE(writePcap("/nonexistent-folder/x.pcap", {}, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
