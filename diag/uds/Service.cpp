/*
 * Runs diagnostic requests over one CAN link that is shared by calling threads, a functional
 * worker thread and a keep-alive thread. Physical requests run in the caller's thread; functional
 * ones pass through a queue to the worker, whose collected answers wait in a second queue for the
 * reader. m_busMutex keeps the exchanges on the link apart and also covers the remembered
 * suppressed request and the ECU's announced P2. Two further mutexes guard the pointers to the
 * current transactions, so that an abort can reach them while the bus is busy. Shutdown depends on
 * its order: abort, join the threads, then wake the receiver.
 */
#include "diag/uds/Service.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "common/log/HxLog.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/Utils.h"

namespace vci::uds {

namespace {

// Pause after a failed TesterPresent; a shorter keep-alive interval takes its place.
constexpr uint64_t kKeepAliveRetryMs = 100;
// With a retry about every 100 ms, one warning per 50 failures means roughly one every 5 seconds.
constexpr uint64_t kKeepAliveWarningEvery = 50;
// The time the request and the ECU's answer spend between the ECU and us
// (ISO 14229-2's delta P2): the ECU counts its P2 from when it has the
// request, we from when we handed it to the device.
constexpr uint64_t kNetworkDelayAllowanceMs = 50;
// Positive answer to DiagnosticSessionControl: service 0x10 plus 0x40.
constexpr uint8_t kSessionControlAnswer = 0x50;
constexpr uint8_t kEcuReset = 0x11;
constexpr uint8_t kNegativeResponse = 0x7F;

uint64_t nowMs() { return Common::Utils::getCurrentMillisecondsFast(); }

} // namespace

// The null link makes initialize build a Communicator from the configuration.
Service::Service(const UdsSessionConfig& config) : m_config(config) {
    initialize(nullptr);
    logInfo("[VCI-UDS-SVC] {}", logConfiguration(m_config));
}

// Takes over the given link. A null one is refused here, because initialize would take it as a
// request to open a Communicator of its own.
Service::Service(const UdsSessionConfig& config, std::unique_ptr<CanLink> link) : m_config(config) {
    if (!link)
        throw std::invalid_argument("[VCI-UDS-SVC] No channel link given");
    initialize(std::move(link));
    logInfo("[VCI-UDS-SVC] {}", logConfiguration(m_config));
}

Service::~Service() {
    shutdown();
}

// Validation comes first, so a bad configuration never opens a device. An exception leaves the
// constructor, and the destructor with its shutdown then does not run.
void Service::initialize(std::unique_ptr<CanLink> link) {
    if (!validateSessionConfig(m_config))
        throw std::invalid_argument("[VCI-UDS-SVC] Context validation failed");
    if (link) {
        m_link = std::move(link);
    } else {
        try {
            m_link = std::make_unique<Communicator>(m_config);
        } catch (const std::exception& e) {
            logError("[VCI-UDS-SVC] Failed to initialize Communicator: {}", e.what());
            throw;
        }
    }
    // Set last: the functional path and shutdown take this flag as the sign that m_link exists.
    m_initialized.store(true);
    logInfo("[VCI-UDS-SVC] UDS Service initialized for ReqID {:#x} / ResID {:#x} on Dev{}/Chn{}.", m_config.request_id,
            m_config.response_id, m_config.deviceIndex, m_config.channelIndex);
}

// Aborting comes before joining, because either thread may be waiting for the bus that a running
// transaction holds, and the join would last as long as that transaction.
void Service::shutdown() {
    // The exchange lets one call through, so an explicit shutdown followed by the destructor does
    // the work once.
    if (!m_initialized.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(m_transactionMutex);
        if (m_currentTransaction)
            m_currentTransaction->abort();
    }
    {
        std::lock_guard<std::mutex> lock(m_functionalTransactionMutex);
        if (m_currentFunctionalTransaction)
            m_currentFunctionalTransaction->abort();
    }
    stopKeepAlive();
    stopFunctionalThread();
    {
        // Waits until whoever still uses the link has let go of it.
        std::lock_guard<std::mutex> lock(m_busMutex);
        m_link->wakeReceiver();
    }
    logInfo("[VCI-UDS-SVC] UDS Service destroyed.");
}

// Returns a copy, so a request keeps one consistent set of values from start to end and holds no
// lock while it is on the bus.
UdsSessionConfig Service::getConfigSnapshot() const {
    std::shared_lock<std::shared_mutex> lock(m_configLock);
    return m_config;
}

// Stamps the activity time on each frame, not just once per request, so the keep-alive interval
// counts from the last frame of a long transfer.
SendFunction Service::physicalSend() {
    return [this](const _HxVciCanDataType& frame) {
        m_lastActivityMs.store(nowMs());
        return m_link->send(frame);
    };
}

// Leaves the activity time alone: functional traffic does not postpone the TesterPresent.
SendFunction Service::functionalSend() {
    return [this](const _HxVciCanDataType& frame) { return m_link->send(frame); };
}

ReceiveFunction Service::receiveFunction() {
    return [this](uint64_t timeoutMs) { return m_link->receive(timeoutMs); };
}

// Registers the transaction, waits for the bus, runs the exchange and removes the transaction
// again. The transaction gets pointers to `snapshot` and `request`, so both have to outlive it;
// the reset before the return sees to that.
Service::PhysicalResult Service::executePhysicalRequest(const std::vector<uint8_t>& request) {
    // Stamped before waiting for the bus, so a keep-alive that becomes due meanwhile sees fresh
    // activity.
    m_lastActivityMs.store(nowMs());
    const UdsSessionConfig snapshot = getConfigSnapshot();
    Transaction* transaction = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_transactionMutex);
        // Registered before the bus is taken, so abort() also reaches a request that is still
        // waiting for its turn.
        m_currentTransaction = std::make_unique<Transaction>(&snapshot, physicalSend(), receiveFunction(), &request);
        transaction = m_currentTransaction.get();
    }
    TransactionResult result;
    {
        std::lock_guard<std::mutex> lock(m_busMutex);
        // Has to come before clearRxQueue: a late answer to the previous suppressed request may
        // already be queued, and clearing first would throw it away. The clearing then keeps old
        // frames from being taken for the answer to this request.
        settleSuppressedRequest(snapshot, [transaction] { return transaction->aborted(); });
        m_link->clearRxQueue();
        result = transaction->run();
        // With the answer suppressed, success shows only that the request went out. The service
        // and the time are kept for the next exchange, which first listens for a "response
        // pending" to it.
        if (result.success && isResponseSuppressed(request))
            m_suppressed = SuppressedRequest{request[0], nowMs()};
        else
            noteTimingAnswer(request[0], result.response);
    }
    {
        // Destroyed under the mutex, so an abort() in another thread finds either a live
        // transaction or null.
        std::lock_guard<std::mutex> lock(m_transactionMutex);
        m_currentTransaction.reset();
    }
    return {result.resultCode, std::move(result.response)};
}

