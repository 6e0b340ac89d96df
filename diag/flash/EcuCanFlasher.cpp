/*
 * Runs a list of flash steps against one ECU on a worker thread. Images needed by download steps
 * are loaded before the first request, then the steps run in order while the service keeps the
 * session alive, and the first non-zero result ends the sequence. A download asks for permission,
 * sends numbered blocks and closes the transfer; a checksum step lets the ECU compare its memory
 * with the local CRC. One status record is updated along the way and passed to the callback on the
 * worker thread. Configuration and callback must be set before start().
 */
#include "diag/flash/EcuCanFlasher.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "common/log/HxLog.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/Firmware.h"

using namespace vci::uds;

namespace {

// Most significant byte first, whatever the host's byte order: 0x08004000 is appended as 08 00 40
// 00.
void appendBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

} // namespace

// The service is borrowed and must outlive this object. The values below count only until
// setConfig replaces the whole record.
EcuCanFlasher::EcuCanFlasher(vci::uds::Service* service) : m_service(service)
{
    m_config.blockSize = 4096;
    m_config.eraseTimeout = 30000;
    m_config.secLevel = 1;
    m_config.crcConfig = Common::crcConfigBytes(Common::defaultCrcConfig());
}

// abort() does nothing once the run is over, yet a finished thread still has to be joined:
// destroying a joinable std::thread terminates the program.
EcuCanFlasher::~EcuCanFlasher()
{
    abort();
    waitForEnd();
}

// No lock guards this record, and the worker reads it throughout a run, so call it only while none
// is running.
void EcuCanFlasher::setConfig(const UdsFlashConfig& config)
{
    m_config = config;
}

void EcuCanFlasher::setStatusCallback(StatusCallback callback)
{
    m_callback = std::move(callback);
}

void EcuCanFlasher::start()
{
    if (m_running.load())
        return;
    if (!m_service) {
        logError("[Flasher] Service is null");
        return;
    }
    // Cleared before the thread exists, so a stop from the previous run cannot end this one.
    m_abort.store(false);
    m_running.store(true);
    // The last run's thread may have finished without being joined, and assigning over a joinable
    // std::thread terminates the program.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread(&EcuCanFlasher::threadMain, this);
}

void EcuCanFlasher::abort()
{
    if (!m_running.load())
        return;
    // The flag is looked at between steps, blocks and delay slices only; the service gets its own
    // abort for a request that is under way.
    m_abort.store(true);
    if (m_service)
        m_service->abort();
    waitForEnd();
}

