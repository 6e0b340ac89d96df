/*
 * Drives one device over its link: requests go out one at a time and wait for their reply, while
 * the link's data callback sorts incoming records into replies, bus load reports and CAN or LIN
 * frames for the subscribers. A device is opened first, then its channels; closing goes the other
 * way round and sets the index to -1, after which the object cannot be opened again. The opened
 * flags and channel states live in the shared configuration store. A lost link is only recorded
 * where it is noticed, and the close follows on the owning thread.
 */
#include "vci/HxVciDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/log/HxLog.h"
#include "hxcommon/PeriodSender.h"
#include "vci/HxVciChannelConfig.h"
#include "vci/HxVciCommunication.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciWireFrame.h"

namespace {
constexpr size_t kCanRecordSize = sizeof(_HxVciCanDataType);
constexpr size_t kLinRecordSize = sizeof(_HxVciLinDataType);
constexpr size_t kRecordHeader = HxVciWireFrame::CanRecordHeaderSize;

const void* subscriberText(void* subscriber) { return subscriber; }

// Shared by all devices. It is read when a request starts, so a change counts from the next
// request on and a wait already running keeps its deadline.
std::atomic<int> g_requestTimeoutMs{HxVciDevice::RequestTimeoutMs};
} // namespace

void HxVciDevice::setRequestTimeoutMs(int milliseconds) { g_requestTimeoutMs.store(milliseconds); }

int HxVciDevice::requestTimeoutMs() { return g_requestTimeoutMs.load(); }

HxVciDevice::HxVciDevice(int deviceIndex, int canChannelCount, int linChannelCount)
    : m_store(HxVciConfigManager::getInstance()), m_deviceIndex(deviceIndex) {
    (void)linChannelCount;
    m_link = new HxVciCommunication(deviceIndex, this);
    m_periodSender = std::make_unique<Common::PeriodSender>();
    m_busLoad = new HxVciDeviceBusLoad(canChannelCount, this);
    // Reserved up front so that batches of up to BatchCapacity messages are collected without
    // reallocating; deliver clears the batches but keeps their memory.
    m_canBatch.reserve(BatchCapacity);
    m_linBatch.reserve(BatchCapacity);
    // The receive thread cannot close the device (that joins the thread) and
    // hands the close to the owning thread. The call object is made here, on
    // that thread, so the receive thread only posts the event and nothing of
    // its own crosses with it; the loss itself crosses under m_lossMutex.
    connect(this, &HxVciDevice::linkLost, this, [this] { closeAfterLostLink(); }, Qt::QueuedConnection);
    m_link->setDisconnectCallback([this] { onDisconnected(); });
    m_link->setDataCallback([this](const std::vector<_HxVciProtocolData>& records) { onProtocolData(records); });
    m_periodSender->enableCpuAffinity(true);
    m_periodSender->setSendCallback(
        [this](const std::vector<uint8_t>& bytes, int frameCount) { return m_link->send(bytes, frameCount); });
}

HxVciDevice::~HxVciDevice() {
    close();
    // The periodic sender goes before the link it sends through.
    m_periodSender.reset();
    // close has set the index to -1 by now, so subscribers receive this status with -1 and must
    // tell devices apart by other means.
    notifyStatus(HxVciStatusDeviceDestroyed);
}

int HxVciDevice::deviceIndex() const { return m_deviceIndex.load(); }

// Both parts are needed: after a lost link the index stays valid until the queued close has run.
bool HxVciDevice::isOpen() const { return m_deviceIndex.load() >= 0 && m_link->isConnected(); }

// Everything that is not LIN gets the CAN codes.
uint8_t HxVciDevice::channelStatusCode(int protocol, bool opened) {
    if (protocol == HxVciProtocolLin)
        return opened ? HxVciStatusLinOpened : HxVciStatusLinClosed;
    return opened ? HxVciStatusCanOpened : HxVciStatusCanClosed;
}