// Call with m_busMutex held, as both callers do: it receives from the link and changes
// m_suppressed. It gives the ECU the rest of its time to report "pending" for the last suppressed
// request before a new one goes out.
void Service::settleSuppressedRequest(const UdsSessionConfig& config, const std::function<bool()>& aborted) {
    if (!m_suppressed)
        return;
    const SuppressedRequest suppressed = *m_suppressed;
    // Cleared before listening, so one suppressed request is waited for once, even when the wait
    // is aborted.
    m_suppressed.reset();
    // The ECU has its P2 after the request to say "pending"; one that did
    // so earlier is still queued and found without waiting.
    std::string reason;
    const uint64_t windowMs = pendingAnswerWindowMs(config, &reason);
    logDebug("[VCI-UDS-SVC] Listening up to {}ms for a response pending to suppressed service {:#04x} ({}).", windowMs,
             suppressed.sid, reason);
    const uint64_t elapsed = nowMs() - suppressed.sentAtMs;
    // Time already gone by counts towards the window: of 100 ms with 30 ms elapsed, 70 remain.
    // After 150 ms the result is 0 and not an unsigned wrap-around.
    const uint64_t listenMs = elapsed < windowMs ? windowMs - elapsed : 0;
    // The answer is judged under the suppressed service's ID, not the new request's, so a late
    // session answer still updates P2 and a suppressed reset still discards it.
    noteTimingAnswer(suppressed.sid, awaitSuppressedRequestAnswer(config, physicalSend(), receiveFunction(),
                                                                  suppressed.sid, listenMs, aborted));
}