void EcuCanFlasher::waitForEnd()
{
    // A thread cannot join itself, so a call from inside the status callback returns without
    // waiting. With no thread to join it returns at once as well.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

// Reads the block limit from the answer to the download request; 0 means no usable limit. For 74
// 20 0F A2 the high nibble of 20 gives two length bytes, and 0F A2 is 4002.
uint64_t EcuCanFlasher::maxBlockLengthOf(const std::vector<uint8_t>& answer)
{
    // 74, lengthFormatIdentifier (high nibble: bytes of the length), length.
    if (answer.size() < 3 || answer[0] != 0x74)
        return 0;
    const size_t lengthBytes = answer[1] >> 4;
    // More than eight bytes would not fit the 64-bit result, and the answer must really hold as
    // many as it announces.
    if (lengthBytes < 1 || lengthBytes > 8 || answer.size() < 2 + lengthBytes)
        return 0;
    uint64_t length = 0;
    for (size_t i = 0; i < lengthBytes; ++i)
        length = (length << 8) | answer[2 + i];
    // A block carries the service byte and the counter: less than three
    // bytes leaves no room for data.
    return length >= 3 ? length : 0;
}

// Data bytes per block, after two bytes for the service and the counter. With 4096 configured and
// an ECU limit of 4002 the result is 4000; without an ECU limit it is 4094.
uint64_t EcuCanFlasher::chunkSize(int32_t blockSize, uint64_t ecuMaxBlockLength)
{
    // Configured sizes 0 to 2 leave no room for data and are replaced by 1026, which gives 1024
    // data bytes.
    const uint64_t configured = static_cast<uint32_t>(blockSize) > 2 ? static_cast<uint32_t>(blockSize) : 1026;
    const uint64_t block = ecuMaxBlockLength >= 3 ? std::min(configured, ecuMaxBlockLength) : configured;
    return block - 2;
}

// The callback gets a reference to the live record, so a receiver that keeps it or passes it to
// another thread must copy it.
void EcuCanFlasher::report()
{
    if (m_callback)
        m_callback(m_status);
}

// The step name and the byte counts are left alone. On success or failure the service's queues are
// cleared before the report goes out.
void EcuCanFlasher::updateStatus(int state, float progress, const std::string& message, int code)
{
    m_status.progress = progress;
    m_status.state = state;
    m_status.message = message;
    m_status.code = code;
    if ((state == EcuCanFlashStatus::Failed || state == EcuCanFlashStatus::Succeeded) && m_service)
        m_service->clearQueues();
    report();
}

void EcuCanFlasher::threadMain()
{
    if (m_config.steps.empty()) {
        // The failure message for an empty list is made in one place, runSequence.
        runSequence(); // reports the empty list; no keep-alive for nothing
    } else if (loadFirmware()) {
        // Reached only with the images in memory, so an unreadable file fails before any request
        // is sent. loadFirmware has then reported the failure itself.
        m_service->startKeepAlive();
        runSequence();
        m_service->stopKeepAlive();
    }
    // Cleared after the final report, so a start() called between the two is ignored; a receiver
    // has to wait for the end first.
    m_running.store(false);
}

bool EcuCanFlasher::loadFirmware()
{
    if (m_config.steps.empty())
        return true;
    bool needsApp = false;
    bool needsDriver = false;
    // Looks at the whole list first: an image is loaded once however many steps download it, and a
    // path no download step needs may stay empty.
    for (const FlashStepConfig& step : m_config.steps) {
        needsApp |= step.action == FLASH_STEP_DOWNLOAD_APP;
        needsDriver |= step.action == FLASH_STEP_DOWNLOAD_DRIVER;
    }
    if (needsApp) {
        if (m_config.appPath.empty()) {
            updateStatus(EcuCanFlashStatus::Failed, 0, "App firmware path not configured", UDS_ERR_INVALID_PARAMETER);
            return false;
        }
        // A new object for each run, so a file rebuilt since the last run is read again.
        m_appImage = std::make_unique<Common::Firmware>();
        if (!m_appImage->load(m_config.appPath, m_config.appAddr)) {
            updateStatus(EcuCanFlashStatus::Failed, 0, "Failed to load App Firmware", FLASH_ERR_IMAGE_LOAD);
            return false;
        }
    }
    if (needsDriver) {
        if (m_config.drvPath.empty()) {
            updateStatus(EcuCanFlashStatus::Failed, 0, "Flash Driver step exists but path is empty", UDS_ERR_INVALID_PARAMETER);
            return false;
        }
        m_driverImage = std::make_unique<Common::Firmware>();
        if (!m_driverImage->load(m_config.drvPath, m_config.drvAddr)) {
            updateStatus(EcuCanFlashStatus::Failed, 0, "Failed to load Flash Driver", FLASH_ERR_IMAGE_LOAD);
            return false;
        }
    }
    return true;
}

void EcuCanFlasher::runSequence()
{
    const size_t count = m_config.steps.size();
    if (count == 0) {
        updateStatus(EcuCanFlashStatus::Failed, 0, "No flash steps configured", UDS_ERR_INVALID_PARAMETER);
        return;
    }
    auto reportAborted = [this] {
        // The queues stay as they are on this path.
        m_status.state = EcuCanFlashStatus::Aborted;
        m_status.progress = 0;
        m_status.message = "Aborted by user";
        m_status.code = UDS_ERR_ABORTED;
        report();
    };
    for (size_t i = 0; i < count; ++i) {
        // Checked before each step, so a stop that arrives while one step finishes keeps the next
        // from starting.
        if (m_abort.load()) {
            reportAborted();
            return;
        }
        const FlashStepConfig& step = m_config.steps[i];
        m_status.stepName = step.desc;
        // Progress counts the steps already done: the third of four starts at 2 / 4 * 100 = 50. It
        // stays there during the step; a download changes only the message and the byte counts.
        updateStatus(EcuCanFlashStatus::Running, static_cast<float>(i) / static_cast<float>(count) * 100.0f, step.desc, 0);
        bool abortedInDelay = false;
        // Only security access fills this text, and a later failure must not show the detail of an
        // earlier step.
        m_stepFailureDetail.clear();
        const int result = runStep(step, abortedInDelay);
        if (abortedInDelay) {
            reportAborted();
            return;
        }
        if (result != 0) {
            updateStatus(EcuCanFlashStatus::Failed, 0,
                         step.desc + " failed" + (m_stepFailureDetail.empty() ? "" : ": " + m_stepFailureDetail),
                         result);
            return;
        }
    }
    updateStatus(EcuCanFlashStatus::Succeeded, 100, "Flashing Sequence Successful", 0);
}

// Returns 0 for success or the code to report. abortedInDelay lets the caller tell a stopped delay
// from a failed step.
int EcuCanFlasher::runStep(const FlashStepConfig& step, bool& abortedInDelay)
{
    switch (step.action) {
    case FLASH_STEP_PHYSICAL_REQUEST: {
        if (step.payload.empty())
            return UDS_ERR_INVALID_PARAMETER;
        std::vector<uint8_t> response;
        const int result = m_service->sendPhysicalRequest(step.payload, &response);
        // With suppress set, the outcome of the request does not stop the sequence; an empty
        // payload still does.
        return step.suppress ? 0 : result;
    }
    case FLASH_STEP_FUNCTIONAL_REQUEST:
        if (step.payload.empty())
            return UDS_ERR_INVALID_PARAMETER;
        return m_service->sendFunctionalRequest(step.payload);
    case FLASH_STEP_SECURITY_ACCESS: {
        std::vector<uint8_t> response;
        return m_service->securityAccess(m_config.security, m_config.secLevel, &response, &m_stepFailureDetail);
    }
    case FLASH_STEP_DOWNLOAD_APP:
        return downloadFirmware(m_appImage.get());
    case FLASH_STEP_DOWNLOAD_DRIVER:
        return downloadFirmware(m_driverImage.get());
    case FLASH_STEP_VERIFY_CHECKSUM:
        return verifyChecksum(step, m_appImage.get());
    case FLASH_STEP_DELAY: {
        // Sliced so that Stop, which waits for this thread on the GUI
        // thread, returns at once instead of after up to a minute.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, step.delay));
        // The steady clock keeps the length right even if the system time is changed during the
        // wait.
        while (std::chrono::steady_clock::now() < end) {
            if (m_abort.load()) {
                abortedInDelay = true;
                return UDS_ERR_ABORTED;
            }
            // The last sleep is cut to the time left. If the end has just passed, the value is
            // zero or negative and the sleep returns at once.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kDelaySliceMs)));
        }
        return 0;
    }
    default:
        return UDS_ERR_INTERNAL;
    }
}

int EcuCanFlasher::downloadFirmware(Common::Firmware* image)
{
    if (!image)
        return UDS_ERR_INTERNAL;
    const uint8_t* bytes = image->getRawData();
    const uint64_t total = image->getSize();

    // 44 announces four address bytes and four size bytes. For 0x1000 bytes at 0x08004000 the
    // request is 34 00 44 08 00 40 00 00 00 10 00.
    std::vector<uint8_t> request{0x34, 0x00, 0x44};
    appendBigEndian32(request, image->getStartAddress());
    appendBigEndian32(request, static_cast<uint32_t>(total));
    std::vector<uint8_t> answer;
    int result = m_service->sendPhysicalRequest(request, &answer);
    if (result != 0)
        return result;
    // A zero result alone is not enough: the answer must be the positive one to 34 before any
    // block is sent.
    if (answer.empty() || answer[0] != 0x74)
        return UDS_ERR_NEGATIVE_RESPONSE;

    // The ECU's maxNumberOfBlockLength binds us; the configured block size
    // stays the upper limit.
    const uint64_t chunk = chunkSize(m_config.blockSize, maxBlockLengthOf(answer));
    // UDS numbers the first block of a transfer 1, not 0.
    uint8_t counter = 1;
    uint64_t sent = 0;
    std::vector<uint8_t> block;
    block.reserve(static_cast<size_t>(chunk) + 2);
    while (sent < total) {
        if (m_abort.load())
            return UDS_ERR_ABORTED;
        // The last block may be shorter: 10000 bytes in chunks of 4000 go out as 4000, 4000 and
        // 2000.
        const uint64_t length = std::min(chunk, total - sent);
        block.assign({0x36, counter});
        block.insert(block.end(), bytes + sent, bytes + sent + length);
        std::vector<uint8_t> blockAnswer;
        result = m_service->sendPhysicalRequest(block, &blockAnswer);
        if (result != 0)
            return result;
        // Wraps from 255 to 0, as UDS expects, so images of more than 255 blocks go on without a
        // restart.
        counter = static_cast<uint8_t>(counter + 1);
        sent += length;
        m_status.bytesSent = sent;
        m_status.totalBytes = total;
        // The division is sound because the loop body runs only when total is above zero.
        m_status.message = fmt::format("Transferring: {} / {} ({:.1f}%)", sent, total,
                                       static_cast<float>(sent) / static_cast<float>(total) * 100.0f);
        report();
    }
    std::vector<uint8_t> exitAnswer;
    // Closes the transfer, and only after every block was accepted; its result becomes the result
    // of the step.
    return m_service->sendPhysicalRequest({0x37}, &exitAnswer);
}

int EcuCanFlasher::verifyChecksum(const FlashStepConfig& step, Common::Firmware* image)
{
    if (!image)
        return UDS_ERR_INTERNAL;
    const uint32_t crc = image->calculateChecksum(Common::crcConfigFromBytes(m_config.crcConfig));
    logInfo("[Flasher] Verifying integrity. Local CRC: {:#010x}, RID: {:#06x}", crc, step.rid);
    // Starts the routine (31 01) with its identifier and the local CRC. RID 0x0202 and CRC
    // 0x12345678 give 31 01 02 02 12 34 56 78.
    std::vector<uint8_t> request{0x31, 0x01, uint8_t(step.rid >> 8), uint8_t(step.rid)};
    appendBigEndian32(request, crc);
    std::vector<uint8_t> answer;
    const int result = m_service->sendPhysicalRequest(request, &answer);
    if (result != 0)
        return result;
    // Four bytes are the least: 71, the subfunction and the two identifier bytes.
    if (answer.size() < 4 || answer[0] != 0x71)
        return FLASH_ERR_CHECKSUM_ANSWER;
    // The result byte is optional. 71 01 02 02 and 71 01 02 02 00 both pass; 71 01 02 02 01 is a
    // refusal.
    if (answer.size() >= 5 && answer[4] != 0) {
        logError("[Flasher] Checksum check failed by ECU result code: {:#04x}", answer[4]);
        return FLASH_ERR_CHECKSUM_REFUSED;
    }
    return 0;
}