int HxVciDevice::open() {
    std::lock_guard<std::mutex> lock(m_openCloseMutex);
    const int index = m_deviceIndex.load();
    if (index == -1)
        return HxVciErrDeviceAlreadyClosed;
    HxVciConnectionConfig config;
    config.remoteIp = HxVciConfigManager::deviceIp(index).toLocal8Bit().toStdString();
    config.remotePort = HxVciNetworkSettings::getInstance().devicePort();
    config.localIp = m_store.localIp(index).toLocal8Bit().toStdString();
    {
        std::lock_guard<std::mutex> loss(m_lossMutex);
        // Drops a loss left over from an earlier connection, so that it is not taken for one of
        // the connection made next.
        m_linkLoss = LinkLoss();
    }
    if (!m_link->connect(config))
        return HxVciErrOpenFailed;
    _HxVciProtocolData reply;
    // A connected link does not yet count as an open device: it has to answer a request first. On
    // failure the index is kept, so open can be tried again on the same object.
    if (request(makeReadFirmwareVersionRequest(), reply, requestTimeoutMs()) != HxVciOk) {
        m_link->disconnect();
        logError("Open Device{} failed, Unable to read version information", index);
        return HxVciErrOpenFailed;
    }
    m_store.setDeviceOpened(index, true);
    notifyStatus(HxVciStatusDeviceOpened);
    logInfo("Opened Device {}", index);
    return HxVciOk;
}

int HxVciDevice::close() {
    // Locks nest in the order m_openCloseMutex, m_channelMutex, m_requestGate, m_requestMutex.
    // Code that takes them in another order can deadlock with this close.
    std::lock_guard<std::mutex> lock(m_openCloseMutex);
    const int index = m_deviceIndex.load();
    if (index == -1)
        return HxVciErrDeviceAlreadyClosed;
    // Periodic frames stop first, so that none are sent to channels while these are being closed.
    m_periodSender->clear();
    // A protocol without channels has nothing to close: not a failure. The
    // result is the first real failure, not a mix of codes.
    int result = HxVciOk;
    for (int protocol : {int(HxVciProtocolCan), int(HxVciProtocolLin)}) {
        const int r = closeChannel(protocol, -1);
        if (r != HxVciOk && r != HxVciErrNoSuchChannel && result == HxVciOk)
            result = r;
    }
    // Comes after the channels because their close requests need the link, and its receive thread,
    // to get their replies.
    m_link->disconnect();
    m_reportLog.flushAll(); // the receive thread has ended: the counts are final
    m_store.setDeviceOpened(index, false);
    notifyStatus(HxVciStatusDeviceClosed);
    logInfo("Closed Device {}", index);
    // Cleared last: the channel closes, the store update and the status notice above all read the
    // index, and would work with -1 if it were cleared earlier.
    m_deviceIndex.store(-1);
    return result;
}

int HxVciDevice::openChannel(int protocol, int channel) {
    if (!m_link->isConnected())
        return HxVciErrNotConnected;
    const int index = m_deviceIndex.load();
    const std::vector<int> channels = m_store.channelIndexes(index, protocol, channel);
    if (channels.empty())
        return HxVciErrNoSuchChannel;
    // Held over the whole loop, so that opening and closing of channels cannot interleave. The
    // first failure ends the loop without undoing earlier successes: with channels 0 to 3, a
    // failure on 2 leaves 0 and 1 open and 3 untried.
    std::lock_guard<std::mutex> lock(m_channelMutex);
    for (int ch : channels) {
        const int r = openOneChannel(protocol, ch);
        if (r != HxVciOk)
            return r;
    }
    return HxVciOk;
}

