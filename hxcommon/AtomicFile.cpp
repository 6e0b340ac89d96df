#include "hxcommon/AtomicFile.h"

#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Common {

namespace {

// Qt words a file error from errno at the time it failed; where its text is
// the system's text for the errno seen just after, that number is the cause
// and goes beside it. Otherwise (Qt's own reasons) Qt's text alone.
QString failureReason(const QFileDevice& file, int errnum) {
    const QString qtText = file.errorString();
    if (errnum != 0 && qtText == QString::fromLocal8Bit(std::strerror(errnum)))
        return QString::fromStdString(Utils::systemErrorText(errnum));
    return qtText;
}

// Makes the folder and every missing one above it, one mkdir at a time, so
// that a failure carries the errno of the folder that could not be made (a
// read-only file system, a plain file in the way); QDir::mkpath only says
// that it failed. A step that exists is passed whatever it is: a plain file
// in the way fails the next step, or the write, with "Not a directory".
bool makeFolder(const QString& folder, int* errnum) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    for (int end = path.indexOf('/', 1);; end = path.indexOf('/', end + 1)) {
        const QByteArray step = end < 0 ? path : path.left(end);
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST) {
            *errnum = errno;
            return false;
        }
        if (end < 0)
            return true;
    }
}

} // namespace

AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorText)
            *errorText = failureReason(file, errno);
        return AtomicWriteResult::OpenFailed;
    }
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        if (errorText)
            *errorText = failureReason(file, errno);
        file.cancelWriting();
        return AtomicWriteResult::WriteFailed;
    }
    errno = 0;
    if (!file.commit()) {
        if (errorText)
            *errorText = failureReason(file, errno);
        return AtomicWriteResult::WriteFailed;
    }
    return AtomicWriteResult::Ok;
}

AtomicWriteResult writeFileAtomicallyMakingFolder(const QString& path, const QByteArray& bytes, QString* errorText) {
    int errnum = 0;
    if (!makeFolder(QFileInfo(path).absolutePath(), &errnum)) {
        if (errorText)
            *errorText = QString::fromStdString(Utils::systemErrorText(errnum));
        return AtomicWriteResult::OpenFailed;
    }
    return writeFileAtomically(path, bytes, errorText);
}

bool openForReading(QFile& file, QString* reason, QIODevice::OpenMode extra) {
    errno = 0;
    if (file.open(QIODevice::ReadOnly | extra))
        return true;
    if (reason)
        *reason = failureReason(file, errno);
    return false;
}

bool writeFileAtomicallyLogged(const QString& path, const QByteArray& bytes, const char* openFailed,
                               const char* writeFailed, QString* failureLine) {
    QString reason;
    const AtomicWriteResult result = writeFileAtomically(path, bytes, &reason);
    if (result == AtomicWriteResult::Ok)
        return true;
    const QString line = QStringLiteral("%1: %2: %3")
                             .arg(QLatin1String(result == AtomicWriteResult::OpenFailed ? openFailed : writeFailed),
                                  path, reason);
    logRawString(LogError, line.toStdString());
    if (failureLine)
        *failureLine = line;
    return false;
}

QString damagedCopyPath(const QString& path, int index) {
    const QString first = path + QStringLiteral(".damaged");
    return index == 0 ? first : first + QLatin1Char('.') + QString::number(index);
}

QString keepDamagedCopy(const QString& path, const QByteArray& bytes, QString* reason, QString* target) {
    // The bytes already read are kept: exactly what was refused, without a
    // second read of a file that may have changed since.
    for (int index = 0; index < kDamagedCopyLimit; ++index) {
        const QString aside = damagedCopyPath(path, index);
        if (target)
            *target = aside;
        QFile file(aside);
        if (file.exists()) {
            // A file read damaged at every start is kept once, not once per start.
            if (file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
                return aside;
            continue;
        }
        errno = 0;
        // NewOnly: a copy that appeared since the check is not written over.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            if (reason)
                *reason = failureReason(file, errno);
            return QString();
        }
        errno = 0;
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            if (reason)
                *reason = failureReason(file, errno);
            file.close();
            file.remove(); // half the bytes would pass for the damaged version
            return QString();
        }
        return aside;
    }
    if (reason)
        *reason = QStringLiteral("all %1 places for kept copies (%2 to %3) hold earlier damaged versions; "
                                 "move them away to keep this one")
                      .arg(kDamagedCopyLimit)
                      .arg(damagedCopyPath(path, 0), damagedCopyPath(path, kDamagedCopyLimit - 1));
    return QString();
}

QString keepDamagedCopyLogged(const QString& path, const QByteArray& bytes) {
    QString failure;
    QString target;
    const QString aside = keepDamagedCopy(path, bytes, &failure, &target);
    if (!aside.isEmpty())
        logRawString(LogWarning, QStringLiteral("The unreadable file was kept as %1").arg(aside).toStdString());
    else
        logRawString(LogWarning, QStringLiteral("The unreadable file could not be kept as %1: %2")
                                     .arg(target, failure)
                                     .toStdString());
    return aside;
}

} // namespace Common
