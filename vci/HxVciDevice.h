#pragma once
// One opened HXVCI device: its UDP link, the request/response exchange
// (one outstanding request, 500 ms), channel open/close with the settings of
// the channel store, delivery of received frames to subscribers in batches,
// bus-load reports and status notifications. Owns the device's periodic
// sender.
//
// Threads: received frames are handled and delivered on the link's receive
// thread; subscriber callbacks run there under the shared side of their
// table's lock, so they must return quickly, copy what they keep, and never
// subscribe, unsubscribe or make a request on the same device.

#include <QObject>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "vci/HxVciLogThrottle.h"
#include "vci/HxVciTypes.h"

class HxVciCommunication;
class HxVciConfigManager;
class HxVciDeviceBusLoad;
namespace Common {
class PeriodSender;
}

class HxVciDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int RequestTimeoutMs = 500;
    // The time limit of every request the device makes itself (500 ms). Only
    // tests on a loaded machine raise it, where a thread can be held back for
    // longer than a device's half second.
    static void setRequestTimeoutMs(int milliseconds);
    static int requestTimeoutMs();
    static constexpr size_t BatchCapacity = 32;

    // The LIN channel count is accepted for symmetry and not used.
    HxVciDevice(int deviceIndex, int canChannelCount, int linChannelCount);
    // Closes (if still open) and reports status 6 with device index -1.
    ~HxVciDevice() override;

    int open();  // 0, -101, -401
    // Also closes channels whose open failed and whose close then failed too.
    int close(); // 0, -101, or the first failure of closing the channels
    // protocol 0x01 or 0x05; channel 0-based or -1 for every channel.
    // A channel whose open fails may still have been opened by the device:
    // before the failure is returned it is asked to close the channel, and
    // no frame of that channel reaches a subscriber until it is opened again.
    int openChannel(int protocol, int channel);  // 0, -402, -601, -602, -612
    int closeChannel(int protocol, int channel); // 0, -601, -603
    int request(const _HxVciProtocolData& request, _HxVciProtocolData& reply, int timeoutMs);
    uint64_t readBaseTime();        // 0.1 us units; 0 on failure
    uint32_t readFirmwareVersion(); // a<<24|b<<16|c<<8|d; 0 on failure
    // One wire frame from buildCanTransmitFrame/buildLinTransmitFrame.
    int send(const std::vector<uint8_t>& frame);

    void subscribeCan(void* subscriber, HxVciMessageCallback callback);
    // When it returns, the callback is not running and will not be called again.
    void unsubscribeCan(void* subscriber);
    void subscribeLin(void* subscriber, HxVciMessageCallback callback);
    void subscribeStatus(void* subscriber, HxVciStatusCallback callback);
    void notifyStatus(uint8_t cmd);

    int deviceIndex() const;
    bool isOpen() const;
    HxVciCommunication* communication() const { return m_link; }
    Common::PeriodSender* periodSender() const { return m_periodSender.get(); }
    HxVciDeviceBusLoad* busLoad() const { return m_busLoad; }

    // Called on the device's thread just before the device closes itself
    // after its link failed, with its index. Set before open().
    void setSelfCloseNotice(std::function<void(int deviceIndex)> notice) { m_selfCloseNotice = std::move(notice); }

    // Link callbacks, on the receive thread.
    void onProtocolData(const std::vector<_HxVciProtocolData>& records);
    void onDisconnected();

    // What a link that failed on its own took with it: the reason (the text
    // of its log line) and the channels that were open, as (protocol,
    // channel). Handed out once, so a loss is reported once; empty when the
    // link has not failed since the device opened.
    struct LinkLoss {
        std::string reason;
        std::vector<std::pair<int, int>> channels;
    };
    LinkLoss takeLinkLoss();

    // 1/3 for CAN opened/closed, 2/4 for LIN.
    static uint8_t channelStatusCode(int protocol, bool opened);

signals:
    // From the receive thread once the link failed on its own; the
    // constructor connects it, queued, to the close on the owning thread.
    void linkLost(QPrivateSignal);

private:
    void closeAfterLostLink();
    void completePendingRequest(const _HxVciProtocolData& record);
    bool appendMessage(std::vector<_HxVciMessage>& batch, const _HxVciProtocolData& record, bool can);
    // "<head>: <detail> (channel, bytes)" in full, then counted per head and cause.
    void reportDroppedRecord(const _HxVciProtocolData& record, const char* head, const std::string& cause,
                             const std::string& detail);
    void deliver(int protocol, std::vector<_HxVciMessage>& batch, std::shared_mutex& lock,
                 const std::map<void*, HxVciMessageCallback>& subscribers);
    int openOneChannel(int protocol, int index);
    int failChannelOpen(int protocol, int index, int result);
    bool sendCloseRequest(int protocol, int index);
    // Frames of a muted channel reach no subscriber (see failChannelOpen).
    void setChannelMuted(int protocol, int index, bool muted);
    bool isChannelMuted(int protocol, uint8_t index) const;

    HxVciConfigManager& m_store;
    std::mutex m_openCloseMutex;
    std::atomic<int> m_deviceIndex;
    std::function<void(int deviceIndex)> m_selfCloseNotice;
    HxVciCommunication* m_link = nullptr; // Qt child
    std::unique_ptr<Common::PeriodSender> m_periodSender;
    HxVciDeviceBusLoad* m_busLoad = nullptr; // Qt child
    std::mutex m_channelMutex;
    // Channels whose open request has been sent and that have not been
    // closed since: the device may have opened them even when the open
    // failed on our side. Under the channel mutex.
    std::set<std::pair<int, int>> m_openStarted;
    // Indexed by the channel byte of a report; read on the receive thread.
    std::array<std::atomic<bool>, 256> m_canMuted{};
    std::array<std::atomic<bool>, 256> m_linMuted{};
    std::atomic<int> m_mutedCount{0};

    std::mutex m_requestGate;
    std::mutex m_requestMutex;
    std::condition_variable m_requestDone;
    bool m_pending = false;
    bool m_answered = false;
    bool m_ok = false;
    _HxVciProtocolData m_pendingRecord;

    std::shared_mutex m_statusLock;
    std::map<void*, HxVciStatusCallback> m_statusSubscribers;
    std::shared_mutex m_canLock;
    std::map<void*, HxVciMessageCallback> m_canSubscribers;
    std::shared_mutex m_linLock;
    std::map<void*, HxVciMessageCallback> m_linSubscribers;

    std::vector<_HxVciMessage> m_canBatch;
    std::vector<_HxVciMessage> m_linBatch;
    HxVciLogThrottle m_reportLog; // dropped reports

    std::mutex m_lossMutex;
    LinkLoss m_linkLoss;
};