int HxVciDevice::openOneChannel(int protocol, int ch) {
    const int index = m_deviceIndex.load();
    HxVciChannelConfig* config = m_store.channelConfig(index, protocol, ch);
    if (!config)
        return HxVciOk; // no configuration: skipped
    _HxVciProtocolData reply;
    std::vector<_HxVciProtocolData> params;
    // An earlier failed open may have left the channel muted. Unmuting comes before the request
    // because the device may stream as soon as it has opened the channel, and those first frames
    // would otherwise be dropped.
    setChannelMuted(protocol, ch, false);
    // Noted before the request is sent, because the device may open the channel even if its reply
    // never arrives. closeChannel uses the note to close channels that the store shows as closed.
    m_openStarted.emplace(protocol, ch);
    int r;
    if (protocol == HxVciProtocolCan) {
        r = request(makeOpenChannelRequest(HxVciProtocolCan, static_cast<uint8_t>(ch), config->baudRate), reply,
                    requestTimeoutMs());
        const auto* can = static_cast<const HxVciCanChannelConfig*>(config);
        // Only the CANFD types need these further requests. They are prepared here but sent below,
        // once the device has accepted the open.
        if (can->type.startsWith(QLatin1String("CANFD")))
            params = makeCanChannelParamRequests(static_cast<uint8_t>(ch), *can);
    } else {
        // Only the exact text "Master" gives role 0; any other type, an empty one included, is
        // opened with role 1.
        const uint8_t role = config->type == QLatin1String("Master") ? 0 : 1;
        r = request(makeOpenLinChannelRequest(HxVciProtocolLin, static_cast<uint8_t>(ch), role, config->baudRate),
                    reply, requestTimeoutMs());
    }
    if (r != HxVciOk) {
        logError("Open device {} channel {} failed: id {}.", index, ch + 1, protocol);
        return failChannelOpen(protocol, ch, HxVciErrOpenChannelFailed);
    }
    // The channel is already open on the device here, so one refused parameter has to go through
    // failChannelOpen, which closes it again. Parameters after the refused one are not sent.
    for (const _HxVciProtocolData& param : params) {
        if (request(param, reply, requestTimeoutMs()) != HxVciOk) {
            const unsigned first = param.length > 0 ? param.data[0] : 0;
            logError("Configure device {} channel {} failed: id {}, param 0x{:X} ", index, ch + 1, protocol, first);
            return failChannelOpen(protocol, ch, HxVciErrCanParamFailed);
        }
    }
    // Set only after the open and all parameters were accepted, so a status of 1 means a fully
    // configured channel.
    m_store.setChannelStatus(index, protocol, ch, 1);
    notifyStatus(channelStatusCode(protocol, true));
    logInfo("Opened device {} channel {}: id {}.", index, ch + 1, protocol);
    return HxVciOk;
}

int HxVciDevice::failChannelOpen(int protocol, int ch, int result) {
    // A request that timed out or was answered for another channel may well
    // have opened the channel on the device, which then streams its frames.
    // Nothing of it may reach the views once the failure is reported, and
    // the device is asked to close it; if that fails too, the device's close
    // asks again.
    const int index = m_deviceIndex.load();
    // Muted before the close request, since frames can keep arriving while its reply is awaited.
    setChannelMuted(protocol, ch, true);
    if (sendCloseRequest(protocol, ch)) {
        m_openStarted.erase({protocol, ch});
        logInfo("Closed device {} channel {} after its failed open: id {}", index, ch + 1, protocol);
    } else {
        logWarning("Device {} channel {} may still be open: the close after its failed open failed: id {}", index,
                   ch + 1, protocol);
    }
    // A failed open of a channel that was open (opening again sends the
    // requests again) leaves it closed like any failed open.
    if (m_store.channelStatus(index, protocol, ch) != 0) {
        m_store.setChannelStatus(index, protocol, ch, 0);
        notifyStatus(channelStatusCode(protocol, false));
    }
    return result;
}

bool HxVciDevice::sendCloseRequest(int protocol, int ch) {
    _HxVciProtocolData reply;
    return request(makeCloseChannelRequest(static_cast<uint8_t>(protocol), static_cast<uint8_t>(ch)), reply,
                   requestTimeoutMs()) == HxVciOk;
}

// The count follows real changes only: exchange returns the old flag, and if that equals the new
// one nothing else happens. Muting a channel twice therefore counts 1, and one unmute brings it
// back to 0. Muting takes the data lock exclusively, so it must not be called from a data
// callback, which runs under the same lock.
void HxVciDevice::setChannelMuted(int protocol, int ch, bool muted) {
    auto& flags = protocol == HxVciProtocolLin ? m_linMuted : m_canMuted;
    if (ch < 0 || ch >= int(flags.size()) || flags[size_t(ch)].exchange(muted) == muted)
        return;
    m_mutedCount.fetch_add(muted ? 1 : -1);
    if (muted) {
        // Waits out a delivery that may hold frames of the channel: every
        // later one sees the flag (deliver reads it under the shared lock).
        std::unique_lock<std::shared_mutex> barrier(protocol == HxVciProtocolLin ? m_linLock : m_canLock);
    }
}

