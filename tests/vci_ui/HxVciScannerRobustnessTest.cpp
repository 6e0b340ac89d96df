// Discovery replies come from anything on the segment: mutated replies and
// sender texts must be ignored or stored within bounds, never crash.

#include <gtest/gtest.h>

#include <random>

#include "HxTestSupport.h"
#include "hxcommon/Log.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanner.h"

namespace {

// Takes int values because literals such as 0xAA don't fit a signed char and would be a narrowing
// error in a braced list of char. The cast keeps the bit pattern.
std::vector<char> bytes(std::initializer_list<int> values) {
    std::vector<char> out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// The reply rules read straight from the byte table, kept apart from the
// parser so both cannot share a bounds mistake.
bool referenceParse(const std::vector<char>& d, int& can, int& lin) {
    // Goes through uint8_t because char may be signed: 0xAA would otherwise compare as a negative
    // number.
    auto u8 = [&](size_t i) { return int(uint8_t(d[i])); };
    // Reads two bytes, low byte first. It has no bounds check, so each use depends on the size
    // tests made before it.
    auto u16 = [&](size_t i) { return u8(i) | u8(i + 1) << 8; };
    // The size comes first, so the short-circuit protects the byte reads. Ten bytes reach through
    // the length at offset 6 and the reply kind at offset 8.
    if (d.size() < 10 || u8(0) != 0xAA || u8(1) != 0x55)
        return false;
    const int length = u16(6);
    // The length counts from offset 8: two bytes of reply kind plus four for each pair. 0x0A
    // therefore means two pairs and a datagram of at least 18 bytes; extra bytes behind it are
    // allowed.
    if (length < 2 || int(d.size()) < 8 + length || u16(8) != 2)
        return false;
    can = lin = 0;
    // Pair k ends at offset 14 + 4k, which must not pass 8 + length; that gives 6 + 4k <= length.
    // With length 10, k takes 0 and 1. An incomplete last pair is not read.
    for (int k = 0; 6 + 4 * k <= length; ++k) {
        const int type = u16(size_t(10 + 4 * k));
        if (type == 0)
            break;
        // There is no break after a match, so a later pair of the same type replaces the earlier
        // count.
        if (type == 1)
            can = u16(size_t(12 + 4 * k));
        if (type == 5)
            lin = u16(size_t(12 + 4 * k));
    }
    return true;
}

// Applies one random change out of six to its own copy of the datagram. The result may still be
// valid, or even unchanged, so the caller must ask referenceParse what to expect.
std::vector<char> mutate(std::vector<char> d, std::mt19937& rng) {
    // An index below n; for n = 0 it returns 0 instead of dividing by zero.
    auto pick = [&](size_t n) { return size_t(rng() % (n ? n : 1)); };
    switch (rng() % 6) {
    case 0: // flip bytes
        for (int i = 0, n = 1 + int(rng() % 4); i < n && !d.empty(); ++i)
            d[pick(d.size())] = char(rng());
        break;
    case 1: // truncate
        // The + 1 makes both extremes possible: an empty datagram and one that keeps its full
        // size.
        d.resize(pick(d.size() + 1));
        break;
    case 2: // grow with junk
        for (int i = 0, n = int(rng() % 40); i < n; ++i)
            d.push_back(char(rng()));
        break;
    case 3: // declared length anywhere
        if (d.size() >= 8) {
            // Two times out of three the length stays below 64, close to the real sizes, so both
            // outcomes occur; otherwise it may be any 16-bit value.
            const uint16_t length = rng() % 3 ? uint16_t(rng() % 64) : uint16_t(rng());
            d[6] = char(length & 0xFF);
            d[7] = char(length >> 8);
        }
        break;
    case 4: // a pair of random type and value
        if (d.size() >= 14) {
            // Picks a complete pair behind the 10-byte header. The size test above guarantees at
            // least one, so the count is not zero.
            const size_t pair = 10 + 4 * pick((d.size() - 10) / 4);
            if (pair + 4 <= d.size())
                for (int i = 0; i < 4; ++i)
                    d[pair + size_t(i)] = char(i == 0 ? rng() % 7 : rng());
        }
        break;
    default: // wholly random datagram
        d.assign(pick(80), 0);
        for (char& c : d)
            c = char(rng());
        break;
    }
    return d;
}

std::string mutateAddress(std::string text, std::mt19937& rng) {
    // Mostly address characters, with the dot listed twice to make it more likely, plus a few that
    // don't belong in an address. The sizeof - 1 below leaves out the terminating zero.
    static const char alphabet[] = "0123456789..-+ x\xff";
    switch (rng() % 4) {
    case 0:
        if (!text.empty())
            text[rng() % text.size()] = alphabet[rng() % (sizeof(alphabet) - 1)];
        break;
    case 1:
        text.resize(rng() % (text.size() + 1));
        break;
    case 2:
        text.insert(rng() % (text.size() + 1), 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
        break;
    default:
        break;
    }
    return text;
}

TEST(HxVciScannerRobustness, MutatedRepliesAndSendersAreParsedByTheRulesOrIgnored) {
    // Senders are built with a last number from 125 to 154, so they fall below, inside and above
    // the 16 device addresses that start at 130.
    HxVciNetworkSettings::getInstance().setDeviceAddressBase("127.0.1.130");
    // Thousands of "ignored" lines would drown the test log; errors stay on.
    const int previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogError);
    const std::vector<std::vector<char>> seeds = {
        bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 0x0A, 0, 2, 0, 1, 0, 2, 0, 5, 0, 1, 0}),
        bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 2, 0, 2, 0}),
        bytes({0xAA, 0x55, 0, 0, 0, 0, 0x0E, 0, 2, 0, 1, 0, 2, 0, 9, 0, 7, 0, 1, 0, 4, 0}),
    };
    // A fixed seed repeats the same sequence on each run of a build, so a reported iteration
    // number can be found again.
    std::mt19937 rng(20261214);
    // The scanner receives the addresses of store and found, so both are declared first and
    // outlive it.
    HxVciConfigManager store;
    std::atomic<bool> found{false};
    HxVciScanner scanner("127.0.0.1", &store, &found);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<char> datagram = seeds[size_t(i) % seeds.size()];
        for (int m = 0, n = 1 + int(rng() % 3); m < n; ++m)
            datagram = mutate(std::move(datagram), rng);

        // Starts at -1, which no parsed count can equal, so a count that was not filled in would
        // show.
        int can = -1, lin = -1;
        const bool expected = referenceParse(datagram, can, lin);
        HxVciScanner::Reply reply;
        ASSERT_EQ(HxVciScanner::parseReply(datagram, reply), expected) << "iteration " << i;
        if (expected) {
            ++accepted;
            ASSERT_EQ(reply.canChannels, can) << "iteration " << i;
            ASSERT_EQ(reply.linChannels, lin) << "iteration " << i;
        }
        const std::string sender = mutateAddress("127.0.1." + std::to_string(125 + rng() % 30), rng);
        // Rejected datagrams are passed on too: handleReply has to cope with a bad reply and a bad
        // sender in the same call. The outcome is judged after the loop, from the store.
        scanner.handleReply(sender, datagram);
    }
    // Without this the test could pass with hardly any valid reply, and the channel comparison
    // would have checked next to nothing.
    EXPECT_GT(accepted, 1000) << "the mutations should keep many replies valid";
    for (int index : store.deviceIndexes()) {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 16);
        EXPECT_LE(store.canChannelCount(index), HxVciScanner::MaxChannelsPerBus);
        EXPECT_LE(store.linChannelCount(index), HxVciScanner::MaxChannelsPerBus);
    }
    // The address base and log level are process-wide, so they are put back for the tests that
    // follow.
    HxVciNetworkSettings::getInstance().reloadFromEnvironment();
    Common::setLogLevel(previousLevel);
}

} // namespace
