/*
 * Logs the outcome of Common::keepDamagedCopy: an empty returned path means no copy was made, and
 * the intended target and the reason are logged instead.
 */
#include "DamagedFile.h"

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"

namespace bridges {

void keepUnreadableFile(const QString& path, const QByteArray& bytes) {
    QString reason;
    QString target;
    const QString aside = Common::keepDamagedCopy(path, bytes, &reason, &target);
    if (aside.isEmpty())
        logWarning("The unreadable file could not be kept as {}: {}", target.toLocal8Bit().toStdString(),
                   reason.toStdString());
    else
        logWarning("The unreadable file is kept as {}", aside.toLocal8Bit().toStdString());
}

} // namespace bridges
