#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <sched.h>

#include <functional>
#include <iostream>
#include <thread>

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

// A first save makes the folders it needs; one that cannot be made (a plain
// file stands in the way) fails the write with the system's reason, and the
// file in the way stays as it was.
TEST(AtomicFile, MakingFolderWritesIntoANewFolderOrSaysWhyNot) {
    EXPECT_EQ(Common::writeFileAtomicallyMakingFolder(QStringLiteral("new/deeper/x.json"), "x"),
              Common::AtomicWriteResult::Ok);
    EXPECT_EQ(readAll(QStringLiteral("new/deeper/x.json")), QByteArray("x"));

    QFile plain(QStringLiteral("in-the-way"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("kept");
    plain.close();
    QString reason;
    EXPECT_EQ(Common::writeFileAtomicallyMakingFolder(QStringLiteral("in-the-way/deeper/x.json"), "x", &reason),
              Common::AtomicWriteResult::OpenFailed);
    EXPECT_EQ(reason, QStringLiteral("Not a directory (20)"));
    EXPECT_EQ(readAll(QStringLiteral("in-the-way")), QByteArray("kept"));
}

// Folders the system refuses to make, even to root: the write says why that
// folder could not be made, not that the file's folder is missing.
TEST(AtomicFile, MakingFolderGivesTheReasonOfTheFolderThatCannotBeMade) {
    struct Case {
        const char* what;
        QString path;
        QStringList reasons; // the system may give either
    };
    std::vector<Case> cases = {
        {"a name longer than the file system allows", QString(300, QLatin1Char('n')) + QStringLiteral("/x.json"),
         {QStringLiteral("File name too long (36)")}},
    };
    // sysfs makes no folders on request: root is not permitted, anyone else
    // (also a user mapped to root in a namespace of its own, as the test
    // scripts run) has no permission, and some containers mount it read-only.
    constexpr long kSysfsMagic = 0x62656572;
    struct statfs sys {};
    const QStringList sysfsReasons{QStringLiteral("Operation not permitted (1)"),
                                   QStringLiteral("Permission denied (13)"),
                                   QStringLiteral("Read-only file system (30)")};
    if (statfs("/sys", &sys) == 0 && sys.f_type == kSysfsMagic)
        cases.push_back({"a folder in /sys", QStringLiteral("/sys/hx-no-such-folder/deeper/x.json"), sysfsReasons});
    else
        std::cout << "/sys is not sysfs here: its case is left out\n";

    for (const Case& c : cases) {
        QString reason;
        EXPECT_EQ(Common::writeFileAtomicallyMakingFolder(c.path, "x", &reason), Common::AtomicWriteResult::OpenFailed)
            << c.what;
        EXPECT_TRUE(c.reasons.contains(reason)) << c.what << ": \"" << reason.toStdString() << '"';
    }
}

namespace {

// Runs `body` on a thread of its own with a mount table of its own, in which
// `folder` is a read-only file system; the mount goes with the thread. False
// when this process may not mount (not root, or no CAP_SYS_ADMIN).
bool withReadOnlyFolder(const QString& folder, const std::function<void()>& body) {
    QDir().mkpath(folder);
    const QByteArray target = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    bool mounted = false;
    std::thread([&] {
        // A mount namespace is per thread; made private first so that the
        // mount does not spread back to the rest of the machine.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("hx-read-only", target.constData(), "tmpfs", MS_RDONLY, nullptr) != 0)
            return;
        mounted = true;
        body();
    }).join();
    return mounted;
}

} // namespace

TEST(AtomicFile, MakingFolderOnAReadOnlyFileSystemSaysSo) {
    const bool ran = withReadOnlyFolder(QStringLiteral("read-only"), [] {
        for (const QString& path : {QStringLiteral("read-only/new/deeper/x.json"), QStringLiteral("read-only/x.json")}) {
            QString reason;
            EXPECT_EQ(Common::writeFileAtomicallyMakingFolder(path, "x", &reason),
                      Common::AtomicWriteResult::OpenFailed)
                << path.toStdString();
            EXPECT_EQ(reason.toStdString(), "Read-only file system (30)") << path.toStdString();
        }
    });
    if (!ran)
        GTEST_SKIP() << "this process may not mount a read-only file system (needs root in a mount namespace)";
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

// Each unreadable version is kept: a later one goes to the next free number,
// the same bytes are not kept twice, and when every place holds another
// version nothing is written over and the reason says so.
TEST(AtomicFile, EveryDamagedVersionIsKeptUpToTheLimit) {
    const QString path = QStringLiteral("versions.json");
    auto version = [](int n) { return QByteArray("{ broken ") + QByteArray::number(n); };
    QString reason;
    EXPECT_EQ(Common::keepDamagedCopy(path, version(0), &reason), "versions.json.damaged");
    EXPECT_EQ(Common::keepDamagedCopy(path, version(1), &reason), "versions.json.damaged.1");
    EXPECT_EQ(readAll(QStringLiteral("versions.json.damaged")), version(0)) << "the first copy is not replaced";
    EXPECT_EQ(Common::keepDamagedCopy(path, version(1), &reason), "versions.json.damaged.1") << "kept once";
    EXPECT_FALSE(QFile::exists(QStringLiteral("versions.json.damaged.2")));

    for (int n = 2; n < Common::kDamagedCopyLimit; ++n)
        EXPECT_EQ(Common::keepDamagedCopy(path, version(n), &reason), Common::damagedCopyPath(path, n));
    EXPECT_EQ(Common::damagedCopyPath(path, Common::kDamagedCopyLimit - 1), "versions.json.damaged.9");

    HxTest::LogCapture logs;
    QString target;
    EXPECT_TRUE(Common::keepDamagedCopy(path, "one more", &reason, &target).isEmpty());
    EXPECT_EQ(target, "versions.json.damaged.9");
    EXPECT_EQ(reason, "all 10 places for kept copies (versions.json.damaged to versions.json.damaged.9) hold "
                      "earlier damaged versions; move them away to keep this one");
    EXPECT_TRUE(Common::keepDamagedCopyLogged(path, "one more").isEmpty());
    EXPECT_TRUE(logs.contains("The unreadable file could not be kept as versions.json.damaged.9: all 10 places",
                              Common::LogWarning));
    for (int n = 0; n < Common::kDamagedCopyLimit; ++n)
        EXPECT_EQ(readAll(Common::damagedCopyPath(path, n)), version(n)) << n;
    EXPECT_FALSE(QFile::exists(QStringLiteral("versions.json.damaged.10")));
    // A version already kept is still found when the places are full.
    EXPECT_EQ(Common::keepDamagedCopy(path, version(4), &reason), "versions.json.damaged.4");
}
