/*
 * Guards two lookup tables: request names, found from typed hex text by the longest matching
 * prefix, and the standard negative response codes. Sizes are pinned, so adding or removing an
 * entry means updating the number here.
 */
#include <gtest/gtest.h>

#include "diag/udscan/UdsTables.h"

TEST(UdsTables, RequestNamesByLongestPrefix) {
    struct Case { QString text; QString name; };
    // 22F190 finds its own entry, while 22F196 falls back to the one for 22. Spaces are dropped
    // before matching but a tab is not, so the tabbed row matches 22 only. Empty text and blank
    // text give different names.
    const std::vector<Case> cases = {
        {"", "Unnamed Request"},
        {"   ", "Custom Request"},
        {"22 f1 90", "Read - VIN"},
        {"22F190", "Read - VIN"},
        {"22f190aabb", "Read - VIN"},
        {"22F196", "Read Data By ID"},
        {"22F1", "Read Data By ID"},
        {"190B", "Read DTC Information"},
        {"100", "Session Control"},
        {"1", "Custom Request"},
        {"14FFFF", "Clear DTCs"},
        {"14FFFFFF00", "Clear All DTCs"},
        {"3e 80", "Tester Present - Suppress PosResp"},
        {"3E01", "Tester Present"},
        {"0x22", "Custom Request"},
        {"22\tF190", "Read Data By ID"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupUdsRequestName(c.text), c.name) << c.text.toStdString();
    EXPECT_EQ(udsRequestNameTable().size(), 48);
}

TEST(UdsTables, StandardNrcTableHas41CodesInOrder) {
    const auto& table = standardNrcTable();
    // An ASSERT, because the first and last entries are read next and an empty table has neither.
    ASSERT_EQ(table.size(), 41u);
    EXPECT_EQ(table.begin()->first, 0x00);
    EXPECT_EQ(table.rbegin()->first, 0x93);
    EXPECT_EQ(table.count(0x8E), 0u);
    EXPECT_EQ(table.at(0x35).name, "Invalid Key");
    EXPECT_EQ(table.at(0x78).name, "Request Correctly Received - Response Pending");
    EXPECT_EQ(table.at(0x37).description,
              "The client must wait for a specific time delay before attempting security access again.");
}
