#pragma once
// Reprograms one ECU by running a list of flash steps against it on a
// worker thread of its own: plain physical and functional requests,
// security access, image downloads (34 / 36 / 37), the checksum routine and
// delays. Every change of progress goes to one status callback, on the
// worker thread, with a reference to the flasher's own status record.
//
// Stop never freezes the caller: abort() ends the request in flight, a
// transfer stops before its next block and a delay step waits in 10 ms
// slices, so abort() returns within about one block or slice.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "diag/udscan/UdsCanDataManager.h"

namespace Common {
class Firmware;
}
namespace vci::uds {
class Service;
}

struct EcuCanFlashStatus {
    enum State { Ready = 0, Running = 1, Failed = 2, Succeeded = 3, Aborted = 4 };

    int state = Ready;
    std::string stepName;
    float progress = 0.0f;
    uint64_t bytesSent = 0;
    uint64_t totalBytes = 0;
    std::string message = "Ready";
    int code = 0;
};

// Result codes of the flasher's own.
enum EcuCanFlashResult : int {
    FLASH_ERR_CHECKSUM_ANSWER = -15867, // RoutineControl answer short or not 0x71
    FLASH_ERR_IMAGE_LOAD = -16566,      // an image file could not be loaded
    FLASH_ERR_CHECKSUM_REFUSED = -16567 // the ECU's routine result was not 0
};

class EcuCanFlasher {
public:
    using StatusCallback = std::function<void(const EcuCanFlashStatus&)>;

    static constexpr int kDelaySliceMs = 10;

    explicit EcuCanFlasher(vci::uds::Service* service);
    ~EcuCanFlasher();
    EcuCanFlasher(const EcuCanFlasher&) = delete;
    EcuCanFlasher& operator=(const EcuCanFlasher&) = delete;

    // Never during a run.
    void setConfig(const UdsFlashConfig& config);
    void setStatusCallback(StatusCallback callback);

    void start();
    // Ends a run in progress and waits for its worker; nothing without one.
    void abort();
    bool isRunning() const { return m_running.load(); }
    // Waits for the worker of the last run (tests, and the window before it
    // unlocks its controls); returns at once without one.
    void waitForEnd();

    // The chunk of image bytes per TransferData for a configured block size
    // and the ECU's maxNumberOfBlockLength (0 when it named none).
    static uint64_t chunkSize(int32_t blockSize, uint64_t ecuMaxBlockLength);
    // The maxNumberOfBlockLength of a positive RequestDownload answer, or 0
    // when the answer carries no well-formed one.
    static uint64_t maxBlockLengthOf(const std::vector<uint8_t>& answer);

private:
    void threadMain();
    bool loadFirmware();
    void runSequence();
    int runStep(const FlashStepConfig& step, bool& abortedInDelay);
    int downloadFirmware(Common::Firmware* image);
    int verifyChecksum(const FlashStepConfig& step, Common::Firmware* image);
    void updateStatus(int state, float progress, const std::string& message, int code);
    void report();

    vci::uds::Service* m_service;
    std::unique_ptr<Common::Firmware> m_appImage;
    std::unique_ptr<Common::Firmware> m_driverImage;
    UdsFlashConfig m_config;
    StatusCallback m_callback;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abort{false};
    std::thread m_worker;
    EcuCanFlashStatus m_status;
    // What the failing step adds to its "<step> failed" (the key library
    // loader's reason); flasher thread only.
    std::string m_stepFailureDetail;
};
