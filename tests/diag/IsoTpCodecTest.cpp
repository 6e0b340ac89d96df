/*
 * Checks the ISO-TP codec in both directions. Requests go through segmentRequest, which picks a
 * single frame or the Segmenter and turns every segment into raw bytes with buildCanFrame.
 * Received bytes are packed by record, read by parseFrame and, where a whole message matters,
 * handed on to a Reassembler. Segments and parsed frames carry a raw payload pointer, so the
 * buffer behind them has to stay alive while they are used. Fixed tables pin exact bytes and
 * limits, and a seeded random run at the end checks bounds on damaged frames.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diag/uds/IsoTpCodec.h"
#include "diag/uds/UdsResultCodes.h"
#include "HxTestSupport.h"

using namespace vci::uds;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies exactly dataLength bytes, so a comparison with an expected vector also checks the frame
// length and every filler byte.
Bytes frameBytes(const _HxVciCanDataType& frame) { return Bytes(frame.data, frame.data + frame.dataLength); }

// Each byte tells its own position, which shows where a payload was cut. The cast wraps at 256, so
// index 256 of a long sequence holds the same value as index 0.
Bytes sequence(size_t size, uint8_t first = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

_HxVciCanDataType record(const Bytes& data, bool canFd = false) {
    _HxVciCanDataType frame;
    // The full size goes into dataLength even though the copy below stops at 64, so callers pass
    // at most 64 bytes.
    frame.dataLength = uint8_t(data.size());
    for (size_t i = 0; i < data.size() && i < 64; ++i)
        frame.data[i] = data[i];
    // Same flag that buildCanFrame is expected to set for canType 1. It lets parseFrame read a
    // first byte of 00 as the single-frame escape.
    if (canFd)
        frame.flags = 0x40;
    return frame;
}

// Every frame a request turns into: SF, or FF then the CFs.
std::vector<Bytes> segmentRequest(const Bytes& request, uint8_t canType, uint8_t padSize, uint8_t padByte = 0xAA) {
    std::vector<Bytes> frames;
    // The limit is inclusive and depends on both settings: 7 bytes on classic CAN, 3 with padSize
    // 4, 62 on unpadded CAN FD. One byte more goes to the Segmenter.
    if (request.size() <= maxSingleFramePayload(canType, padSize)) {
        frames.push_back(frameBytes(buildCanFrame(IsoTpFrameInfo::singleFrame(request.data(), request.size()), 0x7E0,
                                                  canType, padSize, padByte)));
        return frames;
    }
    Segmenter segmenter(request.data(), request.size(), canType, padSize);
    // Completion is tested before each call because nextSegment throws once the request is used
    // up.
    while (!segmenter.isComplete())
        frames.push_back(frameBytes(buildCanFrame(segmenter.nextSegment(), 0x7E0, canType, padSize, padByte)));
    return frames;
}

} // namespace

// With padSize 0 a classic frame keeps its natural length; otherwise short frames are filled to
// padSize with padByte.
TEST(IsoTpCodec, RequestsBecomeTheseFramesToTheByte) {
    struct Case {
        const char* name;
        Bytes request;
        uint8_t canType, padSize, padByte;
        std::vector<Bytes> frames; // empty entries: not checked beyond count
        size_t frameCount;
    };
    // The two sizes lie on either side of the classic single-frame limit of 7 bytes.
    const Bytes seven = sequence(7, 1), eight = sequence(8, 1);
    // In the last row the total 10 is split over the low nibble of 0x10 and the byte 0x0A. The
    // First Frame takes 1 to 6, the next frame 7 to 9, and the last carries only 10, so two filler
    // bytes bring it to 4.
    const std::vector<Case> cases = {
        {"7 bytes classic is one SF", seven, 0, 0, 0xAA, {{0x07, 1, 2, 3, 4, 5, 6, 7}}, 1},
        {"8 bytes classic is FF + short CF", eight, 0, 0, 0xAA,
         {{0x10, 0x08, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8}}, 2},
        {"TesterPresent padded to 8 with 0x55", {0x3E, 0x80}, 0, 8, 0x55,
         {{0x02, 0x3E, 0x80, 0x55, 0x55, 0x55, 0x55, 0x55}}, 1},
        {"TesterPresent unpadded", {0x3E, 0x80}, 0, 0, 0x55, {{0x02, 0x3E, 0x80}}, 1},
        {"classic padSize 4: SF of 3", {1, 2, 3}, 0, 4, 0xCC, {{0x03, 1, 2, 3}}, 1},
        {"classic padSize 4: full FF of 8 bytes, CFs of 3 padded to 4", sequence(10, 1), 0, 4, 0xCC,
         {{0x10, 0x0A, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9}, {0x22, 10, 0xCC, 0xCC}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = segmentRequest(c.request, c.canType, c.padSize, c.padByte);
        // Has to be fatal: the loop below indexes frames by the expected rows and would run past
        // the end if a frame were missing.
        ASSERT_EQ(frames.size(), c.frameCount);
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(frames[i], c.frames[i]) << "frame " << i;
    }
}

TEST(IsoTpCodec, CanFdUsesTheSingleFrameEscapeUpTo62BytesAndFullFirstFrames) {
    // 8 bytes on CAN FD: SF escape 00 08, 10 bytes rounded up to 12, no FF.
    const auto eight = segmentRequest(sequence(8, 1), 1, 0);
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0], (Bytes{0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xAA}));

    // 11 bytes: 13 bytes rounded up to 16 and filled with AA.
    const auto eleven = segmentRequest(sequence(11, 1), 2, 0);
    ASSERT_EQ(eleven.size(), 1u);
    ASSERT_EQ(eleven[0].size(), 16u);
    EXPECT_EQ(eleven[0][0], 0x00);
    EXPECT_EQ(eleven[0][1], 11);
    // Two header bytes put the payload at indexes 2 to 12, so 13 is the first filler byte and 15
    // the last.
    EXPECT_EQ(eleven[0][13], 0xAA);
    EXPECT_EQ(eleven[0][15], 0xAA);

    // 62 bytes still fit one SF; 63 need FF (64 bytes, 62 payload) + CF.
    EXPECT_EQ(segmentRequest(sequence(62), 1, 0).size(), 1u);
    EXPECT_EQ(segmentRequest(sequence(62), 1, 0)[0].size(), 64u);
    const auto sixtyThree = segmentRequest(sequence(63), 1, 0);
    ASSERT_EQ(sixtyThree.size(), 2u);
    EXPECT_EQ(sixtyThree[0].size(), 64u);
    EXPECT_EQ(sixtyThree[0][0], 0x10);
    EXPECT_EQ(sixtyThree[0][1], 63);
    // The sequence starts at 0, so the one byte left over has the value 62. Two bytes is already a
    // valid frame length, so no filler follows.
    EXPECT_EQ(sixtyThree[1], (Bytes{0x21, 62}));

    // 5000 bytes: escape FF 10 00 00 00 13 88 + 58 bytes, CFs of 63.
    const Bytes big = sequence(5000);
    const auto frames = segmentRequest(big, 1, 0);
    ASSERT_EQ(frames[0].size(), 64u);
    EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 6), (Bytes{0x10, 0x00, 0x00, 0x00, 0x13, 0x88}));
    EXPECT_EQ(frames[0][6], big[0]);
    EXPECT_EQ(frames[1].size(), 64u);
    EXPECT_EQ(frames[1][0], 0x21);
    // The First Frame holds bytes 0 to 57, which leaves byte 58 to open the first Consecutive
    // Frame.
    EXPECT_EQ(frames[1][1], big[58]);
    // Rounds the division up: 4942 bytes remain, (4942 + 62) / 63 gives 79 Consecutive Frames, 80
    // frames in total.
    EXPECT_EQ(frames.size(), 1u + (5000u - 58u + 62u) / 63u);

    // A CF with 20 payload bytes: 21 bytes padded to 24 with AA whatever padByte.
    const Bytes twenty = sequence(20);
    // Filled by hand to test buildCanFrame without the Segmenter. The payload pointer refers to
    // twenty, which must live until the last build.
    IsoTpFrameInfo cf;
    cf.kind = IsoTpConsecutiveFrame;
    cf.sequenceNumber = 3;
    cf.carried = 20;
    cf.payload = twenty.data();
    const auto built = buildCanFrame(cf, 0x7E0, 1, 0, 0x55);
    EXPECT_EQ(built.dataLength, 24);
    EXPECT_EQ(built.data[21], 0xAA);
    EXPECT_EQ(built.data[23], 0xAA);
    EXPECT_EQ(built.flags, 0x40);
    // canType 2 adds the bit 0x08 to the CAN FD flag 0x40.
    EXPECT_EQ(buildCanFrame(cf, 0x7E0, 2, 0, 0).flags, 0x48);
}

TEST(IsoTpCodec, PayloadLimitsAndIdentifierFlags) {
    struct Limits { uint8_t canType, padSize; uint64_t sf, ff, cf; };
    // An unpadded CAN FD frame has 64 bytes, less two header bytes for SF and FF and one for a CF.
    // padSize 8 brings canType 1 down to the classic limits. padSize 4 shrinks SF and CF to 3,
    // while the First Frame stays 8 bytes long and keeps 6.
    for (const Limits& l : std::vector<Limits>{{0, 0, 7, 6, 7}, {1, 0, 62, 62, 63}, {2, 0, 62, 62, 63},
                                               {0, 8, 7, 6, 7}, {1, 8, 7, 6, 7}, {0, 4, 3, 6, 3}}) {
        SCOPED_TRACE(std::to_string(l.canType) + "/" + std::to_string(l.padSize));
        EXPECT_EQ(maxSingleFramePayload(l.canType, l.padSize), l.sf);
        EXPECT_EQ(maxFirstFramePayload(l.canType, l.padSize), l.ff);
        EXPECT_EQ(maxConsecutiveFramePayload(l.canType, l.padSize), l.cf);
    }
    const Bytes tp{0x3E, 0x00};
    // 0x7FF is the highest 11-bit identifier; 0x800 needs the extended format and therefore flag
    // 0x01.
    EXPECT_EQ(buildCanFrame(IsoTpFrameInfo::singleFrame(tp.data(), 2), 0x7FF, 0, 0, 0).flags, 0);
    EXPECT_EQ(buildCanFrame(IsoTpFrameInfo::singleFrame(tp.data(), 2), 0x800, 0, 0, 0).flags, 0x01);
    EXPECT_EQ(frameBytes(buildCanFrame(IsoTpFrameInfo::flowControl(0, 2, 5), 0x7E0, 0, 0, 0)),
              (Bytes{0x30, 0x02, 0x05}));
    // A kind outside the four frame types yields an empty frame with id 0, and padSize 8 adds no
    // filler to it.
    IsoTpFrameInfo bad;
    bad.kind = 7;
    const auto zero = buildCanFrame(bad, 0x7E0, 0, 8, 0x55);
    EXPECT_EQ(zero.id, 0u);
    EXPECT_EQ(zero.dataLength, 0);
    // Above 8 the length codes no longer equal the byte count, and 16 lies outside the 4-bit
    // range, which gives 0.
    EXPECT_EQ(dlcToLength(9), 12);
    EXPECT_EQ(dlcToLength(15), 64);
    EXPECT_EQ(dlcToLength(16), 0);
}

TEST(IsoTpCodec, ParseFrameAcceptsAndRejects) {
    // Rejected rows leave out kind and length; both become 0 and are not compared.
    struct Case { const char* name; Bytes data; bool canFd; bool ok; int kind; uint64_t length; };
    const std::vector<Case> cases = {
        {"SF", {0x03, 0x22, 0xF1, 0x90}, false, true, 0, 3},
        {"SF longer than its length (padding)", {0x02, 0x50, 0x03, 0xAA, 0xAA}, false, true, 0, 2},
        {"SF length beyond the frame", {0x05, 0x01}, false, false},
        {"SF length 0 on classic", {0x00, 0x01}, false, false},
        {"FD SF escape", {0x00, 0x02, 0x62, 0x01}, true, true, 0, 2},
        {"FD SF escape length 0", {0x00, 0x00, 0x01}, true, false},
        {"FD SF escape beyond the frame", {0x00, 0x09, 1, 2}, true, false},
        {"FF", {0x10, 0x14, 1, 2, 3, 4, 5, 6}, false, true, 1, 20},
        {"FF one byte", {0x10}, false, false},
        {"escape FF", {0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 1, 2}, false, true, 1, 65536},
        {"escape FF too short", {0x10, 0x00, 0x00, 0x01, 0x00}, false, false},
        {"escape FF total 0", {0x10, 0x00, 0, 0, 0, 0, 1, 2}, false, false},
        {"CF", {0x2F, 1}, false, true, 2, 0},
        {"FC wait", {0x31, 0, 0}, false, true, 3, 0},
        {"FC status 3", {0x33, 0, 0}, false, false},
        {"FC too short", {0x30, 0}, false, false},
        {"kind 4", {0x40, 0, 0}, false, false},
        {"kind 15", {0xF0, 0, 0}, false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsoTpFrameInfo info;
        EXPECT_EQ(parseFrame(record(c.data, c.canFd), info), c.ok);
        if (c.ok) {
            EXPECT_EQ(info.kind, c.kind);
            // Only SF and FF announce a length. The 0 in the CF and FC rows is a placeholder.
            if (c.kind <= 1)
                EXPECT_EQ(info.length, c.length);
        }
    }
    // The first bytes form a valid single frame, so the length of 65 is the sole reason for the
    // rejection.
    _HxVciCanDataType tooLong = record({0x02, 1, 2});
    tooLong.dataLength = 65;
    IsoTpFrameInfo info;
    EXPECT_FALSE(parseFrame(tooLong, info));
}

TEST(IsoTpCodec, SegmenterThrowsWhenCompleteAndWrapsSequenceNumbers) {
    // 125 bytes: the First Frame takes 6 and exactly 17 full Consecutive Frames take the rest,
    // enough to pass the wrap at 16.
    const Bytes request = sequence(6 + 7 * 17);
    Segmenter segmenter(request.data(), request.size(), 0, 0);
    EXPECT_EQ(segmenter.nextSegment().kind, IsoTpFirstFrame);
    std::vector<int> sns;
    while (!segmenter.isComplete())
        sns.push_back(segmenter.nextSegment().sequenceNumber);
    ASSERT_EQ(sns.size(), 17u);
    // Numbering starts at 1, so index i holds (i + 1) % 16: index 14 gives 15, 15 gives 0 and 16
    // gives 1.
    EXPECT_EQ(sns[14], 15);
    EXPECT_EQ(sns[15], 0);
    EXPECT_EQ(sns[16], 1);
    EXPECT_THROW(segmenter.nextSegment(), std::runtime_error);
}

TEST(IsoTpCodec, ReassemblerJoinsCutsPaddingAndTurnsFaultsIntoStatuses) {
    HxTest::LogCapture log;
    // One instance serves the whole test, so each feed depends on the state the previous one left
    // and the order of the steps matters.
    Reassembler reassembler;
    // A parsed frame points into its record: the record must outlive the
    // reassembly of the frame.
    _HxVciCanDataType frame;
    // On a parse failure it returns Idle, a status that no call below expects, so the caller's
    // comparison fails too.
    const auto feed = [&](const Bytes& bytes) {
        frame = record(bytes);
        IsoTpFrameInfo info;
        if (!parseFrame(frame, info)) {
            ADD_FAILURE() << "frame not parsed";
            return ReassemblerStatus::Idle;
        }
        return reassembler.processFrame(info);
    };
    EXPECT_EQ(feed({0x21, 1, 2, 3, 4, 5, 6, 7}), ReassemblerStatus::Unexpected) << "CF before any FF";

    // 10 bytes: FF carries 6, the CF carries 7 of which 3 belong to the message.
    EXPECT_EQ(feed({0x10, 0x0A, 0, 1, 2, 3, 4, 5}), ReassemblerStatus::InProgress);
    EXPECT_EQ(feed({0x21, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA}), ReassemblerStatus::Complete);
    EXPECT_EQ(reassembler.payload(), sequence(10));

    // Sequence numbers 1..15 then 0.
    EXPECT_EQ(feed({0x10, 0xFF, 0, 0, 0, 0, 0, 0}), ReassemblerStatus::InProgress);
    // 255 bytes are announced, and 6 + 15 * 7 = 111 have arrived after the loop, so no frame in it
    // can complete the message.
    for (int sn = 1; sn <= 15; ++sn) {
        ASSERT_EQ(feed({uint8_t(0x20 | sn), 0, 0, 0, 0, 0, 0, 0}), ReassemblerStatus::InProgress);
    }
    EXPECT_EQ(reassembler.expectedSequenceNumber(), 0);
    EXPECT_EQ(feed({0x22, 0}), ReassemblerStatus::SequenceError);
    EXPECT_TRUE(log.contains("Sequence number mismatch. Expected: 0, Got: 2. Resetting."));
    // The mismatch discards the 111 bytes collected so far instead of keeping a partial message.
    EXPECT_EQ(reassembler.payload().size(), 0u);
    EXPECT_EQ(feed({0x21, 0}), ReassemblerStatus::Unexpected) << "no reception after the reset";

    // 16 MiB is the limit.
    EXPECT_EQ(feed({0x10, 0x00, 0x01, 0x00, 0x00, 0x01, 0, 0}), ReassemblerStatus::Unexpected);
    // The return value reports the refused frame, while the stored status shows that no reception
    // was started. 0x01000001 is one byte over the limit; the next feed announces exactly
    // 0x01000000 and is accepted.
    EXPECT_EQ(reassembler.status(), ReassemblerStatus::Idle);
    EXPECT_TRUE(log.contains("Declared payload size (16777217) is excessively large."));
    EXPECT_EQ(feed({0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0}), ReassemblerStatus::InProgress);
}

TEST(IsoTpCodec, SuppressionAndResultTexts) {
    EXPECT_FALSE(isResponseSuppressed({0x3E}));
    EXPECT_FALSE(isResponseSuppressed({0x22, 0xF1, 0x90}));
    // Bit 0x80 in the second byte is not enough, the service id counts as well: 0x19 yields false
    // where 0x3E and 0x85 yield true.
    EXPECT_FALSE(isResponseSuppressed({0x19, 0x82}));
    EXPECT_TRUE(isResponseSuppressed({0x3E, 0x80}));
    EXPECT_TRUE(isResponseSuppressed({0x85, 0x82}));
    EXPECT_STREQ(resultCodeToString(0), "Operation completed successfully.");
    EXPECT_STREQ(resultCodeToString(-15973), "Error: Exceeded maximum number of allowed NRC 0x78 responses.");
    // The sign is part of the code: -16069 is unknown, while 16069 is a warning with its own text.
    EXPECT_STREQ(resultCodeToString(-16069), "Unknown or unhandled error code.");
    EXPECT_STREQ(resultCodeToString(-15867), "Unknown or unhandled error code.");
    EXPECT_STREQ(resultCodeToString(16069), "Warning: Response buffer too small. Data has been truncated.");
}

// Damaged frames of every length and content: parsing and reassembly never
// read past a record or crash, and a reassembled message never exceeds its
// announced length.
TEST(IsoTpCodec, SeededMutationsNeverReadPastTheRecord) {
    // A fixed seed lets a failing round be reproduced by running the same build again.
    std::mt19937 random(1515);
    HxTest::LogCapture quiet;
    Reassembler reassembler;
    const std::vector<Bytes> seeds = {{0x10, 0x20, 1, 2, 3, 4, 5, 6}, {0x21, 1, 2, 3}, {0x00, 0x3E, 1},
                                      {0x30, 0, 0}, {0x10, 0, 0, 0, 0x10, 0, 1}};
    for (int round = 0; round < 20000; ++round) {
        Bytes data = seeds[size_t(round) % seeds.size()];
        // Gives 0 to 64 bytes: a shorter size cuts the seed, a longer one fills it up with a
        // single random value.
        data.resize(size_t(random() % 65), uint8_t(random()));
        // The empty check comes first, since the modulo by data.size() in the body would otherwise
        // divide by zero.
        for (int flips = int(random() % 4); flips > 0 && !data.empty(); --flips)
            data[random() % data.size()] = uint8_t(random());
        _HxVciCanDataType frame = record(data, random() % 2);
        IsoTpFrameInfo info;
        if (!parseFrame(frame, info))
            continue;
        if (info.payload) {
            // One past the last valid byte, so a payload that ends exactly there is still within
            // the frame.
            const uint8_t* end = frame.data + frame.dataLength;
            ASSERT_LE(info.payload + info.payloadSize(), end) << "payload reaches past the frame";
        }
        // The status is ignored on purpose of the check below, which must hold after every
        // outcome. The reassembler lives across rounds, so damaged frames also meet receptions
        // already under way.
        reassembler.processFrame(info);
        ASSERT_LE(reassembler.payload().size(), reassembler.expectedLength());
    }
}
