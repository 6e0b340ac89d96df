#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "hxcommon/AtomicFile.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

namespace {
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(AtomicFile, ReplacesTheWholeFileOrNothing) {
    const QString path = QDir::current().filePath(QStringLiteral("atomic.json"));
    ASSERT_EQ(Common::writeFileAtomically(path, "first"), Common::AtomicWriteResult::Ok);
    ASSERT_EQ(Common::writeFileAtomically(path, "second"), Common::AtomicWriteResult::Ok);
    EXPECT_EQ(readAll(path), QByteArray("second"));

    // A target that cannot be created reports failure with the system's reason.
    QString reason;
    EXPECT_EQ(Common::writeFileAtomically(QStringLiteral("no-such-folder/x/atomic.json"), "x", &reason),
              Common::AtomicWriteResult::OpenFailed);
    EXPECT_EQ(reason, "No such file or directory (2)");
    // A folder in the target's place: nothing is replaced.
    QDir().mkpath(QStringLiteral("taken.json"));
    EXPECT_NE(Common::writeFileAtomically(QStringLiteral("taken.json"), "x"), Common::AtomicWriteResult::Ok);
    EXPECT_TRUE(QFileInfo(QStringLiteral("taken.json")).isDir());

    EXPECT_EQ(readAll(path), QByteArray("second"));
}

// Callers that only log get one line: their words for the failed step, the
// path and the system's reason with its number.
TEST(AtomicFile, LoggedWriteNamesTheStepThePathAndTheSystemReason) {
    HxTest::LogCapture logs;
    QFile plain(QStringLiteral("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString line;
    EXPECT_FALSE(Common::writeFileAtomicallyLogged(QStringLiteral("plain-file/x.json"), "x",
                                                   "Failed to open config file for writing",
                                                   "Failed to write config file", &line));
    EXPECT_EQ(line, "Failed to open config file for writing: plain-file/x.json: Not a directory (20)");
    EXPECT_TRUE(logs.contains(line.toStdString(), Common::LogError));

    line.clear();
    EXPECT_TRUE(Common::writeFileAtomicallyLogged(QStringLiteral("written.json"), "x", "open", "write", &line));
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(readAll(QStringLiteral("written.json")), QByteArray("x"));
}

TEST(AtomicFile, DamagedCopyKeepsTheBytesOrSaysWhyNot) {
    QString reason;
    EXPECT_EQ(Common::keepDamagedCopy(QStringLiteral("damaged.json"), "{ broken", &reason), "damaged.json.damaged");
    EXPECT_EQ(readAll(QStringLiteral("damaged.json.damaged")), QByteArray("{ broken"));

    QFile plain(QStringLiteral("plain-for-damaged"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(Common::keepDamagedCopy(QStringLiteral("plain-for-damaged/x.json"), "x", &reason).isEmpty());
    EXPECT_EQ(reason, "Not a directory (20)");
}
