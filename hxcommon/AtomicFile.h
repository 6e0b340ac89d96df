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

// writeFileAtomically into the file's folder, made first when it is missing
// (a settings file's first save). A folder that cannot be made fails the
// write, and errorText then gives the system's reason for it ("Not a
// directory (20)"), as for any other failed write.
AtomicWriteResult writeFileAtomicallyMakingFolder(const QString& path, const QByteArray& bytes,
                                                  QString* errorText = nullptr);

// writeFileAtomically for callers that only log the outcome: a failure is
// logged at error level as "<openFailed>: <path>: <reason>" or
// "<writeFailed>: <path>: <reason>", and that line goes to failureLine when
// given. True when written.
bool writeFileAtomicallyLogged(const QString& path, const QByteArray& bytes, const char* openFailed,
                               const char* writeFailed, QString* failureLine = nullptr);

// Opens a file for reading; on failure reason gets the system's text with
// the error number ("Permission denied (13)").
bool openForReading(QFile& file, QString* reason, QIODevice::OpenMode extra = QIODevice::NotOpen);

// How many unreadable versions of one file are kept: "<path>.damaged" and
// "<path>.damaged.1" to ".damaged.9". Ten cover a file damaged again and
// again before anyone looks at the copies; the bound keeps a file that some
// other program spoils at every start from filling the disk with copies.
constexpr int kDamagedCopyLimit = 10;

// Keeps the bytes of a file that could not be read, so that saving good
// settings over it does not throw the user's text away. The first copy is
// "<path>.damaged"; a later, different version goes to the next free
// "<path>.damaged.<n>", and the same bytes already kept are not kept twice.
// An earlier copy is never written over: when every place holds another
// version, nothing is written and reason says so.
// Returns the path that holds the bytes, empty when they could not be kept
// (reason then gets the system's text with the error number, or the places
// being full). `target`, when given, gets the file the bytes were or would
// have been written to (the last place when all are taken), for messages.
QString keepDamagedCopy(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                        QString* target = nullptr);

// The place of the n-th kept copy: "<path>.damaged" for 0, "<path>.damaged.<n>" after.
QString damagedCopyPath(const QString& path, int index);

// keepDamagedCopy for loaders that only log the outcome: a warning says where
// the bytes were kept, or why they could not be. Returns keepDamagedCopy's path.
QString keepDamagedCopyLogged(const QString& path, const QByteArray& bytes);

} // namespace Common
