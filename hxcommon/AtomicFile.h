#pragma once

#include <QByteArray>
#include <QString>

namespace Common {

enum class AtomicWriteResult { Ok, OpenFailed, WriteFailed };

// Writes the whole file through a temporary that replaces the target only
// when every byte was written: a failed write (full disk, no permission)
// leaves the previous file as it was and is never taken as saved. Each
// caller logs the outcome in its own words; errorText gets the system's.
AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

// Keeps the bytes of a file that could not be read as "<path>.damaged", so
// that saving good settings over it does not throw the user's text away.
// Returns the path written, empty when it could not be written.
QString keepDamagedCopy(const QString& path, const QByteArray& bytes);

} // namespace Common
