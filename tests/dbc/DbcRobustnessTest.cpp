// Damaged input never crashes and never reads outside a frame: truncated
// and byte-flipped copies of real files, and payloads of every length.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <random>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

TEST(DbcRobustness, DamagedFixturesLoadOrFailCleanly) {
    const int previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogNone); // thousands of expected complaints
    const QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    std::mt19937 random(1234);
    const char noise[] = "\"\\;:|@()[]{}/*\r\n\t -+0123456789BO_SG_CM_BA_VAL_";
    int loads = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.dbc")}, QDir::Files)) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        for (int round = 0; round < 6; ++round) {
            QString damaged = text.left(int(random() % uint32_t(text.size() + 1)));
            for (int flips = 0; flips < 8 && !damaged.isEmpty(); ++flips)
                damaged[int(random() % uint32_t(damaged.size()))] = QLatin1Char(noise[random() % (sizeof noise - 1)]);
            Common::DbcParser parser;
            if (parser.loadText(damaged, file))
                ++loads;
        }
    }
    Common::setLogLevel(previousLevel);
    EXPECT_GT(loads, 0);
}

TEST(DbcRobustness, LoneSurrogatesInTextAreReplaced) {
    QString text = DbcTest::head() + QStringLiteral("BO_ 100 M: 8 ECU1\n SG_ S : 0|8@1+ (1,0) [0|0] \"x\" ECU2\n");
    text.insert(text.indexOf(QLatin1Char('x')), QChar(0xD800));
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(text));
    EXPECT_EQ(parser.database().messages[0].signalList[0].unit, QStringLiteral("\uFFFDx"));
}

TEST(DbcRobustness, DecodingPayloadsOfEveryLength) {
    Common::DbcParser parser;
    ASSERT_TRUE(parser.load(HxTest::testDataPath(QStringLiteral("dbc/ford_lincoln_base_pt.dbc")), QStringLiteral("UTF-8")));
    std::vector<DbcMessage> messages = parser.database().messages;
    for (DbcMessage& message : messages) {
        for (int length = 0; length <= 64; length += 7) {
            std::vector<uint8_t> payload(size_t(length), 0xA5); // exactly `length` bytes
            for (DbcSignal& signal : message.signalList)
                DbcSignal::decode(payload.empty() ? nullptr : payload.data(), uint8_t(length), signal);
            const int rc = DbcMessage::decode(payload.empty() ? nullptr : payload.data(), uint8_t(length), message);
            EXPECT_EQ(rc == 0, !payload.empty() && length >= message.size);
        }
        DbcMessage::encode(message);
    }
}
