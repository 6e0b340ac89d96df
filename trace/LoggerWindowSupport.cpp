/*
 * Small helpers behind the recording windows, turning form values and recorder results into paths
 * and translated texts. They keep no state; the caller passes in the path, result code, reason or
 * drop count, and the file opener shows its own warnings.
 */
#include "trace/LoggerWindowSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "hxcommon/UiPrompt.h"

namespace Common {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("Common::LoggerWindow", text);
}

} // namespace

QString pathForFormat(const QString& path, bool csv) {
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    const QString wanted = csv ? QStringLiteral("csv") : QStringLiteral("asc");
    if (info.suffix().toLower() == wanted)
        return path;
    // completeBaseName drops just the last suffix, so "/logs/run.v2.txt" becomes
    // "/logs/run.v2.csv" for CSV. A bare name gains "./" because path() then yields ".".
    return info.path() + "/" + info.completeBaseName() + "." + wanted;
}

QString startFailureReason(int result) {
    switch (result) {
    case -3: return tr("Failed to write to file");
    case -2: return tr("Logger is already running");
    case -1: return tr("Cannot open log file");
    default: return tr("Unknown error (Code: %1)").arg(result);
    }
}

void openRecordedFile(QWidget* parent, const QString& path) {
    if (path.isEmpty()) {
        UiPrompt::warning(parent, tr("Error"), tr("No log file path specified"));
        return;
    }
    if (!QFileInfo::exists(path)) {
        UiPrompt::warning(parent, tr("Error"), tr("File does not exist: %1").arg(path));
        return;
    }
    UiPrompt::instance().openUrl(QUrl::fromLocalFile(path));
}

QString endedRecordingStatus(const QString& reason, uint64_t dropped) {
    QString text = reason.isEmpty() ? tr("Recording stopped") : tr("Recording stopped: %1").arg(reason);
    // The drop count is appended to either text, so a normal stop that lost records still says so.
    if (dropped > 0)
        text += tr(" (%1 messages dropped: the recorder could not keep up)").arg(dropped);
    return text;
}

} // namespace Common
