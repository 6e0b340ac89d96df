/*
 * Answers UDS requests from a configuration and a small state machine of session, unlocked level
 * and awaited key. Each request first passes the idle check, is logged, and then goes to the first
 * matching scripted rule or to the built-in services. The services return a plain answer, and
 * builtIn() decides afterwards whether it is sent or kept silent, so state changes happen even
 * when the answer is suppressed. The class takes no lock of its own.
 */
#include "UdsServer.h"

#include <algorithm>
#include <iterator>

namespace EcuSim {

namespace {

constexpr uint8_t kServiceNotSupported = 0x11;
constexpr uint8_t kSubFunctionNotSupported = 0x12;
constexpr uint8_t kIncorrectLength = 0x13;
constexpr uint8_t kRequestSequenceError = 0x24;
constexpr uint8_t kRequestOutOfRange = 0x31;
constexpr uint8_t kSecurityAccessDenied = 0x33;
constexpr uint8_t kInvalidKey = 0x35;
constexpr uint8_t kExceededAttempts = 0x36;
constexpr uint8_t kDelayNotExpired = 0x37;
constexpr uint8_t kSubFunctionNotInSession = 0x7E;
constexpr uint8_t kServiceNotInSession = 0x7F;

// Tells whether byte 1 is a sub-function whose top bit may suppress the answer. Other services
// carry data there: in 22 F1 90 the byte F1 has its top bit set, yet the read must be answered.
bool hasSubFunction(uint8_t sid) {
    switch (sid) {
    case 0x10: case 0x11: case 0x27: case 0x28: case 0x3E: case 0x85: case 0x31: return true;
    default: return false;
    }
}

// Reads four bytes without a size check, so the caller must ensure them. 11 22 33 44 becomes
// 0x11223344, or 0x44332211 when little is set.
uint32_t toNumber(const std::vector<uint8_t>& b, bool little) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t(b[i]) << (little ? 8 * i : 8 * (3 - i));
    return v;
}

} // namespace

std::vector<uint8_t> expectedKey(const SecurityLevel& security, uint8_t seedSubFunction,
                                 const std::vector<uint8_t>& seed) {
    // A configured level of 0 or more wins; otherwise it follows from the seed sub-function, so
    // 0x05 gives (5 + 1) / 2 = 3.
    const int level = security.keyLevel >= 0 ? security.keyLevel : (seedSubFunction + 1) / 2;
    std::vector<uint8_t> key;
    if (security.algorithm == KeyAlgorithm::CustomU32) {
        if (seed.size() != 4)
            return key;
        const uint32_t s = toNumber(seed, security.seedLittleEndian);
        // Seed 0x11223344 rotates to 0x22334411, and the XOR gives 0x30071269, sent as 30 07 12 69
        // unless the key is little endian.
        const uint32_t k = ((s << 8) | (s >> 24)) ^ 0x12345678u;
        for (size_t i = 0; i < 4; ++i)
            key.push_back(uint8_t(k >> (security.keyLittleEndian ? 8 * i : 8 * (3 - i))));
        return key;
    }
    for (uint8_t b : seed)
        key.push_back(uint8_t((b ^ 0xA5) + level));
    if (!security.variant.empty())
        key.push_back(uint8_t(security.variant[0]));
    return key;
}

// m_lastRequest calls the member m_now, as the parameter has been moved from by then. This relies
// on m_now being declared before m_lastRequest.
UdsServer::UdsServer(UdsServerConfig config, std::function<Clock::time_point()> now)
    : m_config(std::move(config)), m_now(std::move(now)), m_lastRequest(m_now()) {}

// There is no timer: the fall-back to session 0x01 takes effect when the next request arrives, and
// until then session() still reports the old one. Every request restarts the idle time, also one
// that a rule answers.
void UdsServer::fallBackIfIdle() {
    const auto now = m_now();
    if (m_session != 0x01 && now - m_lastRequest > std::chrono::milliseconds(m_config.s3Ms)) {
        m_session = 0x01;
        m_unlocked = 0;
        m_seedLevel.reset();
    }
    m_lastRequest = now;
}

