/*
 * Checks a logger that takes lines from several threads and writes them to a text file on its own.
 * Lines count only between start() and stop(); stop() returns after all lines accepted so far are
 * in the file, which is why the tests can read it directly afterwards. Each test uses its own
 * temporary directory, declared before the logger so that it outlives it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "dcu/DcuChannelErrorLogger.h"

using DCUTest::DcuChannelErrorLogger;

namespace {

// A file that cannot be opened gives the same empty list as an empty file, so a test that cares
// must check for existence as well. The newline after the last line leaves one empty piece, which
// is removed.
QList<QByteArray> linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The order is fixed only within each producer; their lines may mix freely.
TEST(DcuErrorLogger, TwoProducersLoseNothingAndKeepTheirOrder) {
    QTemporaryDir dir;
    // Neither subdirectory exists yet; the logger has to create both.
    const QString path = dir.path() + QStringLiteral("/logs/deeper/Dev0_CAN0_Err_x.txt");
    DcuChannelErrorLogger logger(path.toStdString());
    logger.start();
    constexpr int PerProducer = 30000; // well beyond one pass of 4096 lines
    auto produce = [&](char name) {
        for (int i = 0; i < PerProducer; ++i)
            logger.log(std::string(1, name) + ' ' + std::to_string(i));
    };
    std::thread a(produce, 'a'), b(produce, 'b');
    a.join();
    b.join();
    logger.stop();
    // Must not be written: the exact line count below would be one too high.
    logger.log("after stop");
    logger.stop();

    const QList<QByteArray> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 2 * PerProducer);
    int nextA = 0, nextB = 0;
    for (const QByteArray& line : lines) {
        // Skips the name and the space: "b 17" gives 17.
        const int number = line.mid(2).toInt();
        if (line.startsWith('a'))
            EXPECT_EQ(number, nextA++);
        else
            EXPECT_EQ(number, nextB++);
    }
    EXPECT_EQ(nextA, PerProducer);
    EXPECT_EQ(nextB, PerProducer);
    EXPECT_EQ(logger.linesWritten(), uint64_t(2 * PerProducer));
}

TEST(DcuErrorLogger, StartedLoggerLeavesAnEmptyFileAndDropsLinesOutsideItsRun) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Dev0_CAN0_Err_y.txt");
    {
        // The inner block destroys the logger without a stop(), and the file must still be there.
        DcuChannelErrorLogger logger(path.toStdString());
        logger.log("before start");
        logger.start();
        logger.start(); // harmless
        // The file may appear a little after start() returns, so the check waits up to one second,
        // 500 times 2 ms.
        ASSERT_TRUE(QFile::exists(path) || [&] {
            for (int i = 0; i < 500 && !QFile::exists(path); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return QFile::exists(path);
        }());
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(linesOf(path).isEmpty());
}

TEST(DcuErrorLogger, LinesOfOnePassAppearTogetherWithinAPass) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/pass.txt");
    DcuChannelErrorLogger logger(path.toStdString());
    logger.start();
    logger.log("one");
    logger.log("two");
    logger.log("three");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (linesOf(path).size() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(linesOf(path), (QList<QByteArray>{"one", "two", "three"})) << "written by the writer before stop";
    logger.stop();
}

TEST(DcuErrorLogger, UnopenableFileLosesNothingElse) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file stands where a directory is needed, so the path can never be created. Logging
    // and stopping must still return normally, with no line counted.
    DcuChannelErrorLogger logger((dir.path() + QStringLiteral("/file/sub/x.txt")).toStdString());
    logger.start();
    logger.log("cannot land");
    logger.stop();
    EXPECT_EQ(logger.linesWritten(), 0u);
}
