/*
 * Pins the byte offsets of selected record fields, because tests and frames treat the records as
 * raw memory and a shifted field would change the wire format.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "vci/HxVciTypes.h"

TEST(HxVciTypes, RecordOffsetsMatchTheWire) {
    EXPECT_EQ(offsetof(_HxVciCanDataType, dataLength), 4u);
    EXPECT_EQ(offsetof(_HxVciCanDataType, kind), 7u);
    EXPECT_EQ(offsetof(_HxVciCanDataType, timestamp), 8u);
    EXPECT_EQ(offsetof(_HxVciCanDataType, data), 16u);
    EXPECT_EQ(offsetof(_HxVciLinDataType, direction), 6u);
    EXPECT_EQ(offsetof(_HxVciLinDataType, data), 16u);
    EXPECT_EQ(offsetof(_HxVciProtocolData, length), 4u);
    EXPECT_EQ(offsetof(_HxVciMessage, payload), 10u);
}
