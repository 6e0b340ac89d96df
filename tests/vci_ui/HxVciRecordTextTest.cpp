/*
 * Checks the words shown for raw CAN and LIN record fields, and the setters that change CAN flag
 * bits. Most tests run a table of inputs against expected texts, including values with no meaning
 * of their own, which must fall back to a fixed word. The functions under test keep no state, so
 * the tests need no fixture and can run in any order.
 */
#include <gtest/gtest.h>

#include "vci/HxVciRecordText.h"

namespace {

// One flags byte and the three words read from it. In the table below 0x01 means extended, 0x02
// remote, 0x08 bit rate switching and 0x40 FD. For example 0x4A is 0x40 + 0x08 + 0x02: CANFDBRS,
// Standard, Remote.
struct FlagCase {
    uint8_t flags;
    const char* type;
    const char* idFormat;
    const char* frameFormat;
};

TEST(HxVciRecordText, CanFlagWords) {
    const FlagCase cases[] = {
        {0x00, "CAN", "Standard", "Data"},
        {0x08, "CAN", "Standard", "Data"},     // BRS without FD is still classic CAN
        {0x41, "CANFD", "Extend", "Data"},
        {0x49, "CANFDBRS", "Extend", "Data"},
        {0x4A, "CANFDBRS", "Standard", "Remote"},
        {0x03, "CAN", "Extend", "Remote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(canTypeText(c.flags), c.type);
        EXPECT_EQ(canIdFormatText(c.flags), c.idFormat);
        EXPECT_EQ(canFrameFormatText(c.flags), c.frameFormat);
    }
}

TEST(HxVciRecordText, CanDirection) {
    EXPECT_EQ(canDirectionText(1), "Tx");
    EXPECT_EQ(canDirectionText(2), "Rx");
    // Kinds other than 1 and 2 read as errors, 0 and 255 included. The cast to int prints a
    // number, because a uint8_t would be streamed as a character.
    for (uint8_t kind : {0, 3, 4, 8, 255})
        EXPECT_EQ(canDirectionText(kind), "Err") << int(kind);
}

// Lays the code out low byte first, the order canErrorText expects: 0x8000 becomes 00 80 00 00.
QString errorOf(uint32_t code) {
    const uint8_t bytes[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
    return canErrorText(bytes, 4);
}

// The complete 32-bit value is the lookup key, so combined bits are not split into several texts.
// An unlisted code is shown in upper-case hex without leading zeros.
TEST(HxVciRecordText, CanErrorCodesAreLookedUpWhole) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x0, "No error"},
        {0x1, "Timeout error"},
        {0x200, "Global Time Error : Synchronization deviation exceeded limit"},
        {0x8000, "No system startup due to missing reference message"},
        {0x20000000, "Access to Reserved Address"},
        {0x300, "Unknown error code: 0x300"},      // two known bits have no text together
        {0x4000, "Unknown error code: 0x4000"},
        {0x3, "Unknown error code: 0x3"},
        {0xDEADBEEF, "Unknown error code: 0xDEADBEEF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.first), c.second) << std::hex << c.first;
}

TEST(HxVciRecordText, CanErrorNeedsExactlyFourBytes) {
    // The first four bytes hold code 1, so the content would be readable in every call; only the
    // length or the null pointer causes the fallback text.
    const uint8_t bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(canErrorText(nullptr, 4), "Unknown error");
    EXPECT_EQ(canErrorText(bytes, 3), "Unknown error");
    EXPECT_EQ(canErrorText(bytes, 8), "Unknown error");
    EXPECT_EQ(canErrorText(bytes, 4), "Timeout error");
}

TEST(HxVciRecordText, FlagSettersTouchOnlyTheirGroup) {
    uint8_t flags = 0x4B;
    // Clears both FD bits (0x48) before setting the new ones: 0x4B loses 0x40 and 0x08, gets 0x40
    // back and ends as 0x43. The extended and remote bits stay.
    setCanFdFlags(flags, 0x40);
    EXPECT_EQ(flags, 0x43);
    setCanFdFlags(flags, 0x00);
    EXPECT_EQ(flags, 0x03);
    flags = 0x40;
    setCanExtendedFlag(flags, 1);
    EXPECT_EQ(flags, 0x41);
    setCanExtendedFlag(flags, 0);
    EXPECT_EQ(flags, 0x40);
    // The remote flag is passed as its bit value 2, where the extended flag takes 1.
    setCanRemoteFlag(flags, 2);
    EXPECT_EQ(flags, 0x42);
    setCanRemoteFlag(flags, 0);
    EXPECT_EQ(flags, 0x40);
}

TEST(HxVciRecordText, LinWords) {
    EXPECT_EQ(linChecksumTypeText(1), "Enhanced");
    EXPECT_EQ(linChecksumTypeText(0), "Standard");
    EXPECT_EQ(linChecksumTypeText(7), "Standard");
    // Bit 0x10 alone decides between Tx and Rx; the low bit, which marks the slave side, makes no
    // difference here.
    EXPECT_EQ(linDirectionText(0x00), "Rx");
    EXPECT_EQ(linDirectionText(0x01), "Rx");
    EXPECT_EQ(linDirectionText(0x10), "Tx");
    EXPECT_EQ(linDirectionText(0x11), "Tx");

    // Types 5, 6, 7, 11 and 12 have a fixed word. For types 1 to 3 the direction byte decides:
    // 0x01 selects Slave over Master and 0x10 Write over Read. 0x22 has neither bit, so it reads
    // as Master Read.
    const std::tuple<uint8_t, uint8_t, const char*> messageTypes[] = {
        {5, 0x11, "Break"},      {6, 0x00, "Sync"},          {7, 0x10, "PID"},
        {11, 0x00, "Wake Up"},   {12, 0x01, "Clear"},        {2, 0x11, "Slave Write"},
        {1, 0x01, "Slave Read"}, {3, 0x10, "Master Write"}, {1, 0x00, "Master Read"},
        {1, 0x22, "Master Read"},
    };
    for (const auto& [type, direction, text] : messageTypes)
        EXPECT_EQ(linMessageTypeText(type, direction), text) << int(type) << "/" << int(direction);
}

TEST(HxVciRecordText, LinEventTypes) {
    // The position in the array is the event type, so the order matters and the loop limit of 14
    // has to match the number of entries.
    const char* expected[] = {"Unknown", "Head&Resp", "Header", "Response", "Header", "Break", "Sync",
                              "PID",     "Data",      "Check",  "Unknown",  "Wake Up", "Clear", "Unknown"};
    for (int type = 0; type < 14; ++type)
        EXPECT_EQ(linEventTypeText(type), expected[type]) << type;
    EXPECT_EQ(linEventTypeText(-1), "Unknown");
}

TEST(HxVciRecordText, LinItemLists) {
    const std::map<int, QString> checksum{{0, "Standard"}, {1, "Enhanced"}};
    EXPECT_EQ(linChecksumTypeItems(), checksum);
    // Only these five types are offered for choice. Types 4 to 9 have a word in linEventTypeText
    // but are missing from this list.
    const std::map<int, QString> messages{
        {1, "Head&Resp"}, {2, "Header"}, {3, "Response"}, {11, "Wake Up"}, {12, "Clear"}};
    EXPECT_EQ(linMessageTypeItems(), messages);
}

} // namespace
