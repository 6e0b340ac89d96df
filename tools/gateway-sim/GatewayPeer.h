#pragma once
// A simulated sensor gateway on one CAN channel of a simulated device. It
// reads the PSI5 configuration frames (standard identifiers 0x100..0x3FF)
// and the SENT ones (extended 0x40000..0x44000) the host sends and keeps
// what they say in a record of its own, decoded from the bytes alone, so a
// test can hold it against the configurator's record. Every SENT bridge
// frame is also time-stamped for generator checks. The gateway answers
// nothing: the device's echo is the confirmation the host waits for, and the
// simulator's echo rules make it late, lost or misplaced.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "BusPeer.h"

namespace GatewaySim {

struct Psi5Channel {
    int mode = 0, enable = 0, baud = 0, timePar = 0;
    int pulseCompareMv = 0, quiescentCurrent = 0, sinkCurrent = 0;
    bool analogSet = false;
    auto fields() const {
        return std::tie(mode, enable, baud, timePar, pulseCompareMv, quiescentCurrent, sinkCurrent, analogSet);
    }
};

struct Psi5Slot {
    int slotIndex = 0, enable = 0, checkType = 0, messageLen = 0, dataLen = 0, initCycles = 0, initIdNums = 0,
        outputDelay = 0;
    auto fields() const {
        return std::tie(slotIndex, enable, checkType, messageLen, dataLen, initCycles, initIdNums, outputDelay);
    }
};

using SlotKey = std::pair<int, int>; // channel, slot (PSI5) or sensor (SENT)

struct Psi5Record {
    std::map<int, Psi5Channel> channels;
    std::map<SlotKey, Psi5Slot> slotConfigs; // not "slots": a Qt keyword where Qt is around
    std::map<std::tuple<int, int, int>, int> initData; // (channel, slot, index) -> nibble
    std::map<SlotKey, std::pair<int, int>> status;     // value, mask
    std::map<SlotKey, uint32_t> sensorData;
    int eepWrites = 0;
};

struct SentChannel {
    int index = 0, spcMode = 0, polarity = 0, enable = 0, sensorCount = 0, tick = 0, syncTicks = 0, pulseTicks = 0;
    auto fields() const { return std::tie(index, spcMode, polarity, enable, sensorCount, tick, syncTicks, pulseTicks); }
};

struct SentSensor {
    int channel = 0, index = 0, dcc = 0, rolling = 0, nibbles = 0, fastCount = 0, slowCount = 0, timePar = 0;
    auto fields() const { return std::tie(channel, index, dcc, rolling, nibbles, fastCount, slowCount, timePar); }
};

struct SentFast {
    int status = 0, crcType = 0;
    std::array<int, 6> data{};
    auto fields() const { return std::tie(status, crcType, data); }
};

struct SentSlow {
    int idType = 0, id = 0, data = 0;
    auto fields() const { return std::tie(idType, id, data); }
};

struct SentValueBlock {
    int format = 0, startBit = 0, startNibble = 0, stopBit = 0, stopNibble = 0;
    int delay = 0, lowpass = 0, multiplier = 0, offset = 0, max = 0, min = 0;
    auto fields() const {
        return std::tie(format, startBit, startNibble, stopBit, stopNibble, delay, lowpass, multiplier, offset, max, min);
    }
};

struct SentBridge {
    int channel = 0, sensor = 0, mask = 0, accept = 0, crcType = 0;
    SentValueBlock a, b; // b.delay is never sent: stays 0
    auto fields() const { return std::tuple_cat(std::tie(channel, sensor, mask, accept, crcType), a.fields(), b.fields()); }
};

struct SentRecord {
    std::array<int, 4> modes{{-1, -1, -1, -1}};
    std::array<int, 4> transfers{{-1, -1, -1, -1}};
    std::map<int, SentChannel> channels;
    std::map<SlotKey, SentSensor> sensors;
    std::map<std::tuple<int, int, int>, SentFast> fast; // (channel, sensor, slot)
    std::map<std::tuple<int, int, int>, SentSlow> slow;
    std::map<SlotKey, SentBridge> bridges;
};

// One SENT bridge frame as it reached the gateway.
struct BridgeArrival {
    std::chrono::steady_clock::time_point arrival;
    uint64_t deviceMicros = 0;
    int channel = 0, sensor = 0;
    int offsetA = 0, offsetB = 0;
};

template <typename T>
bool sameFields(const T& x, const T& y) {
    return x.fields() == y.fields();
}

class GatewayPeer : public HxVciSim::BusPeer {
public:
    static constexpr size_t MaxBridgeArrivals = 200000;

    void onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) override;

    Psi5Record psi5() const;
    SentRecord sent() const;
    std::vector<BridgeArrival> bridgeArrivals() const;
    // Frames it could not place (unknown identifier, too short).
    int ignoredFrames() const;
    // Every frame it was handed since the last clear().
    int framesSeen() const;
    void clear();

private:
    void readPsi5(const HxVciSim::SimCanFrame& frame);
    void readSent(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros);

    mutable std::mutex m_mutex;
    Psi5Record m_psi5;
    SentRecord m_sent;
    std::vector<BridgeArrival> m_arrivals;
    int m_ignored = 0;
    int m_seen = 0;
};

} // namespace GatewaySim
