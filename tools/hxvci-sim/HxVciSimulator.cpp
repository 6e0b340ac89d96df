/*
 * Simulates CAN/LIN interface devices over UDP, each with its own socket, open channels, counters
 * and rules. start binds the sockets before it starts a receive and a stream thread per device, a
 * shared scheduler thread and, if configured, a discovery thread. Requests run from receiveLoop
 * through handleFrame to answer; transmits go through handleTransmit, which echoes them and hands
 * them to attached peers, whose replies return through schedule and dispatch. Nothing is sent to a
 * host until a datagram from it has set the device's host field. Each device's mutex guards its
 * state and is released before sending or calling a peer.
 */
#include "HxVciSimulator.h"
#include "StreamWaveforms.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <sstream>

namespace HxVciSim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kProtoDiscovery = 0x00, kProtoCan = 0x01, kProtoLin = 0x05, kProtoDevice = 0x0F;
// When full, the two logs behave differently: the request log stops recording and keeps the
// earliest kMaxLog entries, while the transmit log drops its oldest entry and keeps the latest
// kMaxTransmitLog.
constexpr size_t kMaxLog = 20000;
constexpr size_t kMaxTransmitLog = 200000;
// The largest UDP payload over IPv4: 65535 minus 20 bytes of IP header and 8 of UDP header.
// maxFramesPerDatagram divides this space, because sendto rejects anything larger with EMSGSIZE.
constexpr size_t kMaxUdpPayload = 65507;
// Room a stream fault may add to a datagram (an extra 89-byte report at most).
constexpr size_t kStreamFaultReserve = 100;

// Writes little-endian regardless of the machine's byte order, so 0x100 becomes 00 01 00 00. The
// caller must provide four writable bytes at p.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Device-to-host frame: 55 AA header, payload, trailer.
void appendDeviceFrame(std::vector<uint8_t>& out, uint8_t protocol, uint8_t command, uint8_t channel,
                       const uint8_t* payload, size_t length) {
    // The length field counts the payload alone and goes low byte first, so an 80-byte record
    // gives 50 00 and a frame of 89 bytes. It has 16 bits; a payload above 65535 bytes would not
    // be described correctly.
    const uint8_t header[8] = {0x55, 0xAA, protocol, command, channel, 0x00, uint8_t(length), uint8_t(length >> 8)};
    out.reserve(out.size() + 9 + length);
    // Appends and never clears, so several frames can be packed into one datagram by passing the
    // same vector again.
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), payload, payload + length);
    out.push_back(0x00);
}

// Yields host byte order so that deviceAddress can do plain arithmetic on the result. Only dotted
// IPv4 text is accepted; host names fail, and hostOrder is then left untouched.
bool parseAddress(const std::string& text, uint32_t& hostOrder) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    hostOrder = ntohl(a.s_addr);
    return true;
}

