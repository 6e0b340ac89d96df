#pragma once
// A scriptable UDS server (ISO 14229-1) for one simulated ECU: sessions
// with the S3 fall-back, DIDs to read and write, security access per level
// with attempt counting and a lock-out delay, ECU reset, TesterPresent, and
// scripted rules that override any of it (fixed answers, response-pending
// series, late, stale, missing and damaged answers).
//
// Its `handle` is an EcuNode request handler; it runs on the bus thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EcuNode.h"

namespace EcuSim {

enum class KeyAlgorithm {
    // key[i] = (seed[i] XOR 0xA5) + key level, then the variant's first
    // character when the variant is not empty.
    GenerateKeyEx,
    // The 4 seed bytes as a 32-bit number (seedOrder), rotated left by 8
    // and XOR 0x12345678, as 4 key bytes (keyOrder).
    CustomU32,
};

struct SecurityLevel {
    KeyAlgorithm algorithm = KeyAlgorithm::GenerateKeyEx;
    std::vector<uint8_t> seed; // empty: 11 22 33 44
    std::string variant;
    bool seedLittleEndian = false;
    bool keyLittleEndian = false;
    // The level handed to the key algorithm; -1: the tester's level number,
    // (seed sub-function + 1) / 2 (sub-functions 01/02 are level 1, 05/06
    // level 3).
    int keyLevel = -1;
};

struct DataIdentifier {
    std::vector<uint8_t> data;
    bool writable = false;
    uint8_t writeLevel = 0; // security level (odd seed sub-function) needed to write; 0 none
};

// One scripted answer. `request` is matched as a prefix (or exactly).
struct ScriptRule {
    std::vector<uint8_t> request;
    bool exact = false;
    int count = -1; // how many requests it answers; -1 all
    Answer answer;  // an empty response with `noResponse` false: the built-in answer, shaped by the rest
    bool noResponse = false;
};

struct UdsServerConfig {
    std::vector<uint8_t> sessions{0x01, 0x02, 0x03};
    int s3Ms = 5000;
    uint16_t p2Ms = 50;
    uint16_t p2StarMs = 5000;
    std::map<uint16_t, DataIdentifier> dids;
    std::map<uint8_t, SecurityLevel> securityLevels; // by seed sub-function (1, 3, ... 0x41)
    int maxAttempts = 3;
    int lockoutMs = 1000;
    std::vector<ScriptRule> rules;
};

// The key an ECU expects for `seed` after a seed request with sub-function
// `seedSubFunction`.
std::vector<uint8_t> expectedKey(const SecurityLevel& security, uint8_t seedSubFunction,
                                 const std::vector<uint8_t>& seed);

class UdsServer {
public:
    using Clock = std::chrono::steady_clock;

    explicit UdsServer(UdsServerConfig config, std::function<Clock::time_point()> now = Clock::now);

    Answer handle(const EcuRequest& request);

    uint8_t session() const { return m_session; }
    uint8_t unlockedLevel() const { return m_unlocked; }
    // Requests seen, in order (for tests).
    const std::vector<std::vector<uint8_t>>& requests() const { return m_requests; }
    const std::map<uint16_t, DataIdentifier>& dids() const { return m_config.dids; }

private:
    Answer builtIn(const EcuRequest& request, bool honourSuppression = true);
    Answer sessionControl(const std::vector<uint8_t>& r);
    Answer readData(const std::vector<uint8_t>& r);
    Answer writeData(const std::vector<uint8_t>& r);
    Answer securityAccess(const std::vector<uint8_t>& r);
    void fallBackIfIdle();

    UdsServerConfig m_config;
    std::function<Clock::time_point()> m_now;
    Clock::time_point m_lastRequest;
    uint8_t m_session = 0x01;
    uint8_t m_unlocked = 0;
    std::optional<uint8_t> m_seedLevel; // seed sent, key awaited
    std::vector<uint8_t> m_seed;
    int m_failedAttempts = 0;
    Clock::time_point m_lockedUntil{};
    std::vector<std::vector<uint8_t>> m_requests;
};

} // namespace EcuSim