// Picks the shorter of the configured timeout and the ECU's P2 plus the network allowance. A P2 of
// 50 ms gives 50 + 50 = 100 ms; with N_As at 80 the result is 80. `reason` is written on each path
// and must not be null.
uint64_t Service::pendingAnswerWindowMs(const UdsSessionConfig& config, std::string* reason) const {
    if (!m_ecuP2ServerMaxMs) {
        *reason = "the configured response timeout: the ECU has announced no P2";
        return config.N_As;
    }
    const uint64_t ecuWindow = *m_ecuP2ServerMaxMs + kNetworkDelayAllowanceMs;
    const std::string ecuTiming =
        fmt::format("the ECU's P2 of {}ms and {}ms for the network", *m_ecuP2ServerMaxMs, kNetworkDelayAllowanceMs);
    if (config.N_As < ecuWindow) {
        *reason = "the configured response timeout, shorter than " + ecuTiming;
        return config.N_As;
    }
    *reason = ecuTiming;
    return ecuWindow;
}

// Keeps m_ecuP2ServerMaxMs in step with what the ECU last announced; callers hold m_busMutex. An
// answer that is neither a session answer nor the outcome of a reset changes nothing.
void Service::noteTimingAnswer(uint8_t sid, const std::vector<uint8_t>& answer) {
    // An empty answer does not count as a refusal, which is what sends a silent reset into the
    // branch below.
    const bool refused = !answer.empty() && answer[0] == kNegativeResponse;
    if (sid == kEcuReset && !refused) {
        // Also when the answer was suppressed or lost: the ECU may have reset,
        // and the configured timeout is the wait that cannot come too short.
        if (m_ecuP2ServerMaxMs)
            logInfo("[VCI-UDS-SVC] ECU {:#x} was reset: its P2 of {}ms no longer holds, the configured response "
                    "timeout does until its next session answer.",
                    getConfigSnapshot().response_id, *m_ecuP2ServerMaxMs);
        m_ecuP2ServerMaxMs.reset();
        return;
    }
    // 50 <session> <P2server_max in ms, 2 bytes> <P2*server_max in 10 ms, 2 bytes>
    if (answer.size() < 4 || answer[0] != kSessionControlAnswer)
        return;
    // The value is big-endian: the answer 50 03 01 F4 gives 0x01F4, that is 500 ms. The P2* bytes
    // behind it are not used here.
    const uint16_t p2 = uint16_t((answer[2] << 8) | answer[3]);
    // An empty optional differs from any number, so the first announcement is logged and a
    // repeated equal one is not.
    if (m_ecuP2ServerMaxMs != p2)
        logInfo("[VCI-UDS-SVC] ECU {:#x} announced a P2 of {}ms in session {:#04x}.", getConfigSnapshot().response_id,
                p2, answer[1]);
    m_ecuP2ServerMaxMs = p2;
}

// The response is handed over on failure as well, so a caller that passes a vector loses its old
// content either way.
int Service::sendPhysicalRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>* response) {
    PhysicalResult result = executePhysicalRequest(request);
    if (response)
        *response = std::move(result.response);
    return result.code;
}