std::string formatAddress(uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// Returns a bound socket that the caller owns and must close, or -1 with the reason in error. The
// address has to be numeric IPv4.
int bindUdp(const std::string& address, uint16_t port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "socket: " + std::string(strerror(errno));
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Large buffers both ways: a host sending back-to-back frames (a flash
    // transfer without flow-control pauses) must not lose them here.
    const int bufferBytes = 4 << 20;
    // These sizes are requests: the kernel may grant less, and the socket still works then, so the
    // results are not checked.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // The message is built before the close, which could otherwise overwrite errno and report
        // the wrong reason.
        error = "cannot bind " + address + ":" + std::to_string(port) + ": " + strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// When a datagram arrived, from the kernel's stamp (the socket asks for
// SO_TIMESTAMPNS); now where it carries none.
Clock::time_point arrivalTime(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
            continue;
        timespec stamp{};
        // Copied out rather than read through a cast pointer, since the control data carries no
        // promise of alignment for a timespec.
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        // The stamp is wall-clock time: it is carried over to the steady
        // clock by reading both. A thread preempted between the reads would
        // shift the arrival by as long as it waited, and could put a later
        // datagram before an earlier one; the wall clock is read between two
        // steady reads, and the closest of a few tries kept.
        timespec wall{};
        Clock::time_point now;
        Clock::duration spread = Clock::duration::max();
        // Stops as soon as one pair of steady reads lies within 50 us. Otherwise it makes three
        // tries, and the narrowest pair wins.
        for (int attempt = 0; attempt < 3 && spread > std::chrono::microseconds(50); ++attempt) {
            timespec read{};
            const Clock::time_point before = Clock::now();
            clock_gettime(CLOCK_REALTIME, &read);
            const Clock::time_point after = Clock::now();
            if (after - before < spread) {
                spread = after - before;
                // The wall clock was read somewhere between the two steady reads, so the midpoint
                // is off by at most half the spread: 20 us apart means an error of 10 us or less.
                now = before + spread / 2;
                wall = read;
            }
        }
        // The nanosecond part may be negative, and the sum still comes out right: a wall time of
        // 12 s 0 ns against a stamp of 11 s 999,999,000 ns gives 1 s - 999,999,000 ns, an age of 1
        // us.
        const auto age = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
        // A datagram waits far less than this; an age outside it means the
        // wall clock was set meanwhile.
        if (age >= Clock::duration::zero() && age < std::chrono::seconds(10))
            return now - std::chrono::duration_cast<Clock::duration>(age);
        return now;
    }
    return Clock::now();
}

// Reports per second per channel: far above any bus, yet a whole number of
// them per tick still fits an int.
double boundedRate(double rate) {
    // Written as a negated comparison because every comparison with NaN is false; testing rate <=
    // 0 would let NaN through to the credit arithmetic in streamLoop.
    if (!(rate > 0))
        return 0; // also NaN
    return std::min(rate, 1e7);
}

} // namespace

// State of one simulated device. The fields above the mutex are set by start before any thread
// runs, so the threads read them without locking. Other threads keep plain references and pointers
// to a Device, so it has to stay in place until stop has joined them.
struct Simulator::Device {
    int index = 0;
    std::string address;
    int socket = -1;
    Clock::time_point started;
    mutable std::mutex mutex; // everything below
    bool hasHost = false;
    // The sender of the latest datagram on this device's socket. A second host that sends anything
    // takes over all further traffic, streams included.
    sockaddr_in host{};
    std::vector<bool> canOpen, linOpen;
    std::vector<uint32_t> sequence; // per CAN channel, carried in the data bytes
    std::vector<uint32_t> linSequence; // per LIN channel, with waveforms only
    uint64_t streamDatagrams = 0;
    // Separate from mutex because a send may wait for socket buffer space, and counters and rules
    // must stay reachable meanwhile. Where both are held, sendMutex is taken first, as in the
    // split case of sendStreamDatagram; taking it while holding mutex could deadlock.
    std::mutex sendMutex; // keeps the parts of a split datagram together
    // Searched from the front, so the rule added first wins. Spent rules stay in the list with a
    // count of 0 and are skipped.
    std::vector<FaultRule> faults;
    DeviceCounters counters;
    std::vector<RequestRecord> log;
    // Restarted from zero by each bus load report, unlike counters.streamedFrames, which keeps
    // growing.
    uint64_t streamedSinceBusLoad = 0;
    std::vector<EchoRule> echoRules;
    std::deque<TransmitRecord> transmitLog;
    // Copied out under the mutex and called without it, so a peer may use
    // its port (or the simulator) from inside a callback.
    std::vector<std::shared_ptr<PeerEntry>> peers;
};

// The bus as a peer sees it, fixed to one device, protocol and channel. Each send method only
// fills a Scheduled item and queues it, so it is cheap to call from inside a callback, and calls
// are ignored while the simulator is not running. It holds references to the simulator and the
// device and must not be used after they are gone.
class Simulator::PeerPort : public BusPeerPort {
public:
    PeerPort(Simulator& sim, Device& device, uint8_t protocol, uint8_t channel)
        : m_sim(sim), m_device(device), m_protocol(protocol), m_channel(channel) {}
    void sendCan(const SimCanFrame& frame, int delayMs) override {
        Scheduled item;
        item.kind = Scheduled::CanFrame;
        item.device = &m_device;
        item.channel = m_channel;
        item.can = frame;
        m_sim.schedule(std::move(item), delayMs);
    }
    void sendCanError(uint32_t id, int delayMs) override {
        Scheduled item;
        item.kind = Scheduled::CanError;
        item.device = &m_device;
        item.channel = m_channel;
        item.can.id = id;
        m_sim.schedule(std::move(item), delayMs);
    }
    void sendLin(const SimLinRecord& record, int delayMs) override {
        Scheduled item;
        item.kind = Scheduled::LinFrame;
        item.device = &m_device;
        item.channel = m_channel;
        item.lin = record;
        m_sim.schedule(std::move(item), delayMs);
    }
    uint64_t deviceMicros() const override { return m_sim.deviceMicros(m_device); }
    int device() const override { return m_device.index; }
    int channel() const override { return m_channel; }
    uint8_t protocol() const { return m_protocol; }

private:
    Simulator& m_sim;
    Device& m_device;
    uint8_t m_protocol;
    uint8_t m_channel;
};

// Ties a peer to its port for the same lifetime. The device's list and the copies taken by
// handleTransmit share the entry, so the port reference given to attached() is valid only while
// one of them still holds it.
struct Simulator::PeerEntry {
    std::shared_ptr<BusPeer> peer;
    std::unique_ptr<PeerPort> port;
};

// Brings the options into the ranges the rest relies on: channel counts up to 16 fit the single
// bytes of the discovery reply, and framesPerDatagram keeps a full stream datagram within the UDP
// limit. The stream rate also goes into an atomic, because setStreamRate may change it while the
// stream threads read it.
Simulator::Simulator(Options options) : m_options(std::move(options)) {
    m_options.deviceCount = std::clamp(m_options.deviceCount, 1, 16);
    m_options.canChannels = std::clamp(m_options.canChannels, 0, 16);
    m_options.linChannels = std::clamp(m_options.linChannels, 0, 16);
    m_options.framesPerDatagram = std::clamp(m_options.framesPerDatagram, 1, maxFramesPerDatagram(m_options.fdFrames));
    m_options.streamRate = boundedRate(m_options.streamRate);
    m_streamRate.store(m_options.streamRate);
}

Simulator::~Simulator() { stop(); }

int Simulator::maxFramesPerDatagram(bool fdFrames) {
    // A report frame: 9 bytes of framing, the 16-byte record head, the data.
    const size_t reportBytes = 9 + 16 + (fdFrames ? 64 : 8);
    // With 8 data bytes a report takes 33 bytes, so (65507 - 100) / 33 = 1982 fit; with 64 data
    // bytes it takes 89, and 734 fit.
    return int((kMaxUdpPayload - kStreamFaultReserve) / reportBytes);
}

// Device n gets the base address plus n, counted on the whole 32-bit number, so a last octet of
// 255 carries into the next one. Returns an empty string when the base cannot be parsed, which
// start turns into an error.
std::string Simulator::deviceAddress(int device) const {
    uint32_t base = 0;
    if (!parseAddress(m_options.addressBase, base))
        return {};
    return formatAddress(base + uint32_t(device));
}

bool Simulator::start(std::string* error) {
    std::string why;
    for (int i = 0; i < m_options.deviceCount; ++i) {
        auto d = std::make_unique<Device>();
        d->index = i;
        d->address = deviceAddress(i);
        d->started = Clock::now();
        // The channel vectors get their final size here, and later code checks channel numbers
        // against that size. All channels begin closed.
        d->canOpen.assign(size_t(m_options.canChannels), false);
        d->linOpen.assign(size_t(m_options.linChannels), false);
        d->sequence.assign(size_t(m_options.canChannels), 0);
        d->linSequence.assign(size_t(m_options.linChannels), 0);
        d->socket = d->address.empty() ? -1 : bindUdp(d->address, m_options.port, why);
        if (d->socket >= 0) {
            const int one = 1;
            // Asks the kernel to stamp each arriving datagram, which arrivalTime reads. If this
            // fails, arrival falls back to the moment the datagram is read.
            setsockopt(d->socket, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
        }
        if (d->socket < 0) {
            if (error)
                *error = why.empty() ? "invalid address base " + m_options.addressBase : why;
            m_devices.clear();
            return false;
        }
        m_devices.push_back(std::move(d));
    }
    if (!m_options.discoveryAddress.empty()) {
        m_discoverySocket = bindUdp(m_options.discoveryAddress, m_options.discoveryPort, why);
        if (m_discoverySocket < 0) {
            if (error)
                *error = why;
            for (auto& d : m_devices)
                ::close(d->socket);
            m_devices.clear();
            return false;
        }
    }
    // Set before the first thread exists, since each loop ends at once when it finds this false.
    // The device list is complete by now as well, and the threads read it without a lock.
    m_running.store(true);
    for (auto& d : m_devices) {
        Device* device = d.get();
        m_threads.emplace_back([this, device] { receiveLoop(*device); });
    }
    for (size_t i = 0; i < m_devices.size(); ++i)
        m_threads.emplace_back([this, i] { streamLoop(i); });
    if (m_discoverySocket >= 0)
        m_threads.emplace_back([this] { discoveryLoop(); });
    m_threads.emplace_back([this] { schedulerLoop(); });
    return true;
}

// Shuts down in a fixed order: detach peers, clear the running flag, wake the waiting threads,
// join them, and only then close the sockets, so no thread can use a descriptor after it is
// closed. A further call finds the flag down and no threads and returns early. The devices are
// kept, so counters and logs can still be read.
void Simulator::stop() {
    // Peers first: their own threads may still be putting frames on the bus.
    for (auto& d : m_devices) {
        std::vector<std::shared_ptr<PeerEntry>> peers;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            peers.swap(d->peers);
        }
        detachPeers(std::move(peers));
    }
    {
        // The flag changes under m_stopMutex so that a thread which has just tested it, and is
        // about to wait on m_stopCv, cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (!m_running.exchange(false) && m_threads.empty())
            return;
    }
    m_stopCv.notify_all();
    {
        // Drops frames still waiting for their time. Taking the lock also ensures that the
        // scheduler is either waiting, and gets the notification, or will see the cleared flag on
        // its next pass.
        std::lock_guard<std::mutex> lock(m_scheduleMutex);
        m_scheduled.clear();
    }
    m_scheduleCv.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
    for (auto& d : m_devices) {
        ::close(d->socket);
        d->socket = -1;
    }
    if (m_discoverySocket >= 0)
        ::close(m_discoverySocket);
    m_discoverySocket = -1;
}

uint64_t Simulator::deviceMicros(const Device& d) const { return deviceMicrosAt(d, Clock::now()); }

// Device time in microseconds. baseTime is in tenths of a microsecond, so 10,000,000 starts the
// clock at 1,000,000. A time before the device started counts as zero elapsed, since the unsigned
// cast would turn a negative value into a huge one.
uint64_t Simulator::deviceMicrosAt(const Device& d, Clock::time_point when) const {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(when - d.started).count();
    return m_options.baseTime / 10 + uint64_t(std::max<int64_t>(since, 0));
}

// Copies the host address and lets go of the mutex before sending, because sendRaw may wait.
// Without a host the bytes are silently discarded and not counted.
void Simulator::sendTo(Device& d, const std::vector<uint8_t>& bytes) {
    sockaddr_in host;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.hasHost)
            return;
        host = d.host;
        ++d.counters.datagramsSent;
    }
    std::lock_guard<std::mutex> sendLock(d.sendMutex);
    sendRaw(d, bytes.data(), bytes.size(), host);
}