Answer UdsServer::handle(const EcuRequest& request) {
    fallBackIfIdle();
    m_requests.push_back(request.data);
    for (ScriptRule& rule : m_config.rules) {
        // A count of 0 is a used-up rule, which lets later rules or the built-in answer take over.
        // Negative counts are not decremented and so never run out.
        if (rule.count == 0)
            continue;
        const auto& r = rule.request;
        const bool match = rule.exact ? request.data == r
                                      : request.data.size() >= r.size() &&
                                            std::equal(r.begin(), r.end(), request.data.begin());
        if (!match)
            continue;
        if (rule.count > 0)
            --rule.count;
        // Works on a copy, so a built-in response filled in below does not stick to the rule for
        // its next use.
        Answer a = rule.answer;
        // The built-in service is not run here, so a silenced request changes no session, security
        // or data state. The same holds for a rule with a fixed response.
        if (rule.noResponse) {
            a.response.clear();
            return a;
        }
        // A suppressed request answered "pending" still gets its final
        // positive answer (ISO 14229-1).
        if (a.response.empty())
            a.response = builtIn(request, a.pendingCount == 0).response;
        return a;
    }
    return builtIn(request);
}

Answer UdsServer::builtIn(const EcuRequest& request, bool honourSuppression) {
    const std::vector<uint8_t>& r = request.data;
    if (r.empty())
        return Answer::none();
    const uint8_t sid = r[0];
    Answer a;
    switch (sid) {
    case 0x10: a = sessionControl(r); break;
    case 0x11:
        a = r.size() == 2 ? Answer::positive({0x51, uint8_t(r[1] & 0x7F)}) : Answer::negative(sid, kIncorrectLength);
        // Resetting returns to session 0x01 and locks the ECU. With 11 81 this happens too,
        // although the answer is suppressed further down.
        if (r.size() == 2) {
            m_session = 0x01;
            m_unlocked = 0;
        }
        break;
    case 0x22: a = readData(r); break;
    case 0x2E: a = writeData(r); break;
    case 0x27: a = securityAccess(r); break;
    case 0x3E:
        if (r.size() != 2)
            a = Answer::negative(sid, kIncorrectLength);
        else if ((r[1] & 0x7F) != 0)
            a = Answer::negative(sid, kSubFunctionNotSupported);
        else
            a = Answer::positive({0x7E, uint8_t(r[1] & 0x7F)});
        break;
    default: a = Answer::negative(sid, kServiceNotSupported); break;
    }
    // A negative answer is recognised by its shape, 7F, service, code. Suppression skips it, so
    // errors are still reported to a tester that asked for silence.
    const bool negative = a.response.size() == 3 && a.response[0] == 0x7F;
    // "Suppress positive response": the sub-function's top bit.
    if (honourSuppression && !negative && hasSubFunction(sid) && r.size() >= 2 && (r[1] & 0x80))
        return Answer::none();
    // Functional requests get no "not supported" / "out of range" answers.
    if (negative && request.functional) {
        const uint8_t nrc = a.response[2];
        if (nrc == kServiceNotSupported || nrc == kSubFunctionNotSupported || nrc == kRequestOutOfRange ||
            nrc == kSubFunctionNotInSession || nrc == kServiceNotInSession)
            return Answer::none();
    }
    return a;
}

Answer UdsServer::sessionControl(const std::vector<uint8_t>& r) {
    if (r.size() != 2)
        return Answer::negative(0x10, kIncorrectLength);
    const uint8_t session = r[1] & 0x7F;
    if (std::find(m_config.sessions.begin(), m_config.sessions.end(), session) == m_config.sessions.end())
        return Answer::negative(0x10, kSubFunctionNotSupported);
    // A session change locks the ECU again.
    m_session = session;
    m_unlocked = 0;
    m_seedLevel.reset();
    // The longer time is sent in units of 10 ms. With the defaults, session 3 answers 50 03 00 32
    // 01 F4: 50 ms, then 5000 / 10 = 500.
    const uint16_t p2Star = uint16_t(m_config.p2StarMs / 10);
    return Answer::positive({0x50, session, uint8_t(m_config.p2Ms >> 8), uint8_t(m_config.p2Ms), uint8_t(p2Star >> 8),
                             uint8_t(p2Star)});
}

