#pragma once
// Simulated nodes on a device's bus (ECUs, measurement modules, gateways).
// A peer is attached to one channel of one simulated device: it sees every
// frame the host transmits on that channel (after the device echoed it) and
// puts its own frames on the bus, which the device reports to the host as
// received frames. The peer never talks UDP; the device link carries its
// traffic, so the host-side code under test is the real one.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace HxVciSim {

// A CAN / CAN FD frame on the bus. `flags` uses the record's bits.
struct SimCanFrame {
    static constexpr uint8_t Extended = 0x01, Remote = 0x02, Brs = 0x08, Fd = 0x40;
    uint32_t id = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> data; // 0..64 bytes; more are cut when reported

    bool isExtended() const { return flags & Extended; }
    bool isFd() const { return flags & Fd; }
};

// The 24-byte LIN record exactly as the device link carries it: id, length,
// checksum type, message type, pid, checksum, direction, reserved,
// timestamp (u64 LE, device micros; the device stamps it), 8 data bytes.
using SimLinRecord = std::array<uint8_t, 24>;

// What a peer may do on its bus. Thread-safe: call from any thread, e.g. the
// peer's own timer thread or inside onCanTransmit. Frames with the same due
// time leave in the order they were given.
class BusPeerPort {
public:
    virtual ~BusPeerPort() = default;
    // A frame received from the bus (kind 2) on this channel, after delayMs.
    virtual void sendCan(const SimCanFrame& frame, int delayMs = 0) = 0;
    // An error frame (kind 4) with the given identifier, after delayMs.
    virtual void sendCanError(uint32_t id, int delayMs = 0) = 0;
    // A LIN frame as the device reports it (its timestamp is filled in).
    virtual void sendLin(const SimLinRecord& record, int delayMs = 0) = 0;
    // The device clock the host sees in frame timestamps.
    virtual uint64_t deviceMicros() const = 0;
    virtual int device() const = 0;
    virtual int channel() const = 0;
};

class BusPeer {
public:
    virtual ~BusPeer() = default;
    // The port stays valid until detached() returns; it may be used from
    // attached() on.
    virtual void attached(BusPeerPort& port) { (void)port; }
    // After this no port call may be made: stop the peer's own threads here.
    virtual void detached() {}
    // Host transmits on the peer's channel, on the device's receive thread,
    // after the echo went out. Keep them short.
    virtual void onCanTransmit(const SimCanFrame& frame, uint64_t deviceMicros) {
        (void)frame;
        (void)deviceMicros;
    }
    virtual void onLinTransmit(const SimLinRecord& record, uint64_t deviceMicros) {
        (void)record;
        (void)deviceMicros;
    }
};

// What the device does with the echo of matching host CAN transmits, for a
// count of them (tools that wait for the echo as their confirmation).
struct EchoRule {
    enum Action { Drop, Delay, WrongChannel, AsReceived };
    int64_t id = -1;   // CAN identifier; -1 = any
    Action action = Drop;
    int value = 0;     // delay in ms
    int count = -1;    // echoes it affects; -1 = all
};

// One host transmit as the device took it.
struct TransmitRecord {
    uint64_t deviceMicros = 0;
    std::chrono::steady_clock::time_point arrival;
    int protocol = 0; // 1 CAN, 5 LIN
    int channel = 0;
    std::vector<uint8_t> record; // the transmit payload: CAN 16-byte head + data, or the LIN record
};

// Every frame on a simulated bus, for captures: host transmits when the
// device takes them, peer frames when they go on the bus.
struct BusTapEvent {
    int device = 0;
    int protocol = 0; // 1 CAN, 5 LIN
    int channel = 0;
    bool fromHost = false;
    bool error = false; // a CAN error frame (can.id holds its identifier)
    uint64_t deviceMicros = 0;
    SimCanFrame can;
    SimLinRecord lin{};
};
using BusTap = std::function<void(const BusTapEvent&)>;

} // namespace HxVciSim