void Simulator::sendRaw(Device& d, const uint8_t* bytes, size_t length, const sockaddr_in& host) {
    // A full socket buffer is waited out rather than dropped: loss must be
    // the host's, never the simulator's.
    while (::sendto(d.socket, bytes, length, 0, reinterpret_cast<const sockaddr*>(&host), sizeof host) < 0) {
        // Other errors, and a simulator that is stopping, end the loop and give up the datagram;
        // without the running check, stop could hang in join behind a buffer that stays full.
        if ((errno != ENOBUFS && errno != EAGAIN && errno != EINTR) || !m_running.load())
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Sends streamed CAN reports, damaging every streamFaultEvery-th datagram on request. Only
// datagrams sent while a host is known are numbered, so the pattern starts with the first one
// sent. The caller's vector may be changed, and sendBurst clears it afterwards.
void Simulator::sendStreamDatagram(Device& d, std::vector<uint8_t>& datagram) {
    uint64_t number;
    sockaddr_in host;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.hasHost)
            return;
        number = ++d.streamDatagrams;
        host = d.host;
    }
    const int every = m_options.streamFaultEvery;
    if (every <= 0 || m_options.streamFault.empty() || number % uint64_t(every) != 0) {
        sendTo(d, datagram);
        return;
    }
    static const char* const kinds[] = {"split", "garbage", "badlength", "oversize"};
    // For "mixed" the kinds take turns, beginning at the second: with a fault every 10 datagrams,
    // number 10 gets 10 / 10 % 4 = 1, garbage, 20 badlength, 30 oversize and 40 split.
    const std::string kind =
        m_options.streamFault == "mixed" ? kinds[(number / uint64_t(every)) % 4] : m_options.streamFault;
    if (kind == "split" && datagram.size() > 1) {
        // Held across both halves so that an answer or echo from another thread cannot slip
        // between them.
        std::lock_guard<std::mutex> sendLock(d.sendMutex);
        const size_t half = datagram.size() / 2;
        sendRaw(d, datagram.data(), half, host);
        sendRaw(d, datagram.data() + half, datagram.size() - half, host);
        std::lock_guard<std::mutex> lock(d.mutex);
        d.counters.datagramsSent += 2;
        return;
    }
    if (kind == "garbage") {
        // Stray bytes ahead of the first frame, among them a 0x55 that no 0xAA follows, so a
        // reader has to search for the real header.
        datagram.insert(datagram.begin(), {0x13, 0x55, 0x37});
    } else if (kind == "badlength") {
        // A well-formed header announcing 65535 payload bytes, more than the datagram holds,
        // placed before the intact frames.
        datagram.insert(datagram.begin(), {0x55, 0xAA, 0x01, 0x40, 0x00, 0x00, 0xFF, 0xFF});
    } else if (kind == "oversize") {
        uint8_t record[80] = {};
        record[4] = 65; // dataLength beyond any CAN frame
        // Adds 89 bytes, 9 of framing and 80 of record, which is the most any of these faults adds
        // and what kStreamFaultReserve leaves room for.
        appendDeviceFrame(datagram, kProtoCan, 0x40, 0, record, sizeof record);
    }
    sendTo(d, datagram);
}

// Takes in everything the host sends to one device, and runs the handlers on this same thread.
// Requests of a device are therefore handled strictly in order, and a delayed answer or a slow
// peer callback holds up what arrives after it.
void Simulator::receiveLoop(Device& d) {
    // Larger than the biggest UDP payload, so recvmsg cannot cut a datagram short.
    std::vector<uint8_t> buffer(65536);
    while (m_running.load()) {
        pollfd p{d.socket, POLLIN, 0};
        // The 50 ms limit is what lets the loop notice that the simulator is stopping when no
        // traffic comes in.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(d.socket, &message, 0);
        if (n < 0)
            continue;
        const Clock::time_point arrived = arrivalTime(message);
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // Done for each datagram before looking at its content, so even a keep-alive or
            // garbage makes its sender the host.
            d.host = from;
            d.hasHost = true;
        }
        if (n == 1 && buffer[0] == 0xFF) {
            std::lock_guard<std::mutex> lock(d.mutex);
            ++d.counters.keepAlives;
            m_changed.notify_all();
            continue;
        }
        // One datagram may carry several host frames.
        size_t pos = 0;
        bool any = false;
        // Nine bytes is the smallest frame: 8 of header and 1 of trailer, with no payload. pos
        // never passes n, as it moves by one byte or by a frame already known to fit, so the
        // unsigned subtraction cannot wrap.
        while (size_t(n) - pos >= 9) {
            // Not at a header, so the scan moves on one byte and finds frames behind stray bytes.
            if (buffer[pos] != 0xAA || buffer[pos + 1] != 0x55) {
                ++pos;
                continue;
            }
            const size_t length = size_t(buffer[pos + 6]) | size_t(buffer[pos + 7]) << 8;
            // A length reaching past the end stops the scan and drops the rest; frames are not
            // pieced together across datagrams. For example, length bytes 10 00 mean 16 payload
            // bytes and need 25 bytes in all.
            if (size_t(n) - pos < length + 9)
                break;
            handleFrame(d, buffer.data() + pos, length, arrived);
            any = true;
            pos += length + 9;
        }
        // Counts datagrams without a single complete frame, including empty ones. Garbage next to
        // a valid frame is not counted.
        if (!any) {
            std::lock_guard<std::mutex> lock(d.mutex);
            ++d.counters.garbageDatagrams;
        }
        m_changed.notify_all();
    }
}