// UDS_OK means that the request was queued, not that it was sent. Answers come later through
// readFunctionalResponses.
int Service::sendFunctionalRequest(const std::vector<uint8_t>& request) {
    if (!m_initialized.load())
        return UDS_ERR_INTERNAL;
    if (request.empty())
        return UDS_ERR_INVALID_PARAMETER;
    // The first test spares the lock while the worker runs; the second, under the lock, keeps two
    // callers from both starting one.
    if (!m_functionalRunning.load()) {
        std::lock_guard<std::mutex> lock(m_functionalThreadMutex);
        if (!m_functionalRunning.load()) {
            // A worker that ended by idle timeout is still joinable, and assigning a new
            // std::thread over a joinable one would terminate the program.
            if (m_functionalThread.joinable())
                m_functionalThread.join();
            // Set before the thread starts, because its loop leaves at once when the flag is
            // false.
            m_functionalRunning.store(true);
            m_functionalThread = std::thread(&Service::functionalThreadMain, this);
        }
    }
    m_functionalRequestQueue.enqueue(Request{request});
    return UDS_OK;
}

// Takes one request at a time from the queue and ends after an idle period; the next
// sendFunctionalRequest then starts a new thread.
void Service::functionalThreadMain() {
    const std::string threadId = Common::Utils::getThreadIdString();
    logInfo("[VCI-UDS-SVC] Functional processing thread started (id: {}).", threadId);
    while (m_initialized.load() && m_functionalRunning.load()) {
        Request request;
        const bool got = m_functionalRequestQueue.wait_dequeue_timed(
            request, std::chrono::milliseconds(m_functionalIdleTimeoutMs.load()));
        // Tested again because the wait may have been ended by the empty request that
        // stopFunctionalThread queues.
        if (!m_initialized.load() || !m_functionalRunning.load())
            break;
        if (!got) {
            logInfo("[VCI-UDS-SVC] Functional processing thread idle timeout after {} minutes. Exiting.",
                    m_functionalIdleTimeoutMs.load() / 60000);
            break;
        }
        // Skips a wake-up request left over from an earlier stop. It also ensures that bytes[0]
        // below exists.
        if (request.bytes.empty())
            continue;
        const UdsSessionConfig snapshot = getConfigSnapshot();
        FunctionalTransaction* transaction = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_functionalTransactionMutex);
            // Points into `snapshot` and `request`, which live for this loop turn; the transaction
            // is reset before the turn ends.
            m_currentFunctionalTransaction = std::make_unique<FunctionalTransaction>(
                &snapshot, functionalSend(), receiveFunction(), &request.bytes);
            transaction = m_currentFunctionalTransaction.get();
        }
        std::vector<UdsFunctionalResponse> responses;
        {
            std::lock_guard<std::mutex> lock(m_busMutex);
            // shutdown clears m_initialized before it looks for a transaction to abort. Testing
            // the flag here also ends the wait when this transaction was registered too late to be
            // found.
            settleSuppressedRequest(snapshot,
                                    [this, transaction] { return !m_initialized.load() || transaction->aborted(); });
            m_link->clearRxQueue();
            responses = transaction->run();
            // Other ECUs answer a functional request too: only our ECU's
            // final answer tells its timing.
            std::vector<uint8_t> ourAnswer;
            // Later payloads replace earlier ones, so the last answer from the configured response
            // ID remains, or an empty vector if there was none.
            for (const UdsFunctionalResponse& response : responses)
                if (response.sourceId == snapshot.response_id)
                    ourAnswer = response.payload;
            // For a functional reset without an answer from our ECU, the empty vector still makes
            // its P2 invalid.
            noteTimingAnswer(request.bytes[0], ourAnswer);
        }
        {
            std::lock_guard<std::mutex> lock(m_functionalTransactionMutex);
            m_currentFunctionalTransaction.reset();
        }
        // One window's answers become readable together, so a reader never
        // sees part of a collection that is already complete.
        if (!responses.empty())
            m_functionalResponseQueue.enqueue_bulk(std::make_move_iterator(responses.begin()), responses.size());
    }
    // Lets the next sendFunctionalRequest see that it has to start a new worker.
    m_functionalRunning.store(false);
    logInfo("[VCI-UDS-SVC] Functional processing thread stopped (id: {}).", threadId);
}

