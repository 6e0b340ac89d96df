#pragma once
// A simulated set of HXVCI devices on UDP, for tests, benchmarks and
// hardware-free runs. Each device is bound to its own address and the device
// port and speaks the device side of the link: it answers every request,
// echoes transmits, streams received-frame reports on open channels, sends
// bus-load reports and answers discovery. Faults are injected per device.
//
// Plain C++ with POSIX sockets and std threads; it shares no protocol code
// with the host side on purpose, so a mistake on one side is not mirrored.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"

namespace HxVciSim {

struct Options {
    int deviceCount = 1;                      // 1..16
    std::string addressBase = "127.0.1.130";  // device i at base + i
    uint16_t port = 8000;
    std::string discoveryAddress = "127.0.1.129"; // empty: no discovery listener
    uint16_t discoveryPort = 8080;
    int canChannels = 2;
    int linChannels = 1;
    double streamRate = 0;      // received-frame reports per second per open channel; 0 = none
    int framesPerDatagram = 1;  // reports packed into one datagram, up to maxFramesPerDatagram()
    bool fdFrames = false;      // 64-byte CAN FD frames instead of classic 8-byte ones
    // Streamed data after the sequence number carry slow waveforms, and LIN
    // frames carry a sequence number and the waveforms too (StreamWaveforms.h).
    bool waveforms = false;
    int linIntervalMs = 100;    // one streamed LIN frame per open LIN channel this often
    int busLoadIntervalMs = 0;  // 0 = no bus-load reports
    uint32_t firmwareVersion = 0x01060002; // a.b.c.d, a in the top byte
    uint64_t baseTime = 0;      // 0.1 us units; 0 = time since start
    bool verbose = false;
    // Every Nth streamed datagram is damaged on purpose: "split" (sent in two
    // parts), "garbage" (stray bytes first), "badlength" (a header whose
    // length can never complete first), "oversize" (plus a report with
    // dataLength 65), or "mixed" (those four in turn). Valid frames are never
    // lost by it.
    std::string streamFault;
    int streamFaultEvery = 0;
};

// What a device does with the answers of matching requests.
struct FaultRule {
    enum Action { Drop, Delay, Status, WrongChannel };
    int protocol = -1; // -1 = any
    int command = -1;
    int paramId = -1;  // first payload byte of a CAN parameter request; -1 = any
    Action action = Drop;
    int value = 0;     // delay in ms or status code
    int count = -1;    // how many matching answers it affects; -1 = all
};

struct RequestRecord {
    uint8_t protocol, command, channel, subCode;
    std::vector<uint8_t> payload;
};

struct DeviceCounters {
    uint64_t requests = 0;
    uint64_t answers = 0;
    uint64_t droppedAnswers = 0;
    uint64_t keepAlives = 0;
    uint64_t canTransmits = 0;
    uint64_t linTransmits = 0;
    uint64_t streamedFrames = 0;
    uint64_t datagramsSent = 0;
    uint64_t busLoadReports = 0;
    uint64_t garbageDatagrams = 0; // datagrams that held no complete host frame
};

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds every device and the discovery listener; false (with a reason)
    // when an address cannot be bound.
    bool start(std::string* error = nullptr);
    void stop();
    const Options& options() const { return m_options; }
    // The most reports that fit one UDP datagram (with room for a stream
    // fault): 1982 classic, 734 CAN FD.
    static int maxFramesPerDatagram(bool fdFrames);
    std::string deviceAddress(int device) const;

    void addFault(int device, const FaultRule& rule);
    void clearFaults(int device);
    // Sends raw bytes to the host the device last heard from (an empty vector
    // is a zero-length datagram). False when the device has no host yet.
    bool injectDatagram(int device, const std::vector<uint8_t>& bytes);
    // Sends `count` received-frame reports on one channel now, packed as set.
    bool sendBurst(int device, int channel, int count);
    void setStreamRate(double framesPerSecondPerChannel);
    void setChannelOpen(int device, int protocol, int channel, bool open);