// Handles one complete frame from the host. Transmits take their own path and get no answer;
// anything else is counted, logged, applied to the channel state and answered, with a matching
// fault rule able to change that answer.
void Simulator::handleFrame(Device& d, const uint8_t* f, size_t length, Clock::time_point arrived) {
    const uint8_t protocol = f[2], command = f[3], channel = f[4], subCode = f[5];
    const uint8_t* payload = f + 8;
    if (command == 0x30 && (protocol == kProtoCan || protocol == kProtoLin)) {
        handleTransmit(d, protocol, channel, payload, length, arrived);
        return;
    }
    // Only this request carries a parameter number, in its first payload byte. For others it stays
    // -1, which a fault rule naming a parameter cannot match.
    const int paramId = (protocol == kProtoCan && command == 0x60 && subCode == 2 && length > 0) ? payload[0] : -1;
    FaultRule fault;
    // Chosen before the state changes, since a refusal must keep the channel as it was. takeFault
    // locks the device mutex itself, so it has to be called outside the block below.
    const bool faulty = takeFault(d, protocol, command, paramId, fault);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        ++d.counters.requests;
        if (d.log.size() < kMaxLog)
            d.log.push_back(RequestRecord{protocol, command, channel, subCode,
                                          std::vector<uint8_t>(payload, payload + length)});
        // A channel refused with an error status stays as it was; a lost
        // answer does not undo what the device did.
        const bool refused = faulty && fault.action == FaultRule::Status && uint8_t(fault.value) != 0;
        if ((command == 0x10 || command == 0x20) && !refused) {
            auto& open = protocol == kProtoLin ? d.linOpen : d.canOpen;
            if (channel < open.size())
                open[channel] = command == 0x10;
        }
    }
    std::vector<uint8_t> answerPayload{0x00};
    if (protocol == kProtoDevice && command == 0x40) {
        answerPayload.assign(8, 0);
        // A configured baseTime is returned unchanged each time; otherwise the running device
        // clock is converted from microseconds to tenths of a microsecond.
        put64(answerPayload.data(), m_options.baseTime ? m_options.baseTime : deviceMicros(d) * 10);
    } else if (protocol == kProtoDevice && command == 0x60) {
        const uint32_t v = m_options.firmwareVersion;
        // The version goes high byte first, unlike the little-endian numbers elsewhere: 0x01020304
        // is sent as 01 02 03 04.
        answerPayload = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    } else if ((command == 0x10 || command == 0x20) && protocol != kProtoCan && protocol != kProtoLin) {
        answerPayload = {0x01};
    }
    answer(d, protocol, command, channel, answerPayload, faulty, fault);
}

// Finds the first rule that fits the request and uses up one of its counts. A protocol, command or
// paramId of -1 matches anything, and a negative count never runs out. With count 2 the rule fits
// twice, then reads 0 and lets later rules have their turn.
bool Simulator::takeFault(Device& d, uint8_t protocol, uint8_t command, int paramId, FaultRule& applied) {
    std::lock_guard<std::mutex> lock(d.mutex);
    for (FaultRule& rule : d.faults) {
        if (rule.count == 0 || (rule.protocol >= 0 && rule.protocol != protocol) ||
            (rule.command >= 0 && rule.command != command) || (rule.paramId >= 0 && rule.paramId != paramId))
            continue;
        if (rule.count > 0)
            --rule.count;
        applied = rule;
        // Counted here because answer returns for a drop before it touches any counter.
        if (applied.action == FaultRule::Drop)
            ++d.counters.droppedAnswers;
        return true;
    }
    return false;
}

// Builds and sends the reply, bent by the fault rule if one applied. A dropped answer leaves
// without counting; the other kinds count as answers.
void Simulator::answer(Device& d, uint8_t protocol, uint8_t command, uint8_t channel,
                       const std::vector<uint8_t>& payload, bool faulty, const FaultRule& applied) {
    std::vector<uint8_t> body = payload;
    uint8_t answerChannel = channel;
    if (faulty) {
        switch (applied.action) {
        case FaultRule::Drop:
            return;
        case FaultRule::Delay: {
            std::unique_lock<std::mutex> lock(m_stopMutex);
            // Waits on the stop condition instead of sleeping, so stop does not have to sit out a
            // long delay. Only this device's receive thread is held.
            m_stopCv.wait_for(lock, std::chrono::milliseconds(applied.value), [this] { return !m_running.load(); });
            break;
        }
        case FaultRule::Status:
            body = {uint8_t(applied.value)};
            break;
        case FaultRule::WrongChannel:
            // The channel is a single byte, so 255 becomes 0.
            answerChannel = uint8_t(channel + 1);
            break;
        }
    }
    std::vector<uint8_t> out;
    appendDeviceFrame(out, protocol, command, answerChannel, body.data(), body.size());
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        ++d.counters.answers;
    }
    sendTo(d, out);
}

