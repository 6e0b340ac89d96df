// The receive road (reassembler, then the device's report handling) fed
// damaged datagrams built from the frames a device really sends: nothing may
// crash, no consumer may be handed a record that claims more bytes than
// arrived, and clean traffic after the damage must come through whole.
// Fixed seeds and bounded rounds: the same cases on every run, in well under
// a second (the sanitizer build checks every read).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "HxTestSupport.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciFrameReassembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Timestamp and filler chosen without a 0x55 byte, so clean frames hold no
// sync pattern except at their start.
constexpr uint64_t kTimestamp = 0x0102030405060708ull;

void append(Bytes& out, uint8_t protocol, uint8_t command, uint8_t channel, const Bytes& payload) {
    const uint8_t header[8] = {0x55, 0xAA, protocol, command, channel, 0x00, uint8_t(payload.size()),
                               uint8_t(payload.size() >> 8)};
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(0x00);
}

Bytes canRecord(uint32_t id, uint8_t dataLength, uint8_t flags, uint8_t kind) {
    Bytes r(16 + dataLength, 0x11);
    std::memcpy(r.data(), &id, 4);
    r[4] = dataLength;
    r[5] = flags;
    r[6] = 0;
    r[7] = kind;
    std::memcpy(r.data() + 8, &kTimestamp, 8);
    return r;
}

Bytes linRecord(uint8_t id, uint8_t dataLength) {
    Bytes r(24, 0x22);
    r[0] = id;
    r[1] = dataLength;
    r[6] = 0x01;
    std::memcpy(r.data() + 8, &kTimestamp, 8);
    return r;
}

// The datagrams a two-channel device sends in normal operation.
std::vector<Bytes> deviceDatagrams() {
    std::vector<Bytes> corpus;
    Bytes classic, fd, mixed, answers;
    for (int i = 0; i < 6; ++i)
        append(classic, 0x01, 0x40, uint8_t(i % 2), canRecord(0x100 + i, 8, 0, 2));
    for (int i = 0; i < 3; ++i)
        append(fd, 0x01, 0x40, 1, canRecord(0x1ABCDE0 + i, 64, 0x49, 2));
    append(mixed, 0x01, 0x40, 0, canRecord(0x7FF, 0, 0x02, 1));  // remote echo
    append(mixed, 0x01, 0x40, 0, canRecord(0x000, 4, 0x00, 4));  // error frame
    append(mixed, 0x05, 0x40, 0, linRecord(0x3C, 8));
    append(mixed, 0x05, 0x40, 0, linRecord(0x10, 0));
    Bytes busLoad(32, 0);
    const uint32_t busLoadWords[8] = {10000, 120, 2500, 7, 300, 1, 2, 3};
    std::memcpy(busLoad.data(), busLoadWords, sizeof busLoadWords);
    append(mixed, 0x01, 0x70, 0, busLoad);
    append(answers, 0x01, 0x10, 0, {0x00});
    append(answers, 0x0F, 0x60, 0, {1, 6, 0, 2});
    Bytes baseTime(8);
    std::memcpy(baseTime.data(), &kTimestamp, 8);
    append(answers, 0x0F, 0x40, 0, baseTime);
    corpus = {classic, fd, mixed, answers};
    return corpus;
}

Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        switch (rng() % 8) {
        case 0: b[pick(b.size())] ^= uint8_t(1u << (rng() % 8)); break;           // bit flip
        case 1: b[pick(b.size())] = uint8_t(rng()); break;                        // byte
        case 2: b.resize(pick(b.size())); break;                                  // truncate
        case 3: b.erase(b.begin(), b.begin() + long(pick(b.size()))); break;      // lose the head
        case 4: {                                                                 // insert noise
            const size_t at = pick(b.size() + 1);
            Bytes noise(1 + rng() % 20);
            for (auto& x : noise)
                x = uint8_t(rng());
            b.insert(b.begin() + long(at), noise.begin(), noise.end());
            break;
        }
        case 5: {                                                                 // length field
            for (size_t i = 0; i + 1 < b.size(); ++i) {
                if (b[i] == 0x55 && b[i + 1] == 0xAA && i + 7 < b.size() && rng() % 2) {
                    b[i + 6] = uint8_t(rng());
                    b[i + 7] = uint8_t(rng() % 4 == 0 ? rng() : 0);
                    break;
                }
            }
            break;
        }
        case 6: {                                                                 // dataLength byte
            for (size_t i = 0; i + 13 < b.size(); ++i) {
                if (b[i] == 0x55 && b[i + 1] == 0xAA && b[i + 3] == 0x40 && rng() % 2) {
                    b[i + 8 + (b[i + 2] == 0x05 ? 1 : 4)] = uint8_t(rng());
                    break;
                }
            }
            break;
        }
        default: {                                                                // sync pattern in noise
            const uint8_t sync[2] = {0x55, 0xAA};
            b.insert(b.begin() + long(pick(b.size() + 1)), sync, sync + 2);
            break;
        }
        }
    }
    return b;
}

