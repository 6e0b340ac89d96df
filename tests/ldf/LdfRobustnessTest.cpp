// Damaged descriptions never crash the reader: every fixture cut short at
// many points and with bytes overwritten must load or fail cleanly.

#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

TEST(LdfRobustness, TruncatedAndCorruptedFixturesFailCleanly) {
    const QDir dir(HxTest::testDataPath(QStringLiteral("ldf")));
    std::mt19937 random(1234);
    const char noise[] = "{};,:\"/*0x9 \n";
    int failures = 0;
    HxTest::LogCapture quiet; // keeps the parsers' messages out of the output
    for (const QString& name : dir.entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = Common::LdfParser::decodeFileBytes(file.readAll(), QString());
        for (int cut = 0; cut < text.size(); cut += 61) {
            std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
            failures += parser->loadText(text.left(cut)) ? 0 : 1;
        }
        for (int round = 0; round < 40; ++round) {
            QString damaged = text;
            for (int i = 0; i < 6; ++i)
                damaged[int(random() % damaged.size())] = QLatin1Char(noise[random() % (sizeof(noise) - 1)]);
            std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(text)));
            failures += parser->loadText(damaged) ? 0 : 1;
            LdfFrameMap frames = buildLdfFrameMap(parser->ldfData, 0);
            for (LdfFrame& frame : frames) {
                const QByteArray bytes = LdfFrame::encode(frame);
                uint8_t buffer[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                LdfFrame::decode(buffer, 8, frame);
                for (LdfSignal* signal : sortedLdfSignals(&frame))
                    LdfSignal::valueText(*signal);
                (void)bytes;
            }
        }
    }
    EXPECT_GT(failures, 0); // damage is noticed, not just survived
}

} // namespace