// Counts and logs every transmit, but one too short for its protocol (16 bytes for CAN, 24 for
// LIN) goes no further: no echo, no tap event, no peer callback. The time used throughout is the
// datagram's arrival, so time spent in the receive loop does not show in the stamps.
void Simulator::handleTransmit(Device& d, uint8_t protocol, uint8_t channel, const uint8_t* payload,
                               size_t length, Clock::time_point arrived) {
    // Transmit: no answer; the device echoes it as a report, then the nodes
    // on the bus see it.
    const uint64_t now = deviceMicrosAt(d, arrived);
    const bool isCan = protocol == kProtoCan && length >= 16;
    const bool isLin = protocol == kProtoLin && length >= 24;
    SimCanFrame canFrame;
    SimLinRecord linRecord{};
    std::vector<uint8_t> echoPayload;
    if (isCan) {
        const size_t n = std::min<size_t>(length, 80);
        echoPayload.assign(payload, payload + n);
        echoPayload[7] = 1; // transmitted
        put64(echoPayload.data() + 8, now);
        canFrame.id = uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16 |
                      uint32_t(payload[3]) << 24;
        canFrame.flags = payload[5];
        // The announced length is held to the bytes really present and to the 64 of the largest
        // CAN FD frame: a 20-byte record announcing 8 data bytes yields only 4.
        const size_t dataLength = std::min<size_t>({payload[4], n - 16, 64});
        canFrame.data.assign(payload + 16, payload + 16 + dataLength);
    } else if (isLin) {
        std::copy(payload, payload + 24, linRecord.begin());
        echoPayload.assign(payload, payload + 24);
        echoPayload[6] |= 0x10; // written by this node
        put64(echoPayload.data() + 8, now);
    }
    EchoRule rule;
    bool ruled = false;
    std::vector<std::shared_ptr<PeerEntry>> peers;
    {
        // One lock covers counting, logging, choosing the echo rule and copying the peer list. The
        // tap, the sending and the callbacks below all work on copies.
        std::lock_guard<std::mutex> lock(d.mutex);
        ++(protocol == kProtoCan ? d.counters.canTransmits : d.counters.linTransmits);
        TransmitRecord record;
        record.deviceMicros = now;
        record.arrival = arrived;
        record.protocol = protocol;
        record.channel = channel;
        record.record.assign(payload, payload + length);
        d.transmitLog.push_back(std::move(record));
        if (d.transmitLog.size() > kMaxTransmitLog)
            d.transmitLog.pop_front();
        if (isCan) {
            for (EchoRule& r : d.echoRules) {
                // Same matching as for faults: a negative id fits every frame, and a count of 0
                // marks a spent rule. Only CAN transmits are checked against echo rules.
                if (r.count == 0 || (r.id >= 0 && uint32_t(r.id) != canFrame.id))
                    continue;
                if (r.count > 0)
                    --r.count;
                rule = r;
                ruled = true;
                break;
            }
        }
        for (const auto& p : d.peers)
            if (p->port->protocol() == protocol && p->port->channel() == channel)
                peers.push_back(p);
    }
    // Called on this device's receive thread, whatever an echo rule does to the echo, so a dropped
    // echo still shows up on the tap.
    if (m_busTap && (isCan || isLin)) {
        BusTapEvent event;
        event.device = d.index;
        event.protocol = protocol;
        event.channel = channel;
        event.fromHost = true;
        event.deviceMicros = now;
        event.can = canFrame;
        event.lin = linRecord;
        m_busTap(event);
    }
    if (!echoPayload.empty()) {
        uint8_t echoChannel = channel;
        int delayMs = 0;
        bool drop = false;
        if (ruled) {
            switch (rule.action) {
            case EchoRule::Drop: drop = true; break;
            case EchoRule::Delay: delayMs = std::max(0, rule.value); break;
            case EchoRule::WrongChannel: echoChannel = uint8_t(channel + 1); break;
            case EchoRule::AsReceived: echoPayload[7] = 2; break;
            }
        }
        if (!drop) {
            // A delayed echo is queued ready-made and keeps the stamp of the transmit's arrival;
            // dispatch does not stamp it again. Waiting here instead would stall the device's
            // reception.
            if (delayMs > 0) {
                Scheduled item;
                item.kind = Scheduled::Echo;
                item.device = &d;
                item.channel = echoChannel;
                item.protocol = protocol;
                item.echo = std::move(echoPayload);
                schedule(std::move(item), delayMs);
            } else {
                std::vector<uint8_t> out;
                appendDeviceFrame(out, protocol, 0x40, echoChannel, echoPayload.data(), echoPayload.size());
                sendTo(d, out);
            }
        }
    }
    // Peers are called after an undelayed echo has been sent, so a reply they give now follows
    // that echo. When the echo is delayed, a peer's reply can overtake it.
    for (const auto& p : peers) {
        if (isCan)
            p->peer->onCanTransmit(canFrame, now);
        else if (isLin)
            p->peer->onLinTransmit(linRecord, now);
    }
}

void Simulator::schedule(Scheduled item, int delayMs) {
    // Always through the one scheduler thread, also when due now, so the
    // frames of a peer leave in the order it gave them.
    if (!m_running.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_scheduleMutex);
        m_scheduled.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, delayMs)), std::move(item));
    }
    m_scheduleCv.notify_all();
}

// Sends queued items when they fall due. It takes the earliest entry each time, and looks again
// after every wait, because an item with a nearer time may have been added or the queue emptied by
// stop.
void Simulator::schedulerLoop() {
    std::unique_lock<std::mutex> lock(m_scheduleMutex);
    while (m_running.load()) {
        if (m_scheduled.empty()) {
            m_scheduleCv.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const auto due = m_scheduled.begin()->first;
        if (Clock::now() < due) {
            m_scheduleCv.wait_until(lock, due);
            continue;
        }
        Scheduled item = std::move(m_scheduled.begin()->second);
        m_scheduled.erase(m_scheduled.begin());
        // Released while sending: dispatch may wait for the socket and calls the bus tap, and a
        // tap that makes a peer send would otherwise block on this very mutex.
        lock.unlock();
        dispatch(item);
        lock.lock();
    }
}

// Turns a queued item into a device frame. Frames from peers are stamped with the time they leave,
// not the time they were queued. The tap is told before the frame is sent, and also when no host
// is there to receive it.
void Simulator::dispatch(Scheduled& item) {
    Device& d = *item.device;
    std::vector<uint8_t> out;
    const uint64_t now = deviceMicros(d);
    BusTapEvent event;
    event.device = d.index;
    event.channel = item.channel;
    event.deviceMicros = now;
    switch (item.kind) {
    case Scheduled::Echo:
        appendDeviceFrame(out, item.protocol, 0x40, item.channel, item.echo.data(), item.echo.size());
        sendTo(d, out);
        return; // the transmit was tapped when the device took it
    case Scheduled::CanFrame:
    case Scheduled::CanError: {
        uint8_t head[16] = {};
        put32(head, item.can.id);
        // An error report carries no data whatever the item holds; other frames are cut to 64
        // bytes. The tap event below is trimmed the same way, so both show the same frame.
        const size_t dataLength = item.kind == Scheduled::CanError ? 0 : std::min<size_t>(item.can.data.size(), 64);
        head[4] = uint8_t(dataLength);
        head[5] = item.can.flags;
        head[7] = item.kind == Scheduled::CanError ? 4 : 2;
        put64(head + 8, now);
        out = canReport(item.channel, head, dataLength, item.can.data.data());
        event.protocol = kProtoCan;
        event.error = item.kind == Scheduled::CanError;
        event.can = item.can;
        if (event.error)
            event.can.data.clear();
        else
            event.can.data.resize(dataLength);
        break;
    }
    case Scheduled::LinFrame:
        // Bytes 8 to 15 of the record hold the time stamp, so whatever the peer put there is
        // overwritten.
        put64(item.lin.data() + 8, now);
        appendDeviceFrame(out, kProtoLin, 0x40, item.channel, item.lin.data(), item.lin.size());
        event.protocol = kProtoLin;
        event.lin = item.lin;
        break;
    }
    if (m_busTap)
        m_busTap(event);
    sendTo(d, out);
}

// Attaches a peer to one channel of a device. Bad arguments are ignored without notice. The
// channel need only fit a byte; it is not compared with the configured channel count.
void Simulator::addPeer(int device, int protocol, int channel, std::shared_ptr<BusPeer> peer) {
    if (!peer || device < 0 || device >= int(m_devices.size()) || channel < 0 || channel > 0xFF ||
        (protocol != kProtoCan && protocol != kProtoLin))
        return;
    Device& d = *m_devices[size_t(device)];
    auto entry = std::make_shared<PeerEntry>();
    entry->peer = std::move(peer);
    entry->port = std::make_unique<PeerPort>(*this, d, uint8_t(protocol), uint8_t(channel));
    // Called before the peer is listed, so it has its port before the first transmit can reach it,
    // and without the mutex, so it may use the port right away.
    entry->peer->attached(*entry->port);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.peers.push_back(std::move(entry));
}

void Simulator::clearPeers(int device) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::vector<std::shared_ptr<PeerEntry>> peers;
    {
        std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
        // The list is taken out under the lock and the peers are told afterwards, since a peer may
        // call back into functions that lock the same mutex.
        peers.swap(m_devices[size_t(device)]->peers);
    }
    detachPeers(std::move(peers));
}