bool HxVciDevice::isChannelMuted(int protocol, uint8_t ch) const {
    const auto& flags = protocol == HxVciProtocolLin ? m_linMuted : m_canMuted;
    // Relaxed order is enough for muting: the exclusive lock taken after setting the flag makes it
    // visible to every later delivery under the shared lock.
    return flags[ch].load(std::memory_order_relaxed);
}

int HxVciDevice::closeChannel(int protocol, int channel) {
    const int index = m_deviceIndex.load();
    const std::vector<int> channels = m_store.channelIndexes(index, protocol, channel);
    if (channels.empty())
        return HxVciErrNoSuchChannel;
    std::lock_guard<std::mutex> lock(m_channelMutex);
    int result = HxVciOk;
    // With a link, each channel is closed by a request. Without one no reply could come and each
    // request would only run into its timeout, so the other branch just brings the store and the
    // notes up to date.
    if (m_link->isConnected()) {
        for (int ch : channels) {
            // Before the status check, so periodic frames of a channel already marked closed are
            // removed too.
            m_periodSender->clear(protocol, ch);
            // Also a channel whose open failed: the device may have opened it.
            if (m_store.channelStatus(index, protocol, ch) == 0 && m_openStarted.count({protocol, ch}) == 0)
                continue;
            if (!sendCloseRequest(protocol, ch)) {
                logError("Close device {} channel {} failed: id {}", index, ch + 1, protocol);
                result = HxVciErrCloseChannelFailed;
            } else {
                logInfo("Closed device {} channel {}: id {}", index, ch + 1, protocol);
            }
            // The store shows the channel as closed whether or not the device confirmed it; a
            // refusal is visible only in the result and the log.
            m_store.setChannelStatus(index, protocol, ch, 0);
            m_openStarted.erase({protocol, ch});
        }
    } else {
        for (int ch : channels) {
            m_openStarted.erase({protocol, ch});
            if (m_store.channelStatus(index, protocol, ch) == 0)
                continue;
            logWarning("The device {} is not connected and is forced to close channel {}: id {}", index, ch + 1,
                       protocol);
            m_store.setChannelStatus(index, protocol, ch, 0);
        }
    }
    // Sent once per call, not per channel, and also when no channel was open.
    notifyStatus(channelStatusCode(protocol, false));
    return result;
}

int HxVciDevice::request(const _HxVciProtocolData& request, _HxVciProtocolData& reply, int timeoutMs) {
    // There is a single slot for the pending request, and waiting below releases m_requestMutex.
    // The gate stays locked throughout, so a second caller cannot overwrite the slot while the
    // first still waits.
    std::lock_guard<std::mutex> gate(m_requestGate);
    std::unique_lock<std::mutex> lock(m_requestMutex);
    m_answered = false;
    m_ok = false;
    reply.length = 0;
    // Sent before m_pending is set, yet a fast reply is not lost: completePendingRequest needs
    // m_requestMutex, which is held from before the send until the wait begins.
    m_link->send(serializeProtocolData(request)); // an unsent request simply times out
    m_pendingRecord = request;
    // The request's protocol, command and channel stay in the record to recognise the reply.
    // Length 0 means that no data has come, so a reply with a bare success status leaves the
    // caller's length at 0.
    m_pendingRecord.length = 0;
    m_pending = true;
    // A negative timeout counts as 0. The fixed deadline keeps spurious wake-ups from extending
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    m_requestDone.wait_until(lock, deadline, [this] { return m_answered; });
    int result;
    if (!m_answered) {
        logError("Request Device{} timed out after {} ms", m_deviceIndex.load(), timeoutMs);
        result = HxVciErrRequestTimeout;
    } else if (m_ok) {
        if (m_pendingRecord.length != 0) {
            reply.length = m_pendingRecord.length;
            std::memcpy(reply.data, m_pendingRecord.data, reply.length);
        }
        result = HxVciOk;
    } else {
        result = HxVciErrDeviceStatus;
    }
    // From here on a late reply is ignored as long as no new request is pending.
    m_pending = false;
    return result;
}

