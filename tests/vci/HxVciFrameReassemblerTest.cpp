/*
 * Builds device frames byte by byte, feeds them to the reassembler whole, split, damaged or
 * oversized, and checks which records come out and how many bytes stay pending. The reassembler
 * keeps unfinished bytes from one feed to the next, so a test that spans datagrams uses one object
 * and depends on the order of its feeds. Records reach the tests through the callback passed to
 * feed, in batches whose sizes are part of what is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HxTestSupport.h"
#include "vci/HxVciFrameReassembler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame is 8 header bytes, the payload and one closing zero, so 9 bytes more than its payload.
// The length field holds the payload size alone, low byte first: 130 bytes give 0x82 0x00. It has
// 16 bits, so a payload must stay below 65536 bytes.
Bytes deviceFrame(uint8_t command, uint8_t channel, const Bytes& payload) {
    Bytes f;
    f.reserve(9 + payload.size());
    f.insert(f.end(), {0x55, 0xAA, 0x01, command, channel, 0x00, static_cast<uint8_t>(payload.size() & 0xFF),
                       static_cast<uint8_t>(payload.size() >> 8)});
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0x00);
    return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Feed {
    std::vector<size_t> batchSizes;
    std::vector<uint8_t> commands; // in order, over every batch
};

// One entry in batchSizes stands for one callback call. An expected empty list therefore means the
// callback did not run at all, since a call with an empty batch would add a 0.
Feed run(HxVciFrameReassembler& r, const Bytes& datagram) {
    Feed out;
    r.feed(datagram.data(), datagram.size(), [&](const std::vector<_HxVciProtocolData>& batch) {
        out.batchSizes.push_back(batch.size());
        for (const auto& rec : batch)
            out.commands.push_back(rec.command);
    });
    return out;
}

} // namespace

TEST(HxVciFrameReassembler, CutsFramesOutOfDatagrams) {
    const Bytes a = deviceFrame(0x40, 0, Bytes(24, 0x11));
    const Bytes b = deviceFrame(0x41, 1, {});
    // batchesPerDatagram needs one inner list for each datagram, because both are read with the
    // same index. pendingAfter is compared once, after the last datagram of the row.
    struct Row {
        const char* name;
        std::vector<Bytes> datagrams;
        std::vector<std::vector<size_t>> batchesPerDatagram;
        size_t pendingAfter;
    };
    // 40 frames of 9 bytes, 360 in one datagram, so that a single feed has to hand over more than
    // one batch.
    Bytes forty;
    for (int i = 0; i < 40; ++i)
        forty = concat({forty, deviceFrame(0x40, 0, {})});
    const Row rows[] = {
        {"two frames in one datagram", {concat({a, b})}, {{2}}, 0},
        {"frame split 5 + rest", {Bytes(a.begin(), a.begin() + 5), Bytes(a.begin() + 5, a.end())}, {{}, {1}}, 0},
        {"split inside the length field", {Bytes(a.begin(), a.begin() + 7), Bytes(a.begin() + 7, a.end())}, {{}, {1}}, 0},
        {"garbage before a frame", {concat({{0x01, 0x02, 0x03}, a})}, {{1}}, 0},
        {"eight garbage bytes stay pending", {Bytes(8, 0xEE), b}, {{}, {1}}, 0},
        {"40 empty frames: 32 during the scan, 8 at the end", {forty}, {{32, 8}}, 0},
        {"frame then a partial one", {concat({a, Bytes(b.begin(), b.begin() + 4)})}, {{1}}, 4},
        {"host sync AA 55 is not a device frame", {concat({{0xAA, 0x55, 1, 0x40, 0, 0, 0, 0, 0}, b})}, {{1}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row so that no pending bytes leak into the next, but shared by the
        // datagrams of one row.
        HxVciFrameReassembler r("0");
        for (size_t i = 0; i < row.datagrams.size(); ++i)
            EXPECT_EQ(run(r, row.datagrams[i]).batchSizes, row.batchesPerDatagram[i]) << "datagram " << i;
        EXPECT_EQ(r.pendingBytes(), row.pendingAfter);
    }
}

TEST(HxVciFrameReassembler, RecordsCarryHeaderAndPayloadAndCutAt122) {
    HxVciFrameReassembler r;
    Bytes payload(130);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    Bytes f = deviceFrame(0x70, 7, payload);
    f[5] = 0x09; // sub-code
    std::vector<_HxVciProtocolData> got;
    r.feed(f.data(), f.size(), [&](const std::vector<_HxVciProtocolData>& b) { got = b; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].protocol, 0x01);
    EXPECT_EQ(got[0].command, 0x70);
    EXPECT_EQ(got[0].channel, 7);
    EXPECT_EQ(got[0].subCode, 9);
    // The record keeps the first 122 of the 130 payload bytes, so its last byte is number 121. The
    // frame still uses up all its 139 bytes, which is why nothing stays pending.
    EXPECT_EQ(got[0].length, 122);
    EXPECT_EQ(got[0].data[121], 121);
    EXPECT_EQ(r.pendingBytes(), 0u);
}

TEST(HxVciFrameReassembler, DatagramsOfTheLargestUdpSizeLoseNoFrame) {
    // 89-byte CAN FD report frames back to back over datagrams of the
    // largest size: most frames are cut between two datagrams, and each
    // datagram comes on top of the unfinished frame before it.
    const size_t frames = 3 * HxVciFrameReassembler::MaxDatagramSize / 89;
    // The division rounds down, so the stream fits in three datagrams, the last one cut to what is
    // left.
    Bytes stream;
    for (size_t i = 0; i < frames; ++i) {
        const Bytes frame = deviceFrame(0x40, static_cast<uint8_t>(i), Bytes(80, 0x11));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    HxVciFrameReassembler r("0");
    size_t handed = 0;
    uint8_t expectedChannel = 0;
    bool inOrder = true;
    for (size_t off = 0; off < stream.size(); off += HxVciFrameReassembler::MaxDatagramSize) {
        const size_t n = std::min(HxVciFrameReassembler::MaxDatagramSize, stream.size() - off);
        r.feed(stream.data() + off, n, [&](const std::vector<_HxVciProtocolData>& batch) {
            // Both the channel sent and the one expected are 8 bits wide and wrap together after
            // 255. Once a record is out of order the result stays false.
            for (const auto& rec : batch)
                inOrder = inOrder && rec.channel == expectedChannel++;
            handed += batch.size();
        });
    }
    EXPECT_EQ(handed, frames);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(r.pendingBytes(), 0u);
}

TEST(HxVciFrameReassembler, OverflowDropsPendingBytesAndScansTheNewBlockAlone) {
    // A socket read never exceeds the largest datagram, so pending bytes and
    // a datagram always fit; a larger block fed at once still stays bounded.
    HxTest::LogCapture log;
    HxVciFrameReassembler r("3");
    // An incomplete frame announcing 8100 payload bytes: 8000 bytes pending.
    Bytes big = {0x55, 0xAA, 0x01, 0x40, 0, 0, 0xA4, 0x1F};
    big.resize(8000, 0x22);
    run(r, big);
    EXPECT_EQ(r.pendingBytes(), 8000u);
    // With the 8000 pending bytes this makes BufferSize + 1. The 0x33 filler holds no sync bytes,
    // so the frame copied to the end is the only one to find.
    Bytes block(HxVciFrameReassembler::BufferSize - 8000 + 1, 0x33); // one byte too many
    const Bytes frame = deviceFrame(0x40, 0, Bytes(16, 0x44));
    std::copy(frame.begin(), frame.end(), block.end() - long(frame.size()));
    EXPECT_EQ(run(r, block).batchSizes, (std::vector<size_t>{1}));
    EXPECT_TRUE(log.contains("3 Protocol buffer overflow, clear buf. bufSize: 8000, bytesRead: " +
                                 std::to_string(block.size()),
                             2));
    EXPECT_EQ(r.pendingBytes(), 0u);
}

TEST(HxVciFrameReassembler, ResetDropsTheCutTailSoTheNextDatagramIsWhole) {
    // The tail of a truncated datagram: a header whose frame would take the
    // first bytes of the next datagram.
    HxVciFrameReassembler r;
    const Bytes a = deviceFrame(0x40, 1, Bytes(24, 0x11));
    // The frame has 33 bytes and only 10 arrive: the header and two payload bytes. Without the
    // reset the 23 missing ones would be taken from the channel 2 frame.
    EXPECT_TRUE(run(r, Bytes(a.begin(), a.begin() + 10)).batchSizes.empty());
    r.reset();
    const Bytes next = concat({deviceFrame(0x40, 2, Bytes(24, 0x22)), deviceFrame(0x40, 3, Bytes(24, 0x33))});
    EXPECT_EQ(run(r, next).batchSizes, (std::vector<size_t>{2}));
}

TEST(HxVciFrameReassembler, ImpossibleLengthResynchronisesAtTheNextByte) {
    // 55 AA with a length beyond the longest accepted frame is not a frame
    // start: the valid frame behind it comes out at once.
    HxVciFrameReassembler r;
    // Taken at its word, this header would claim 65535 + 9 bytes, and the good frame would be held
    // back as part of its payload.
    const Bytes bogus = {0x55, 0xAA, 0x01, 0x40, 0, 0, 0xFF, 0xFF, 0x00};
    const Bytes good = deviceFrame(0x40, 2, Bytes(16, 0x44));
    EXPECT_EQ(run(r, concat({bogus, good})).batchSizes, (std::vector<size_t>{1}));
    EXPECT_EQ(r.pendingBytes(), 0u);
}