// Feeds datagrams through the reassembler into a device and checks every
// message its subscribers are handed.
struct ReceiveRoad {
    HxVciDevice device{0, 2, 1};
    HxVciFrameReassembler reassembler{"0"};
    std::set<uint32_t> canIds;
    size_t canMessages = 0, linMessages = 0, recordsOverLimit = 0, badMessages = 0;

    ReceiveRoad() {
        device.subscribeCan(this, [this](const std::vector<_HxVciMessage>& batch) {
            for (const _HxVciMessage& m : batch) {
                _HxVciCanDataType rec;
                std::memcpy(&rec, m.payload, sizeof rec);
                if (rec.dataLength > 64 || m.timestamp != rec.timestamp)
                    ++badMessages;
                canIds.insert(rec.id);
                ++canMessages;
            }
        });
        device.subscribeLin(this, [this](const std::vector<_HxVciMessage>& batch) {
            for (const _HxVciMessage& m : batch) {
                _HxVciLinDataType rec;
                std::memcpy(&rec, m.payload, sizeof rec);
                // Nothing beyond the 24-byte record may carry bytes.
                bool tailZero = true;
                for (size_t i = sizeof rec; i < sizeof m.payload; ++i)
                    tailZero = tailZero && m.payload[i] == 0;
                if (rec.dataLength > 8 || !tailZero || m.timestamp != rec.timestamp)
                    ++badMessages;
                ++linMessages;
            }
        });
    }
    ~ReceiveRoad() { device.unsubscribeCan(this); }

    void feed(const Bytes& datagram) {
        reassembler.feed(datagram.data(), datagram.size(), [this](const std::vector<_HxVciProtocolData>& records) {
            for (const auto& r : records)
                recordsOverLimit += r.length > HxVciProtocolDataMax;
            device.onProtocolData(records);
        });
        device.busLoad()->update();
    }
};

} // namespace

TEST(HxVciReceiveRobustness, MutatedDeviceDatagramsNeverHandOnMoreThanArrived) {
    HxTest::LogCapture log; // the abnormal-size lines stay out of the output
    const std::vector<Bytes> corpus = deviceDatagrams();
    // Clean traffic after the damage: more than the reassembly buffer, so any
    // half frame the damage left pending is completed or dropped by then.
    Bytes flushDatagram;
    for (int i = 0; i < 120; ++i)
        append(flushDatagram, 0x01, 0x40, 0, canRecord(0x200, 8, 0, 2));
    Bytes sentinel;
    for (uint32_t id = 0x300; id < 0x305; ++id)
        append(sentinel, 0x01, 0x40, 1, canRecord(id, 8, 0, 2));

    std::mt19937 rng(20261214);
    ReceiveRoad road;
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        const Bytes damaged = mutate(corpus[size_t(rng() % corpus.size())], rng);
        if (rng() % 3 == 0 && damaged.size() > 1) { // also split across two datagrams
            const size_t cut = 1 + rng() % (damaged.size() - 1);
            road.feed(Bytes(damaged.begin(), damaged.begin() + long(cut)));
            road.feed(Bytes(damaged.begin() + long(cut), damaged.end()));
        } else {
            road.feed(damaged);
        }
        if (round % 10 != 9)
            continue; // several damaged datagrams in a row, then recovery
        for (int i = 0; i < 4; ++i)
            road.feed(flushDatagram);
        road.canIds.clear();
        road.feed(sentinel);
        ASSERT_EQ(road.canIds, (std::set<uint32_t>{0x300, 0x301, 0x302, 0x303, 0x304}));
        ASSERT_EQ(road.reassembler.pendingBytes(), 0u);
    }
    EXPECT_EQ(road.recordsOverLimit, 0u);
    EXPECT_EQ(road.badMessages, 0u);
    EXPECT_GT(road.linMessages, 0u);
    EXPECT_GT(log.count(3), 0); // damaged reports were refused, with their lines
}

TEST(HxVciReceiveRobustness, GarbageWithoutASyncPatternNeverCostsAFrame) {
    // Stray bytes before, between and after whole frames: every frame counts.
    std::mt19937 rng(7);
    const std::vector<Bytes> corpus = deviceDatagrams();
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        ReceiveRoad road;
        Bytes datagram;
        size_t frames = 0;
        for (int part = 0; part < 4; ++part) {
            Bytes noise(rng() % 12);
            for (auto& x : noise)
                x = uint8_t(rng() % 0x55); // never the first sync byte
            datagram.insert(datagram.end(), noise.begin(), noise.end());
            append(datagram, 0x01, 0x40, 0, canRecord(0x400 + uint32_t(part), uint8_t(rng() % 65), 0x40, 2));
            ++frames;
        }
        road.feed(datagram);
        EXPECT_EQ(road.canMessages, frames);
    }
}
