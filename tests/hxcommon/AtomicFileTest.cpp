#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "hxcommon/AtomicFile.h"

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
    EXPECT_FALSE(reason.isEmpty());
    // A folder in the target's place: nothing is replaced.
    QDir().mkpath(QStringLiteral("taken.json"));
    EXPECT_NE(Common::writeFileAtomically(QStringLiteral("taken.json"), "x"), Common::AtomicWriteResult::Ok);
    EXPECT_TRUE(QFileInfo(QStringLiteral("taken.json")).isDir());

    EXPECT_EQ(readAll(path), QByteArray("second"));
}