Answer UdsServer::readData(const std::vector<uint8_t>& r) {
    // One or more two-byte identifiers must follow the service byte, so valid lengths are 3, 5, 7
    // and so on.
    if (r.size() < 3 || (r.size() - 1) % 2 != 0)
        return Answer::negative(0x22, kIncorrectLength);
    std::vector<uint8_t> response{0x62};
    for (size_t i = 1; i + 1 < r.size(); i += 2) {
        const uint16_t did = uint16_t((r[i] << 8) | r[i + 1]);
        auto it = m_config.dids.find(did);
        // A single unknown identifier refuses the whole request, and the data gathered so far is
        // dropped.
        if (it == m_config.dids.end())
            return Answer::negative(0x22, kRequestOutOfRange);
        response.push_back(r[i]);
        response.push_back(r[i + 1]);
        response.insert(response.end(), it->second.data.begin(), it->second.data.end());
    }
    return Answer::positive(std::move(response));
}

Answer UdsServer::writeData(const std::vector<uint8_t>& r) {
    if (r.size() < 4)
        return Answer::negative(0x2E, kIncorrectLength);
    const uint16_t did = uint16_t((r[1] << 8) | r[2]);
    auto it = m_config.dids.find(did);
    if (it == m_config.dids.end() || !it->second.writable)
        return Answer::negative(0x2E, kRequestOutOfRange);
    // The level must match exactly: a higher unlocked level does not open a lower one.
    if (it->second.writeLevel != 0 && m_unlocked != it->second.writeLevel)
        return Answer::negative(0x2E, kSecurityAccessDenied);
    // The new data may differ in length from the old; later reads return it as written.
    it->second.data.assign(r.begin() + 3, r.end());
    return Answer::positive({0x6E, r[1], r[2]});
}

Answer UdsServer::securityAccess(const std::vector<uint8_t>& r) {
    if (r.size() < 2)
        return Answer::negative(0x27, kIncorrectLength);
    const uint8_t sub = r[1] & 0x7F;
    const bool requestSeed = sub % 2 == 1;
    // Key sub-functions are mapped to the odd seed number before them, so 0x06 looks up level 5.
    // Sub-function 0 would wrap to 0xFF, hence the separate test for it below.
    const uint8_t level = requestSeed ? sub : uint8_t(sub - 1);
    auto it = m_config.securityLevels.find(level);
    if (sub == 0 || it == m_config.securityLevels.end())
        return Answer::negative(0x27, kSubFunctionNotSupported);
    if (m_session == 0x01)
        return Answer::negative(0x27, kServiceNotInSession);
    if (requestSeed) {
        if (r.size() != 2)
            return Answer::negative(0x27, kIncorrectLength);
        // The lock-out is checked for seed requests only and covers all levels.
        if (m_now() < m_lockedUntil)
            return Answer::negative(0x27, kDelayNotExpired);
        static const uint8_t kDefaultSeed[] = {0x11, 0x22, 0x33, 0x44};
        const std::vector<uint8_t> seed = it->second.seed.empty()
                                              ? std::vector<uint8_t>(std::begin(kDefaultSeed), std::end(kDefaultSeed))
                                              : it->second.seed;
        std::vector<uint8_t> response{0x67, sub};
        if (m_unlocked == level) {
            // Already unlocked: a seed of zeros.
            response.insert(response.end(), seed.size(), 0x00);
            return Answer::positive(std::move(response));
        }
        m_seed = seed;
        m_seedLevel = level;
        response.insert(response.end(), m_seed.begin(), m_seed.end());
        return Answer::positive(std::move(response));
    }
    // A key counts only after a seed for the same level.
    if (!m_seedLevel || *m_seedLevel != level)
        return Answer::negative(0x27, kRequestSequenceError);
    const std::vector<uint8_t> key(r.begin() + 2, r.end());
    // The seed is used up by a right or wrong key alike, so each further attempt needs a new seed
    // request.
    m_seedLevel.reset();
    if (key != expectedKey(it->second, level, m_seed)) {
        // Wrong keys add up across levels. With maxAttempts 3, two get 0x35, and the third gets
        // 0x36, starts the delay and sets the count back to 0.
        if (++m_failedAttempts >= m_config.maxAttempts) {
            m_failedAttempts = 0;
            m_lockedUntil = m_now() + std::chrono::milliseconds(m_config.lockoutMs);
            return Answer::negative(0x27, kExceededAttempts);
        }
        return Answer::negative(0x27, kInvalidKey);
    }
    m_failedAttempts = 0;
    m_unlocked = level;
    return Answer::positive({0x67, sub});
}

} // namespace EcuSim
