/*
 * Pins how a UDS request list is written as JSON and read back, with no window or device involved.
 * Rows whose fields are all text become compact JSON, and two readers take such text in. The row
 * reader fills gaps and skips unusable elements, while the batch reader turns PDU text into bytes
 * and gives up the whole list when one PDU is bad. Their default wait times differ as well, so a
 * change to one reader's rules does not carry over to the other.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "diag/udscan/UdsRequestListFormat.h"
#include "diag/udscan/UdsTables.h"

TEST(UdsRequestListFormat, SerializedRowsKeepPduTextAndWriteTimesAsNumbers) {
    // Wait times pass through a number conversion: " 25 " loses its spaces and becomes 25, while
    // "abc" becomes 0 and its row stays. PDU text is not normalised, so 3E00 gains no spaces.
    const QString text = serializeUdsRequestRows(
        {{"Read VIN", "22 F1 90", "1000"}, {"x", "10 03", "abc"}, {"y", "3E00", " 25 "}});
    EXPECT_EQ(text, R"([{"name":"Read VIN","pdu":"22 F1 90","waitTime":1000},{"name":"x","pdu":"10 03","waitTime":0},)"
                    R"({"name":"y","pdu":"3E00","waitTime":25}])");
}

TEST(UdsRequestListFormat, TableReadingRules) {
    // Six elements give four rows: the object without a pdu and the bare 7 are skipped.
    const auto rows = parseUdsRequestRows(
        R"([{"pdu":"22 F1 90"},{"name":"n","pdu":"10 03","waitTime":5},{"name":"no pdu"},7,)"
        R"({"name":"f","pdu":"11 01","waitTime":2.5},{"name":"s","pdu":"3E 00","waitTime":"9"}])");
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4);
    EXPECT_EQ(rows->at(0).name, lookupUdsRequestName("22 F1 90"));
    // A missing wait time reads as 1000 here, but as 100 in the batch reader.
    EXPECT_EQ(rows->at(0).waitTime, "1000");
    EXPECT_EQ(rows->at(1).name, "n");
    EXPECT_EQ(rows->at(1).waitTime, "5");
    EXPECT_EQ(rows->at(2).waitTime, "0") << "not a whole number";
    EXPECT_EQ(rows->at(3).waitTime, "0");

    EXPECT_FALSE(parseUdsRequestRows("").has_value());
    EXPECT_FALSE(parseUdsRequestRows("{}").has_value());
    EXPECT_FALSE(parseUdsRequestRows("[{").has_value());
    EXPECT_TRUE(parseUdsRequestRows("[]")->isEmpty());

    // The PDUs count up from 0, so a last row of 999 shows that the first 1000 elements are kept.
    QJsonArray many;
    for (int i = 0; i < 1200; ++i)
        many.append(QJsonObject{{"pdu", QString::number(i)}});
    const auto limited = parseUdsRequestRows(QString::fromUtf8(QJsonDocument(many).toJson()));
    ASSERT_EQ(limited->size(), 1000);
    EXPECT_EQ(limited->last().pdu, "999");
}

TEST(UdsRequestListFormat, BatchReadingRules) {
    const UdsBatchList list = parseUdsBatchRequests(
        R"([{"name":"a","pdu":"10 03","waitTime":0},{"name":"b","pdu":"22F190"},{"name":"c","pdu":"","waitTime":-50},)"
        R"({"name":"d","pdu":"27 01","waitTime":1.5}])");
    ASSERT_EQ(list.error, UdsBatchList::None);
    ASSERT_EQ(list.requests.size(), 4);
    EXPECT_EQ(list.requests[0].pdu, QByteArray::fromHex("1003"));
    EXPECT_EQ(list.requests[0].waitTime, 0);
    EXPECT_EQ(list.requests[1].pdu, QByteArray::fromHex("22F190"));
    EXPECT_EQ(list.requests[1].waitTime, 100) << "missing wait time";
    EXPECT_TRUE(list.requests[2].pdu.isEmpty());
    EXPECT_EQ(list.requests[2].waitTime, 0) << "negative wait time";
    EXPECT_EQ(list.requests[3].waitTime, 100) << "not a whole number";

    const UdsBatchList invalid = parseUdsBatchRequests(R"([{"name":"ok","pdu":"10 03"},{"name":"bad","pdu":"ZZ"}])");
    EXPECT_EQ(invalid.error, UdsBatchList::InvalidPdu);
    EXPECT_EQ(invalid.invalidName, "bad");
    // The valid first entry is dropped too, so half a list can never be run.
    EXPECT_TRUE(invalid.requests.isEmpty());
    const UdsBatchList odd =
        parseUdsBatchRequests(R"([{"name":"ok","pdu":"10 03"},{"name":"VIN","pdu":"22 F1 9"}])");
    EXPECT_EQ(odd.error, UdsBatchList::OddHexDigits) << "not sent as 02 2F 19";
    EXPECT_EQ(odd.invalidName, "VIN");
    // Lines count from 1: the odd PDU is the second element.
    EXPECT_EQ(odd.invalidLine, 2);
    EXPECT_TRUE(odd.requests.isEmpty());
    EXPECT_EQ(parseUdsBatchRequests("[]").error, UdsBatchList::Empty);
    EXPECT_EQ(parseUdsBatchRequests("").error, UdsBatchList::NotAnArray);
    EXPECT_EQ(parseUdsBatchRequests(R"({"pdu":"10"})").error, UdsBatchList::NotAnArray);
}