// A receive thread that copied the list earlier may still be inside a callback, so a peer has to
// cope with onCanTransmit or onLinTransmit running during or just after detached().
void Simulator::detachPeers(std::vector<std::shared_ptr<PeerEntry>> peers) {
    for (const auto& p : peers)
        p->peer->detached();
    // A receive thread may still hold a copy of an entry for one callback;
    // the entry (and its port) lives until that copy is gone.
}

void Simulator::addEchoRule(int device, const EchoRule& rule) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->echoRules.push_back(rule);
}

void Simulator::clearEchoRules(int device) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->echoRules.clear();
}

std::vector<TransmitRecord> Simulator::transmitLog(int device) const {
    if (device < 0 || device >= int(m_devices.size()))
        return {};
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    const auto& log = m_devices[size_t(device)]->transmitLog;
    return std::vector<TransmitRecord>(log.begin(), log.end());
}

void Simulator::clearTransmitLog(int device) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->transmitLog.clear();
}

size_t Simulator::maxTransmitLog() { return kMaxTransmitLog; }

// The tap is read without a lock by the receive threads and the scheduler thread, so it has to be
// set before start. Those threads may also call it at the same time, so it must guard its own
// state.
void Simulator::setBusTap(BusTap tap) { m_busTap = std::move(tap); }

// Builds one complete CAN report frame. record16 must point to 16 bytes and is copied as it is, so
// the caller has to keep the length in byte 4 in step with dataLen, which is cut to 64 here.
std::vector<uint8_t> Simulator::canReport(uint8_t channel, const uint8_t* record16, size_t dataLen,
                                          const uint8_t* data) {
    std::vector<uint8_t> out;
    dataLen = std::min<size_t>(dataLen, 64);
    uint8_t record[80] = {};
    std::memcpy(record, record16, 16);
    if (dataLen > 0) // an empty payload may come as a null pointer, which memcpy must not get
        std::memcpy(record + 16, data, dataLen);
    appendDeviceFrame(out, kProtoCan, 0x40, channel, record, 16 + dataLen);
    return out;
}

// Sends count reports on one channel, packed into datagrams, on the calling thread. It works on
// closed channels too. Returns false for bad arguments or when no host is known, and true without
// sending anything for a count of 0.
bool Simulator::sendBurst(int device, int channel, int count) {
    if (device < 0 || device >= int(m_devices.size()) || count < 0 || channel < 0 || channel > 0xFF)
        return false;
    Device& d = *m_devices[size_t(device)];
    if (!hasHost(device))
        return false;
    const size_t dataLen = m_options.fdFrames ? 64 : 8;
    std::vector<uint8_t> datagram;
    int inDatagram = 0;
    uint64_t sent = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t seq;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // Taken one at a time under the lock, so a burst command running beside the stream
            // thread never repeats a number. A channel beyond the configured ones has no counter
            // and sends 0 each time.
            seq = channel < int(d.sequence.size()) ? d.sequence[size_t(channel)]++ : 0;
        }
        uint8_t head[16] = {};
        put32(head, 0x100u + uint32_t(channel));
        head[4] = uint8_t(dataLen);
        head[5] = m_options.fdFrames ? 0x48 : 0x00;
        head[7] = 2; // received
        put64(head + 8, deviceMicros(d));
        uint8_t data[64] = {};
        if (m_options.waveforms)
            StreamWaveforms::fillCan(data, seq);
        else
            put32(data, seq);
        const auto frame = canReport(uint8_t(channel), head, dataLen, data);
        datagram.insert(datagram.end(), frame.begin(), frame.end());
        ++sent;
        // The second condition flushes the last, partly filled datagram: 25 frames at 10 per
        // datagram go out as 10, 10 and 5.
        if (++inDatagram == m_options.framesPerDatagram || i + 1 == count) {
            sendStreamDatagram(d, datagram);
            datagram.clear();
            inDatagram = 0;
        }
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.counters.streamedFrames += sent;
        d.streamedSinceBusLoad += sent;
    }
    m_changed.notify_all();
    return true;
}

void Simulator::streamLoop(size_t i) {
    // One streaming thread per device, so sixteen devices can each go far
    // beyond a bus's physical rate.
    Device& d = *m_devices[i];
    auto last = Clock::now();
    auto lastBusLoad = last;
    auto lastLin = last;
    double credit = 0;
    while (m_running.load()) {
        {
            std::unique_lock<std::mutex> lock(m_stopMutex);
            m_stopCv.wait_for(lock, std::chrono::milliseconds(1), [this] { return !m_running.load(); });
        }
        const auto now = Clock::now();
        // Measured rather than assumed to be 1 ms, so a late wake-up is made good with more
        // frames.
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        const double rate = m_streamRate.load();
        // Copied under the lock and used after it, because sendBurst and sendTo lock the same
        // mutex themselves.
        std::vector<int> openCan, openLin;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // last has already moved on, so time spent without a host does not build up frames to
            // send later.
            if (!d.hasHost)
                continue;
            for (size_t c = 0; c < d.canOpen.size(); ++c)
                if (d.canOpen[c])
                    openCan.push_back(int(c));
            for (size_t c = 0; c < d.linOpen.size(); ++c)
                if (d.linOpen[c])
                    openLin.push_back(int(c));
        }
        if (rate > 0 && !openCan.empty()) {
            credit = std::min(credit + rate * elapsed, rate / 10); // at most 100 ms of backlog
            const int whole = int(credit);
            if (whole > 0) {
                // The fraction stays for the next round: at 1500 frames per second, 1 ms gives
                // 1.5, so one frame goes out and 0.5 carries over, making two the next time.
                credit -= whole;
                // Each open channel gets the full amount, so the rate applies per channel, not per
                // device.
                for (int c : openCan)
                    sendBurst(int(i), c, whole);
            }
        } else {
            // Starting again from zero keeps a channel opened later from receiving a leftover
            // amount.
            credit = 0;
        }
        // LIN traffic at a LIN-like pace: one frame per open channel every
        // linIntervalMs (100 ms unless set).
        if (rate > 0 && !openLin.empty() && now - lastLin >= std::chrono::milliseconds(m_options.linIntervalMs)) {
            lastLin = now;
            for (int c : openLin) {
                uint8_t record[24] = {};
                record[0] = 0x10 + uint8_t(c);
                record[1] = 8;
                record[2] = 1;
                record[3] = 1;
                // Bytes 8 to 15 are the time stamp and 16 to 23 the data, which stays zero without
                // waveforms. These frames go straight to sendTo, so stream faults do not touch
                // them and streamedFrames does not count them.
                put64(record + 8, deviceMicros(d));
                if (m_options.waveforms) {
                    uint32_t seq;
                    {
                        std::lock_guard<std::mutex> lock(d.mutex);
                        seq = d.linSequence[size_t(c)]++;
                    }
                    StreamWaveforms::fillLin(record + 16, seq);
                }
                std::vector<uint8_t> out;
                appendDeviceFrame(out, kProtoLin, 0x40, uint8_t(c), record, 24);
                sendTo(d, out);
            }
        }
        if (m_options.busLoadIntervalMs > 0 &&
            now - lastBusLoad >= std::chrono::milliseconds(m_options.busLoadIntervalMs)) {
            const uint32_t period =
                uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(now - lastBusLoad).count());
            lastBusLoad = now;
            sendBusLoad(d, period);
        }
    }
}