// `count` is the maximum on entry and the number delivered on return. With a timeout of 0 it takes
// what is there; otherwise it waits until the maximum or the deadline is reached, so asking for 10
// when 3 arrive lasts the whole timeout.
int Service::readFunctionalResponses(std::vector<UdsFunctionalResponse>* out, uint32_t* count, uint32_t timeoutMs) {
    if (!out || !count)
        return UDS_ERR_INVALID_PARAMETER;
    out->clear();
    if (*count == 0)
        return UDS_ERR_INVALID_PARAMETER;
    const uint32_t maximum = *count;
    out->reserve(maximum);
    *count = 0;
    UdsFunctionalResponse response;
    if (timeoutMs == 0) {
        while (out->size() < maximum && m_functionalResponseQueue.try_dequeue(response))
            out->push_back(std::move(response));
    } else {
        // One deadline covers the whole call, so answers that trickle in do not each extend the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out->size() < maximum) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            // The cast drops fractions, so 0.4 ms left would become 0. The minimum of 1 ms turns
            // that into a real wait, which may pass the deadline by less than a millisecond.
            if (!m_functionalResponseQueue.wait_dequeue_timed(response, std::max(remaining, std::chrono::milliseconds(1))))
                break;
            out->push_back(std::move(response));
        }
    }
    *count = uint32_t(out->size());
    return *count > 0 ? UDS_OK : UDS_ERR_NO_RESPONSE;
}

// A second start while the flag is set does nothing. Stamping the activity time puts the first
// TesterPresent a full interval after the start.
void Service::startKeepAlive() {
    if (m_keepAliveEnabled.exchange(true))
        return;
    m_lastActivityMs.store(nowMs());
    m_keepAliveThread = std::thread(&Service::keepAliveThreadMain, this);
}

void Service::stopKeepAlive() {
    {
        // The flag changes under the mutex the sleeper waits with. Otherwise the notification
        // could fall between its test of the flag and its wait, and the stop would last the whole
        // sleep.
        std::lock_guard<std::mutex> lock(m_keepAliveMutex);
        if (!m_keepAliveEnabled.exchange(false))
            return;
    }
    m_keepAliveCondition.notify_all();
    // Joined after the mutex is released, because the thread needs that mutex to leave its wait.
    if (m_keepAliveThread.joinable())
        m_keepAliveThread.join();
}