    // Bus peers (see BusPeer.h): attached to one channel of one device;
    // `protocol` is 1 for CAN, 5 for LIN. clearPeers detaches them (their
    // detached() runs before it returns); stop() detaches every peer.
    void addPeer(int device, int protocol, int channel, std::shared_ptr<BusPeer> peer);
    void clearPeers(int device);
    // Echo rules for host CAN transmits, tried in order; a rule with count 0
    // is spent.
    void addEchoRule(int device, const EchoRule& rule);
    void clearEchoRules(int device);
    // The host transmits the device took, oldest first; bounded (the oldest
    // go first beyond maxTransmitLog()).
    std::vector<TransmitRecord> transmitLog(int device) const;
    void clearTransmitLog(int device);
    static size_t maxTransmitLog();
    // Sees every frame on every simulated bus (host transmits and peer
    // frames). Set it before start() or while no traffic flows.
    void setBusTap(BusTap tap);

    DeviceCounters counters(int device) const;
    DeviceCounters totals() const;
    std::vector<RequestRecord> requestLog(int device) const;
    void clearRequestLog(int device);
    bool isChannelOpen(int device, int protocol, int channel) const;
    bool hasHost(int device) const;
    uint64_t discoveryReplies() const { return m_discoveryReplies.load(); }
    // Blocks until the predicate over the device's counters holds or the
    // timeout passes.
    bool waitFor(int device, const std::function<bool(const DeviceCounters&)>& predicate, int timeoutMs) const;

    // "stats", "fault ...", "inject ...", "burst ...", "rate ...", "clearfaults ...",
    // "channels ...": the text control language of the executable. Returns the reply.
    std::string command(const std::string& line);
    std::string statsText() const;
    // "device 0 open: can=10 lin=0": one digit per channel, 1 = open.
    std::string channelsText(int device) const;

private:
    struct Device;
    struct PeerEntry;
    class PeerPort;
    // A frame that goes on the bus later.
    struct Scheduled {
        enum Kind { CanFrame, CanError, LinFrame, Echo } kind = CanFrame;
        Device* device = nullptr;
        uint8_t protocol = 0; // Echo: the protocol of the report
        uint8_t channel = 0;
        SimCanFrame can;
        SimLinRecord lin{};
        std::vector<uint8_t> echo; // Echo: the report payload, stamped already
    };
    // `arrived`: when the datagram reached the device, from the kernel's
    // stamp: the frame's time on the bus. A loaded machine may run the
    // receive thread late and read two frames sent milliseconds apart at
    // once, which must not bring them together on the bus.
    void handleTransmit(Device& d, uint8_t protocol, uint8_t channel, const uint8_t* payload, size_t length,
                        std::chrono::steady_clock::time_point arrived);
    void schedule(Scheduled item, int delayMs);
    void schedulerLoop();
    void dispatch(Scheduled& item);
    void detachPeers(std::vector<std::shared_ptr<PeerEntry>> peers);
    void receiveLoop(Device& d);
    void streamLoop(size_t deviceIndex);
    void sendBusLoad(Device& d, uint32_t periodMicros);
    void discoveryLoop();
    void handleFrame(Device& d, const uint8_t* frame, size_t payloadLength,
                     std::chrono::steady_clock::time_point arrived);
    bool takeFault(Device& d, uint8_t protocol, uint8_t command, int paramId, FaultRule& applied);
    void answer(Device& d, uint8_t protocol, uint8_t command, uint8_t channel, const std::vector<uint8_t>& payload,
                bool faulty, const FaultRule& applied);
    void sendTo(Device& d, const std::vector<uint8_t>& bytes);
    void sendRaw(Device& d, const uint8_t* bytes, size_t length, const sockaddr_in& host);
    void sendStreamDatagram(Device& d, std::vector<uint8_t>& datagram);
    static std::vector<uint8_t> canReport(uint8_t channel, const uint8_t* record16, size_t dataLen,
                                          const uint8_t* data);
    uint64_t deviceMicros(const Device& d) const;
    uint64_t deviceMicrosAt(const Device& d, std::chrono::steady_clock::time_point when) const;

    Options m_options;
    std::vector<std::unique_ptr<Device>> m_devices;
    int m_discoverySocket = -1;
    std::atomic<bool> m_running{false};
    std::atomic<double> m_streamRate{0};
    std::atomic<uint64_t> m_discoveryReplies{0};
    std::vector<std::thread> m_threads;
    mutable std::mutex m_waitMutex;
    mutable std::condition_variable m_changed;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    // Frames due later (peer answers, delayed echoes), by due time then order.
    std::mutex m_scheduleMutex;
    std::condition_variable m_scheduleCv;
    std::multimap<std::chrono::steady_clock::time_point, Scheduled> m_scheduled; // equal keys keep insertion order
    BusTap m_busTap;
};

} // namespace HxVciSim