// Reports the load since the previous report, from the counters rather than from real bus timing.
// period is the length of that span in microseconds and caps the busy time of each channel.
void Simulator::sendBusLoad(Device& d, uint32_t period) {
    // The host reads a device without CAN channels as one with two.
    const size_t n = size_t(m_options.canChannels < 1 ? 2 : m_options.canChannels);
    // Layout: 4 bytes of period, 8 per channel, then three 4-byte totals at the end, which makes 4
    // + 8n + 12 = 8n + 16.
    std::vector<uint8_t> payload(8 * n + 16, 0);
    DeviceCounters c;
    uint64_t streamed;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.hasHost)
            return;
        c = d.counters;
        streamed = d.streamedSinceBusLoad;
        d.streamedSinceBusLoad = 0;
        ++d.counters.busLoadReports;
    }
    put32(payload.data(), period);
    // Streamed frames are spread evenly over the channels, whichever of them really carried the
    // traffic. With 400 frames, 2 channels and a period of 100,000 us, each reports 200 frames and
    // 200 * 250 = 50,000 us.
    const uint32_t perChannel = uint32_t(streamed / n);
    for (size_t ch = 0; ch < n; ++ch) {
        put32(payload.data() + 4 + 8 * ch, perChannel);
        // About 250 us of bus time per classic frame at 500 kbit/s.
        put32(payload.data() + 8 + 8 * ch, std::min<uint32_t>(period, perChannel * 250));
    }
    const size_t L = payload.size();
    // Taken from counters that run since the start, so these three values keep growing from report
    // to report, unlike the per-channel ones.
    put32(payload.data() + L - 12, uint32_t(c.canTransmits + c.linTransmits));
    put32(payload.data() + L - 8, uint32_t((c.canTransmits + c.linTransmits) * 25));
    put32(payload.data() + L - 4, uint32_t(c.datagramsSent * 33));
    std::vector<uint8_t> out;
    appendDeviceFrame(out, kProtoCan, 0x70, 0, payload.data(), payload.size());
    sendTo(d, out);
}

// Answers discovery requests once per device. The sender does not become anyone's host by this;
// that takes a datagram to the device's own socket.
void Simulator::discoveryLoop() {
    std::vector<uint8_t> buffer(2048);
    while (m_running.load()) {
        pollfd p{m_discoverySocket, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_discoverySocket, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 9 || buffer[0] != 0xAA || buffer[1] != 0x55 || buffer[2] != kProtoDiscovery || buffer[3] != 0xFF)
            continue;
        // Every device answers from its own address, as real devices on one
        // segment each answer the broadcast.
        std::vector<uint8_t> reply = {0xAA, 0x55, 0x00, 0xFF, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x01, 0x00,
                                      uint8_t(m_options.canChannels), 0x00, 0x05, 0x00, uint8_t(m_options.linChannels),
                                      0x00};
        for (auto& d : m_devices) {
            // Sent through the device's socket, so the reply's source address tells the requester
            // where that device is.
            if (::sendto(d->socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from) > 0)
                m_discoveryReplies.fetch_add(1);
        }
    }
}

void Simulator::addFault(int device, const FaultRule& rule) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->faults.push_back(rule);
}

void Simulator::clearFaults(int device) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->faults.clear();
}

// Sends the bytes to the host exactly as given, without framing. It tries once, with no waiting
// for a full buffer, and returns false when the send fails. An empty vector sends an empty
// datagram, for which sendto returns 0, hence the >= 0.
bool Simulator::injectDatagram(int device, const std::vector<uint8_t>& bytes) {
    if (device < 0 || device >= int(m_devices.size()) || !hasHost(device))
        return false;
    Device& d = *m_devices[size_t(device)];
    sockaddr_in host;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        host = d.host;
        ++d.counters.datagramsSent;
    }
    return ::sendto(d.socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&host), sizeof host) >= 0;
}

void Simulator::setStreamRate(double rate) { m_streamRate.store(boundedRate(rate)); }

// Changes the state directly, with no request, answer or log entry. Any protocol other than LIN
// addresses the CAN channels, and channels out of range are ignored.
void Simulator::setChannelOpen(int device, int protocol, int channel, bool open) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    Device& d = *m_devices[size_t(device)];
    std::lock_guard<std::mutex> lock(d.mutex);
    auto& set = protocol == kProtoLin ? d.linOpen : d.canOpen;
    if (channel >= 0 && channel < int(set.size()))
        set[size_t(channel)] = open;
}

DeviceCounters Simulator::counters(int device) const {
    if (device < 0 || device >= int(m_devices.size()))
        return {};
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    return m_devices[size_t(device)]->counters;
}

// Each device is read under its own lock, one after another, so while traffic runs the sums are
// not a snapshot of one instant.
DeviceCounters Simulator::totals() const {
    DeviceCounters t;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        const DeviceCounters c = counters(i);
        t.requests += c.requests;
        t.answers += c.answers;
        t.droppedAnswers += c.droppedAnswers;
        t.keepAlives += c.keepAlives;
        t.canTransmits += c.canTransmits;
        t.linTransmits += c.linTransmits;
        t.streamedFrames += c.streamedFrames;
        t.datagramsSent += c.datagramsSent;
        t.busLoadReports += c.busLoadReports;
        t.garbageDatagrams += c.garbageDatagrams;
    }
    return t;
}

std::vector<RequestRecord> Simulator::requestLog(int device) const {
    if (device < 0 || device >= int(m_devices.size()))
        return {};
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    return m_devices[size_t(device)]->log;
}

void Simulator::clearRequestLog(int device) {
    if (device < 0 || device >= int(m_devices.size()))
        return;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    m_devices[size_t(device)]->log.clear();
}