// Sends a TesterPresent whenever no physical frame has gone out for the configured interval. The
// configuration is read anew on each turn, so a changed interval applies after the current sleep.
void Service::keepAliveThreadMain() {
    const std::string threadId = Common::Utils::getThreadIdString();
    logInfo("[VCI-UDS-SVC] Keep-alive thread started (id: {}).", threadId);
    uint64_t failures = 0;
    // Takes a duration, not a point in time, and returns early when the keep-alive is switched
    // off.
    auto sleepUntil = [this](uint64_t waitMs) {
        std::unique_lock<std::mutex> lock(m_keepAliveMutex);
        m_keepAliveCondition.wait_for(lock, std::chrono::milliseconds(waitMs),
                                      [this] { return !m_keepAliveEnabled.load(); });
    };
    auto quietSince = [this] {
        const uint64_t now = nowMs();
        const uint64_t last = m_lastActivityMs.load();
        // Another thread may stamp a newer time after `now` was read; the unsigned difference
        // would then be huge and trigger a send at once.
        return now > last ? now - last : 0;
    };
    while (m_keepAliveEnabled.load()) {
        const UdsSessionConfig config = getConfigSnapshot();
        const uint64_t interval = config.testerPresentInterval;
        // An interval of 0 means no keep-alive and ends the thread; stopKeepAlive still joins it.
        if (interval == 0)
            break;
        const uint64_t quiet = quietSince();
        if (quiet < interval) {
            // With an interval of 2000 ms and 500 ms of quiet it sleeps 1500 ms, then measures
            // again, since a request may have been sent meanwhile.
            sleepUntil(interval - quiet);
            continue;
        }
        bool failed = false;
        {
            std::lock_guard<std::mutex> lock(m_busMutex);
            // The wait for the bus can last a whole transaction whose frames already kept the
            // session alive, so the quiet time is measured again under the lock.
            if (quietSince() >= interval) {
                const uint8_t request[2] = {0x3E, config.testerPresentSubFunc};
                const uint32_t id = config.testerPresentId != 0 ? config.testerPresentId : config.request_id;
                // The frame info merely points to `request`, so the array has to exist until
                // buildCanFrame has returned.
                const auto frame = buildCanFrame(IsoTpFrameInfo::singleFrame(request, 2), id, config.can_type,
                                                 config.padSize, config.padByte);
                if (m_link->send(frame)) {
                    m_lastActivityMs.store(nowMs());
                    failures = 0;
                } else {
                    // The activity time stays old, so the next turn tries again right after the
                    // short pause instead of waiting a full interval.
                    failed = true;
                }
            }
        }
        if (failed) {
            // The count is tested before it grows, so failures 1, 51 and 101 are logged. A
            // successful send resets it, and the next outage is reported at once.
            if (failures++ % kKeepAliveWarningEvery == 0)
                logWarning("[VCI-UDS-SVC] Keep-alive: Failed to send TesterPresent.");
            // Sleeps after m_busMutex is released, so requests can use the link between two
            // attempts.
            sleepUntil(std::min(kKeepAliveRetryMs, interval));
        }
    }
    logInfo("[VCI-UDS-SVC] Keep-alive thread stopped (id: {}).", threadId);
}

// Clears the flag, then queues an empty request to wake a worker that could otherwise sleep until
// its idle timeout. The join may hold m_functionalThreadMutex because the worker never takes it,
// and it also collects a worker that had already ended by itself.
void Service::stopFunctionalThread() {
    if (m_functionalRunning.exchange(false))
        m_functionalRequestQueue.enqueue(Request{});
    std::lock_guard<std::mutex> lock(m_functionalThreadMutex);
    if (m_functionalThread.joinable())
        m_functionalThread.join();
}

// Reaches the registered transactions only. Functional requests still in the queue run afterwards
// unless clearQueues removes them.
void Service::abort() {
    {
        std::lock_guard<std::mutex> lock(m_transactionMutex);
        if (m_currentTransaction)
            m_currentTransaction->abort();
    }
    std::lock_guard<std::mutex> lock(m_functionalTransactionMutex);
    if (m_currentFunctionalTransaction)
        m_currentFunctionalTransaction->abort();
}

// Empties both queues but does not touch a running functional transaction, whose answers are still
// queued when it finishes.
void Service::clearQueues() {
    Request request;
    while (m_functionalRequestQueue.try_dequeue(request)) {
    }
    UdsFunctionalResponse response;
    while (m_functionalResponseQueue.try_dequeue(response)) {
    }
}

// The provider is built before anything is sent, so an unusable configuration costs no seed
// request.
int Service::securityAccess(const UdsSecurityConfig& security, uint8_t level, std::vector<uint8_t>* response,
                            std::string* reason) {
    std::unique_ptr<SecurityProvider> provider;
    try {
        provider = std::make_unique<SecurityProvider>(security);
    } catch (const std::exception& e) {
        logError("[VCI-UDS-SVC] Failed to create dynamic security provider: {}", e.what());
        return UDS_ERR_CONFIG;
    }
    return runSecurityAccess(*provider, level, response, reason);
}

