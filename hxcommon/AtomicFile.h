#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Common {

enum class AtomicWriteResult { Ok, OpenFailed, WriteFailed };

// Writes the whole file through a temporary that replaces the target only
// when every byte was written: a failed write (full disk, no permission)
// leaves the previous file as it was and is never taken as saved.
// errorText gets the system's reason, with the error number where the system
// gave one ("No such file or directory (2)").
AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

// writeFileAtomically for callers that only log the outcome: a failure is
// logged at error level as "<openFailed>: <path>: <reason>" or
// "<writeFailed>: <path>: <reason>", and that line goes to failureLine when
// given. True when written.
bool writeFileAtomicallyLogged(const QString& path, const QByteArray& bytes, const char* openFailed,
                               const char* writeFailed, QString* failureLine = nullptr);

// Opens a file for reading; on failure reason gets the system's text with
// the error number ("Permission denied (13)").
bool openForReading(QFile& file, QString* reason, QIODevice::OpenMode extra = QIODevice::NotOpen);

// Keeps the bytes of a file that could not be read as "<path>.damaged", so
// that saving good settings over it does not throw the user's text away.
// Returns the path written, empty when it could not be written (reason then
// gets the system's text with the error number).
QString keepDamagedCopy(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// keepDamagedCopy for loaders that only log the outcome: a warning says where
// the bytes were kept, or why they could not be. Returns keepDamagedCopy's path.
QString keepDamagedCopyLogged(const QString& path, const QByteArray& bytes);

} // namespace Common