uint64_t HxVciDevice::readBaseTime() {
    _HxVciProtocolData reply;
    // A bare status reply succeeds with length 0, so the length check is what proves that data
    // came. A result of 0 means failure.
    if (request(makeReadBaseTimeRequest(), reply, requestTimeoutMs()) != HxVciOk || reply.length != 8)
        return 0;
    uint64_t value = 0;
    // The lowest byte comes first, so the loop starts at the last one. Bytes 10 27 followed by six
    // zeros give 0x2710, which is 10000 units of 0.1 microsecond, or 1 ms.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | reply.data[i];
    logInfo("Device base time {}(0.1 microsecond)", value);
    return value;
}

uint32_t HxVciDevice::readFirmwareVersion() {
    _HxVciProtocolData reply;
    if (request(makeReadFirmwareVersionRequest(), reply, requestTimeoutMs()) != HxVciOk || reply.length != 4)
        return 0;
    const uint8_t* d = reply.data;
    logInfo("Device Firmware version: v{}.{}.{}.{}", d[0], d[1], d[2], d[3]);
    return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

int HxVciDevice::send(const std::vector<uint8_t>& frame) { return m_link->send(frame, 1); }

void HxVciDevice::subscribeCan(void* subscriber, HxVciMessageCallback callback) {
    // The exclusive lock waits for a running delivery to end, so the map never changes while
    // deliver walks it. A data callback that subscribes to the same protocol would wait for
    // itself.
    std::unique_lock<std::shared_mutex> lock(m_canLock);
    const int index = m_deviceIndex.load();
    if (m_canSubscribers.count(subscriber))
        logWarning("Device{}: Subscriber {} is re-subscribing to CAN data. Overwriting previous subscription.", index,
                   subscriberText(subscriber));
    m_canSubscribers[subscriber] = std::move(callback);
    logInfo("Device{}: Subscriber {} subscribed to CAN data. Total CAN subscribers: {}.", index,
            subscriberText(subscriber), m_canSubscribers.size());
}

void HxVciDevice::unsubscribeCan(void* subscriber) {
    // Once this returns, the subscriber's callback is neither running nor called again, so the
    // subscriber may then be destroyed. It must not be called from within a CAN callback.
    std::unique_lock<std::shared_mutex> lock(m_canLock);
    const int index = m_deviceIndex.load();
    if (m_canSubscribers.erase(subscriber))
        logInfo("Device{}: Subscriber {} unsubscribed from CAN data. Total CAN subscribers remaining: {}.", index,
                subscriberText(subscriber), m_canSubscribers.size());
    else
        logWarning(
            "Device{}: Subscriber {} attempted to unsubscribe from CAN data but was not found. Total CAN subscribers: {}.",
            index, subscriberText(subscriber), m_canSubscribers.size());
}

void HxVciDevice::subscribeLin(void* subscriber, HxVciMessageCallback callback) {
    std::unique_lock<std::shared_mutex> lock(m_linLock);
    const int index = m_deviceIndex.load();
    if (m_linSubscribers.count(subscriber))
        logWarning("Device{}: Subscriber {} is re-subscribing to LIN data. Overwriting previous subscription.", index,
                   subscriberText(subscriber));
    m_linSubscribers[subscriber] = std::move(callback);
    logInfo("Device{}: Subscriber {} subscribed to LIN data. Total LIN subscribers: {}.", index,
            subscriberText(subscriber), m_linSubscribers.size());
}

void HxVciDevice::subscribeStatus(void* subscriber, HxVciStatusCallback callback) {
    std::unique_lock<std::shared_mutex> lock(m_statusLock);
    const int index = m_deviceIndex.load();
    if (m_statusSubscribers.count(subscriber))
        logWarning("Device{}: Subscriber {} is re-subscribing to status changed. Overwriting previous subscription.",
                   index, subscriberText(subscriber));
    m_statusSubscribers[subscriber] = std::move(callback);
    logInfo("Device{}: Subscriber {} subscribed to status changed. Total status subscribers: {}.", index,
            subscriberText(subscriber), m_statusSubscribers.size());
}

// Callbacks run on the calling thread under the shared status lock, and often under the mutexes of
// open, close or the channel methods as well. A callback must therefore not subscribe to status,
// nor open or close this device or its channels directly.
void HxVciDevice::notifyStatus(uint8_t cmd) {
    std::shared_lock<std::shared_mutex> lock(m_statusLock);
    const int index = m_deviceIndex.load();
    for (const auto& entry : m_statusSubscribers) {
        if (entry.second)
            entry.second(index, cmd);
    }
}

bool HxVciDevice::appendMessage(std::vector<_HxVciMessage>& batch, const _HxVciProtocolData& record, bool can) {
    const size_t length = record.length;
    const size_t recordSize = can ? kCanRecordSize : kLinRecordSize;
    // Checked before any field is read: a shorter record may lack part of its header, and a longer
    // one does not fit the record type.
    if (length < kRecordHeader || length > recordSize) {
        reportDroppedRecord(record,
                            can ? "The size of the received CAN data is abnormal"
                                : "The size of the received LIN data is abnormal",
                            {}, std::to_string(length));
        return false;
    }
    // The inner byte count must fit both the record and what arrived, or a
    // consumer would read past the received bytes.
    const size_t dataLength = can ? record.data[4] : record.data[1];
    const size_t maxData = can ? HxVciMaxCanData : HxVciMaxLinData;
    const char* const dropped = can ? "The received CAN data is dropped" : "The received LIN data is dropped";
    if (dataLength > maxData) {
        reportDroppedRecord(record, dropped, fmt::format("dataLength exceeds {}", maxData),
                            fmt::format("dataLength {} exceeds {}", dataLength, maxData));
        return false;
    }
    // A record with 6 bytes after the header but a byte count of 8 is dropped here, since 8 is
    // more than the 6 that arrived.
    if (kRecordHeader + dataLength > length) {
        reportDroppedRecord(record, dropped, "dataLength exceeds the bytes received",
                            fmt::format("dataLength {} exceeds the {} data bytes received", dataLength,
                                        length - kRecordHeader));
        return false;
    }
    batch.emplace_back();
    _HxVciMessage& message = batch.back();
    message.deviceIndex = static_cast<uint8_t>(m_deviceIndex.load());
    message.channelIndex = record.channel;
    std::memcpy(message.payload, record.data, length);
    // Copied bytewise because a position inside a byte array need not be aligned for the
    // timestamp's type.
    std::memcpy(&message.timestamp, record.data + 8, sizeof message.timestamp);
    return true;
}

void HxVciDevice::reportDroppedRecord(const _HxVciProtocolData& record, const char* head, const std::string& cause,
                                      const std::string& detail) {
    // A faulty device repeats the same fault thousands of times a second:
    // the first one is logged with its bytes, the rest are counted.
    const std::string kind = cause.empty() ? std::string(head) : fmt::format("{} ({})", head, cause);
    m_reportLog.report(Common::LogError, kind, [&] {
        static const char digits[] = "0123456789ABCDEF";
        std::string bytes;
        bytes.reserve(record.length * 3);
        // Bounded by the array as well, because a record may be reported precisely for its
        // abnormal length.
        for (size_t i = 0; i < record.length && i < sizeof record.data; ++i) {
            bytes.push_back(' ');
            // Two hex digits per byte: 0x3C gives 3 from the upper four bits and C from the lower
            // four.
            bytes.push_back(digits[record.data[i] >> 4]);
            bytes.push_back(digits[record.data[i] & 0x0F]);
        }
        return fmt::format("{}: {} (channel {}, bytes:{})", head, detail, record.channel + 1, bytes);
    });
}

void HxVciDevice::completePendingRequest(const _HxVciProtocolData& record) {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    // Replies that nobody waits for, or that belong to another command or channel, are ignored,
    // and so is a second reply to the same request: the first one stands.
    if (!m_pending || m_answered || record.protocol != m_pendingRecord.protocol ||
        record.command != m_pendingRecord.command || record.channel != m_pendingRecord.channel)
        return;
    // A single byte is a status, with 0 for success. Any other length counts as success with data,
    // such as the 4 bytes of a firmware version.
    if (record.length == 1) {
        m_ok = record.data[0] == 0;
        if (!m_ok)
            logError("Device {} channel {} responsed error code: {}", m_deviceIndex.load(), record.channel + 1,
                     record.data[0]);
    } else {
        m_pendingRecord.length = record.length;
        std::memcpy(m_pendingRecord.data, record.data, record.length);
        m_ok = true;
    }
    m_answered = true;
    m_requestDone.notify_all();
}

// The batches have no lock of their own, so calls must not overlap. Frames are delivered only
// after all records are sorted, which means a reply wakes its waiter before frames from the same
// call reach subscribers, and CAN frames go out before LIN frames whatever their order of arrival.
void HxVciDevice::onProtocolData(const std::vector<_HxVciProtocolData>& records) {
    for (const _HxVciProtocolData& record : records) {
        if (record.command == HxVciCmdFrameReport && record.protocol == HxVciProtocolCan) {
            appendMessage(m_canBatch, record, true);
        } else if (record.command == HxVciCmdFrameReport && record.protocol == HxVciProtocolLin) {
            appendMessage(m_linBatch, record, false);
        } else if (record.command == HxVciCmdBusLoad) {
            // Reports of 11 bytes or fewer are skipped without a log entry.
            if (record.protocol == HxVciProtocolCan && record.length > 11)
                m_busLoad->setReport(record);
        } else {
            completePendingRequest(record);
        }
    }
    deliver(HxVciProtocolCan, m_canBatch, m_canLock, m_canSubscribers);
    deliver(HxVciProtocolLin, m_linBatch, m_linLock, m_linSubscribers);
    m_reportLog.flush();
}

// The lock and the subscriber map must belong to the same protocol, since the lock is what guards
// the map. Callbacks hold up the handling of further records, replies included, so one that makes
// a request would wait for a reply that cannot be processed before it returns.
void HxVciDevice::deliver(int protocol, std::vector<_HxVciMessage>& batch, std::shared_mutex& lock,
                          const std::map<void*, HxVciMessageCallback>& subscribers) {
    if (batch.empty())
        return;
    {
        std::shared_lock<std::shared_mutex> shared(lock);
        // Filters only while some channel is muted, so the usual case costs one atomic read. Both
        // the count and the flags are read under the shared lock that setChannelMuted relies on.
        if (m_mutedCount.load() > 0) {
            batch.erase(std::remove_if(batch.begin(), batch.end(),
                                       [&](const _HxVciMessage& m) { return isChannelMuted(protocol, m.channelIndex); }),
                        batch.end());
        }
        for (const auto& entry : subscribers) {
            if (entry.second && !batch.empty())
                entry.second(batch);
        }
    }
    // The batch is reused for the next records, so references into it do not outlast the callback.
    batch.clear();
}

HxVciDevice::LinkLoss HxVciDevice::takeLinkLoss() {
    std::lock_guard<std::mutex> lock(m_lossMutex);
    LinkLoss loss = std::move(m_linkLoss);
    // Assigned afresh because a moved-from object has no defined content; a second call then
    // returns an empty loss.
    m_linkLoss = LinkLoss();
    return loss;
}

// Only records the loss and posts the signal. Closing here would make the receive thread wait for
// its own end.
void HxVciDevice::onDisconnected() {
    // Taken before the close below marks the channels closed.
    LinkLoss loss;
    loss.reason = m_link->lostReason();
    const int index = m_deviceIndex.load();
    for (int protocol : {int(HxVciProtocolCan), int(HxVciProtocolLin)})
        for (int ch : m_store.channelIndexes(index, protocol, -1))
            if (m_store.channelStatus(index, protocol, ch) != 0)
                loss.channels.emplace_back(protocol, ch);
    {
        std::lock_guard<std::mutex> lock(m_lossMutex);
        // Stored before the signal is emitted, so the loss is in place when the queued handler
        // runs.
        m_linkLoss = std::move(loss);
    }
    // The close runs on the thread that owns the device (see the
    // constructor). If the device is gone first, Qt drops the queued call
    // with it.
    emit linkLost(QPrivateSignal());
}

void HxVciDevice::closeAfterLostLink() {
    const int index = m_deviceIndex.load();
    if (index == -1)
        return; // its owner closed it meanwhile
    // Called before the close, while the index is still valid and the recorded loss can be taken
    // with takeLinkLoss. No lock of this class is held here.
    if (m_selfCloseNotice)
        m_selfCloseNotice(index);
    close();
}