// Asks for a seed, has the key computed and sends it. `response` receives the failed seed
// exchange's answer, the zero-seed answer or the answer to the key; it stays untouched when the
// seed answer is malformed or the key computation fails.
int Service::runSecurityAccess(const SecurityProvider& provider, uint8_t level, std::vector<uint8_t>* response,
                               std::string* reason) {
    // Seed requests take the odd and key requests the even sub-function: level 1 uses 01 and 02,
    // level 3 uses 05 and 06.
    const uint8_t seedSubFunction = uint8_t(2 * level - 1);
    const uint8_t keySubFunction = uint8_t(2 * level);
    logInfo("[VCI-UDS-SVC] SecLvl {}: Requesting seed (SubFunc: {:#04x})...", level, seedSubFunction);
    // The bus is free again once this returns, so a keep-alive or another request may run while
    // the key is computed.
    PhysicalResult seedResult = executePhysicalRequest({0x27, seedSubFunction});
    if (seedResult.code != UDS_OK) {
        if (response)
            *response = seedResult.response;
        logError("[VCI-UDS-SVC] SecLvl {}: Failed to get seed. Error: {}", level, seedResult.code);
        return seedResult.code;
    }
    const std::vector<uint8_t>& answer = seedResult.response;
    // Asks for at least one seed byte after 67 and the sub-function. An empty seed would pass the
    // zero test below, since all_of is true for an empty range, and be reported as unlocked.
    if (answer.size() < 3 || answer[0] != 0x67) {
        logError("[VCI-UDS-SVC] SecLvl {}: Invalid seed response received.", level);
        return UDS_ERR_SECURITY_INVALID_SEED;
    }
    const std::vector<uint8_t> seed(answer.begin() + 2, answer.end());
    // An ECU already unlocked at this level answers with a seed of zeros
    // (ISO 14229-1); a key sent then would only be refused as out of sequence.
    if (std::all_of(seed.begin(), seed.end(), [](uint8_t b) { return b == 0; })) {
        if (response)
            *response = answer;
        logInfo("[VCI-UDS-SVC] SecLvl {}: Zero seed received: the ECU is already unlocked, no key sent.", level);
        return UDS_OK;
    }
    logInfo("[VCI-UDS-SVC] SecLvl {}: Calculating key with {}-byte seed...", level, seed.size());
    std::vector<uint8_t> key;
    // Passes the level itself, not the sub-function: for level 3 the library gets 3 although the
    // seed request carried 05.
    const int keyResult = provider.computeKey(level, seed, key, reason);
    if (keyResult != UDS_OK) {
        logError("[VCI-UDS-SVC] SecLvl {}: Key calculation failed. Error: {}", level, keyResult);
        return keyResult;
    }
    logInfo("[VCI-UDS-SVC] SecLvl {}: Key calculation successful ({} bytes).", level, key.size());
    logInfo("[VCI-UDS-SVC] SecLvl {}: Sending key (SubFunc: {:#04x})...", level, keySubFunction);
    // Two header bytes, then the key: a 4-byte key at level 1 gives the 6 bytes 27 02 and the key.
    std::vector<uint8_t> keyRequest(2 + key.size());
    keyRequest[0] = 0x27;
    keyRequest[1] = keySubFunction;
    std::copy(key.begin(), key.end(), keyRequest.begin() + 2);
    const int result = sendPhysicalRequest(keyRequest, response);
    if (result != UDS_OK)
        logError("[VCI-UDS-SVC] Security Access sequence failed on sending key. Error: {}", result);
    else
        logInfo("[VCI-UDS-SVC] Security Access sequence completed successfully.");
    return result;
}

} // namespace vci::uds