bool Simulator::isChannelOpen(int device, int protocol, int channel) const {
    if (device < 0 || device >= int(m_devices.size()))
        return false;
    const Device& d = *m_devices[size_t(device)];
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto& set = protocol == kProtoLin ? d.linOpen : d.canOpen;
    return channel >= 0 && channel < int(set.size()) && set[size_t(channel)];
}

bool Simulator::hasHost(int device) const {
    if (device < 0 || device >= int(m_devices.size()))
        return false;
    std::lock_guard<std::mutex> lock(m_devices[size_t(device)]->mutex);
    return m_devices[size_t(device)]->hasHost;
}

// Waits until the predicate accepts the counters, of one device or, for a negative number, of all
// together. It is tested before the deadline, so a timeout of 0 still gives one check. The
// predicate runs with m_waitMutex held and must not call waitFor itself.
bool Simulator::waitFor(int device, const std::function<bool(const DeviceCounters&)>& predicate, int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_waitMutex);
    while (!predicate(device < 0 ? totals() : counters(device))) {
        if (Clock::now() >= deadline)
            return false;
        // Limited to 10 ms because notifications are sent without holding m_waitMutex and can be
        // missed, and because some counters, such as the bus load reports, change without one.
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// One digit per channel, 1 for open, and a dash where there are none: two CAN channels with the
// first open and no LIN give "can=10 lin=-".
std::string Simulator::channelsText(int device) const {
    if (device < 0 || device >= int(m_devices.size()))
        return "error: bad device\n";
    const Device& d = *m_devices[size_t(device)];
    std::lock_guard<std::mutex> lock(d.mutex);
    auto states = [](const std::vector<bool>& open) {
        std::string text;
        for (bool o : open)
            text += o ? '1' : '0';
        return text.empty() ? std::string("-") : text;
    };
    return "device " + std::to_string(device) + " open: can=" + states(d.canOpen) + " lin=" + states(d.linOpen) + "\n";
}

std::string Simulator::statsText() const {
    std::ostringstream out;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        const DeviceCounters c = counters(i);
        out << "device " << i << " " << m_devices[size_t(i)]->address << ": requests=" << c.requests
            << " answers=" << c.answers << " dropped=" << c.droppedAnswers << " keepalives=" << c.keepAlives
            << " can_tx=" << c.canTransmits << " lin_tx=" << c.linTransmits << " streamed=" << c.streamedFrames
            << " datagrams=" << c.datagramsSent << " busload=" << c.busLoadReports
            << " garbage=" << c.garbageDatagrams << "\n";
    }
    out << "discovery replies=" << m_discoveryReplies.load() << "\n";
    return out.str();
}

namespace {
// Base 0 lets the prefix decide: "0x60" is 96, "96" is 96 and "010" is octal 8. Text that is not a
// number to its very end, such as "12x", gives the fallback, as "*" does.
long parseNumber(const std::string& text, long fallback) {
    if (text == "*" || text.empty())
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    return (end && *end == '\0') ? v : fallback;
}
} // namespace

// Runs one line of text control and returns the reply, ending in a newline. Words are split at
// white space. A verb with too few words matches none of the branches and ends as an unknown
// command.
std::string Simulator::command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    if (w.empty())
        return "error: empty command\n";
    const std::string& verb = w[0];
    auto arg = [&](size_t i, long fallback) { return i < w.size() ? parseNumber(w[i], fallback) : fallback; };
    if (verb == "stats")
        return statsText();
    if (verb == "fault" && w.size() >= 5) {
        // fault <device> <drop|delay|status|wrongchannel> <protocol|*> <command|*> [value] [count] [param|*]
        FaultRule rule;
        const std::string& action = w[2];
        if (action == "drop")
            rule.action = FaultRule::Drop;
        else if (action == "delay")
            rule.action = FaultRule::Delay;
        else if (action == "status")
            rule.action = FaultRule::Status;
        else if (action == "wrongchannel")
            rule.action = FaultRule::WrongChannel;
        else
            return "error: unknown fault action " + action + "\n";
        // "*" becomes -1, the wildcard of takeFault, and a missing count becomes -1, without
        // limit. "fault 0 status 1 0x10 5 2" answers the next two CAN open requests to device 0
        // with status 5, and those channels do not open.
        rule.protocol = int(arg(3, -1));
        rule.command = int(arg(4, -1));
        rule.value = int(arg(5, 0));
        rule.count = int(arg(6, -1));
        rule.paramId = int(arg(7, -1));
        addFault(int(arg(1, 0)), rule);
        return "ok\n";
    }
    if (verb == "echo" && w.size() >= 4) {
        // echo <device> <drop|delay|wrongchannel|asreceived> <id|*> [value] [count]
        EchoRule rule;
        const std::string& action = w[2];
        if (action == "drop")
            rule.action = EchoRule::Drop;
        else if (action == "delay")
            rule.action = EchoRule::Delay;
        else if (action == "wrongchannel")
            rule.action = EchoRule::WrongChannel;
        else if (action == "asreceived")
            rule.action = EchoRule::AsReceived;
        else
            return "error: unknown echo action " + action + "\n";
        // "echo 0 delay 0x123 50 1" holds back the echo of the next frame with id 0x123 by 50 ms;
        // the rule is then spent and later echoes go out at once.
        rule.id = arg(3, -1);
        rule.value = int(arg(4, 0));
        rule.count = int(arg(5, -1));
        addEchoRule(int(arg(1, 0)), rule);
        return "ok\n";
    }
    if (verb == "clearecho" && w.size() >= 2) {
        clearEchoRules(int(arg(1, 0)));
        return "ok\n";
    }
    if (verb == "clearfaults" && w.size() >= 2) {
        clearFaults(int(arg(1, 0)));
        return "ok\n";
    }
    if (verb == "inject" && w.size() >= 2) {
        // inject <device> [hex bytes...]; no bytes = a zero-length datagram
        std::vector<uint8_t> bytes;
        // Each word is read as hex, with or without 0x, and cut to its low byte; a word that is
        // not hex becomes 0.
        for (size_t i = 2; i < w.size(); ++i)
            bytes.push_back(uint8_t(std::strtoul(w[i].c_str(), nullptr, 16)));
        return injectDatagram(int(arg(1, 0)), bytes) ? "ok\n" : "error: no host yet\n";
    }
    if (verb == "burst" && w.size() >= 4)
        return sendBurst(int(arg(1, 0)), int(arg(2, 0)), int(arg(3, 0))) ? "ok\n"
                                                                            : "error: bad device or channel, or no host yet\n";
    if (verb == "channels" && w.size() >= 2)
        return channelsText(int(arg(1, 0)));
    if (verb == "rate" && w.size() >= 2) {
        // A rate of 0 stops the streamed CAN and LIN frames on all devices, while bus load reports
        // continue.
        setStreamRate(double(arg(1, 0)));
        return "ok\n";
    }
    return "error: unknown command " + line + "\n";
}

} // namespace HxVciSim
