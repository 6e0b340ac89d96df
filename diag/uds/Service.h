#pragma once
// The UDS client of one ECU on one CAN channel. Physical requests run on the
// caller's thread as one transaction each; functional requests are queued
// and run on the service's functional thread, their answers queued for the
// caller; a keep-alive thread sends TesterPresent whenever the physical link
// has been quiet for an interval. One bus mutex keeps their frames apart.
//
// A failed TesterPresent is retried after a short back-off (never beyond the
// interval) with rate-limited warnings, so a vanished device does not turn
// the keep-alive into a busy loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "diag/uds/Communicator.h"
#include "diag/uds/FunctionalTransaction.h"
#include "diag/uds/SecurityAccess.h"
#include "diag/uds/Transaction.h"
#include "diag/uds/UdsSessionConfig.h"

namespace vci::uds {

class Service {
public:
    struct Request {
        std::vector<uint8_t> bytes;
    };

    // Validates the configuration and connects to its device; throws
    // std::invalid_argument or the communicator's std::runtime_error.
    explicit Service(const UdsSessionConfig& config);
    // The same over a given link (tests).
    Service(const UdsSessionConfig& config, std::unique_ptr<CanLink> link);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    static std::string logConfiguration(const UdsSessionConfig& config) { return sessionConfigText(config); }

    int sendPhysicalRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>* response);
    int sendFunctionalRequest(const std::vector<uint8_t>& request);
    int readFunctionalResponses(std::vector<UdsFunctionalResponse>* out, uint32_t* count, uint32_t timeoutMs);
    // `reason`, when given, receives the key library loader's text when the
    // library could not be loaded.
    int securityAccess(const UdsSecurityConfig& security, uint8_t level, std::vector<uint8_t>* response,
                       std::string* reason = nullptr);
    int runSecurityAccess(const SecurityProvider& provider, uint8_t level, std::vector<uint8_t>* response,
                          std::string* reason = nullptr);
    void startKeepAlive();
    void stopKeepAlive();
    void abort();
    void clearQueues();

    // How long the functional thread waits for a request before it ends
    // (30 minutes); tests shorten it.
    void setFunctionalIdleTimeout(std::chrono::milliseconds timeout) { m_functionalIdleTimeoutMs = uint64_t(timeout.count()); }
    bool functionalThreadRunning() const { return m_functionalRunning.load(); }

private:
    struct PhysicalResult {
        int code = 0;
        std::vector<uint8_t> response;
    };

    // The last physical request when it was sent with "suppress positive
    // response": the ECU may still be working on it (see
    // awaitSuppressedRequestAnswer). Guarded by the bus mutex.
    struct SuppressedRequest {
        uint8_t sid = 0;
        uint64_t sentAtMs = 0;
    };

    void initialize(std::unique_ptr<CanLink> link);
    // Bus mutex held: before the next exchange takes the bus, waits for the
    // final answer an ECU owes to the last suppressed request.
    void settleSuppressedRequest(const UdsSessionConfig& config, const std::function<bool()>& aborted);
    // Bus mutex held: how long after a suppressed request the ECU may still
    // say "response pending", and why (for the log).
    uint64_t pendingAnswerWindowMs(const UdsSessionConfig& config, std::string* reason) const;
    // Bus mutex held: what this service's ECU said of its timing in its
    // final answer (empty: none) to a request of service `sid`: a positive
    // DiagnosticSessionControl answer gives its P2server_max; a reset it did
    // not refuse takes it back to its default session, whose timing it has
    // not announced.
    void noteTimingAnswer(uint8_t sid, const std::vector<uint8_t>& answer);
    PhysicalResult executePhysicalRequest(const std::vector<uint8_t>& request);
    UdsSessionConfig getConfigSnapshot() const;
    void functionalThreadMain();
    void keepAliveThreadMain();
    void stopFunctionalThread();
    void shutdown();
    SendFunction physicalSend();
    SendFunction functionalSend();
    ReceiveFunction receiveFunction();

    std::unique_ptr<CanLink> m_link;
    std::unique_ptr<Transaction> m_currentTransaction;
    std::unique_ptr<FunctionalTransaction> m_currentFunctionalTransaction;
    moodycamel::BlockingConcurrentQueue<Request> m_functionalRequestQueue{192};
    moodycamel::BlockingConcurrentQueue<UdsFunctionalResponse> m_functionalResponseQueue{192};
    std::thread m_functionalThread;
    std::thread m_keepAliveThread;
    std::condition_variable m_keepAliveCondition;
    mutable std::shared_mutex m_configLock;
    std::mutex m_busMutex;
    std::mutex m_transactionMutex;
    std::mutex m_functionalTransactionMutex;
    std::mutex m_functionalThreadMutex;
    std::mutex m_keepAliveMutex;
    UdsSessionConfig m_config;
    std::optional<SuppressedRequest> m_suppressed;
    // The P2server_max the ECU announced in its last session answer; unknown
    // until then and again after a reset. Guarded by the bus mutex.
    std::optional<uint16_t> m_ecuP2ServerMaxMs;
    std::atomic<uint64_t> m_lastActivityMs{0};
    std::atomic<bool> m_functionalRunning{false};
    std::atomic<bool> m_keepAliveEnabled{false};
    std::atomic<bool> m_initialized{false};
    std::atomic<uint64_t> m_functionalIdleTimeoutMs{30ull * 60 * 1000};
};

} // namespace vci::uds
