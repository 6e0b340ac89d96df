#include "monitor/send/HxVciSendFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QObject>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciTypes.h"

namespace {

qint64 numberOr(const QJsonObject& object, const char* key, qint64 fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? qint64(value.toDouble()) : fallback;
}

} // namespace

QString sendFileKindText(uint8_t windowType) {
    switch (windowType) {
    case HxVciWindowDbc:
        return QStringLiteral("DBC");
    case HxVciWindowLin:
        return QStringLiteral("LIN");
    case HxVciWindowLdf:
        return QStringLiteral("LDF");
    default:
        return QStringLiteral("CAN");
    }
}

QString sendFilePath(uint8_t windowType, int slot) {
    const QString number = slot > 0 ? QStringLiteral("_%1").arg(slot + 1) : QString();
    return QStringLiteral("config/vci/") + sendFileKindText(windowType).toLower() + QStringLiteral("_send") + number +
           QStringLiteral(".json");
}

QJsonObject sendRowToJson(uint8_t windowType, const HxVciSendFileRow& row) {
    QJsonObject object;
    object.insert(QStringLiteral("checked"), row.checked);
    object.insert(QStringLiteral("channel"), row.channel);
    object.insert(QStringLiteral("id"), row.id);
    object.insert(QStringLiteral("period"), row.period);
    object.insert(QStringLiteral("delay"), row.delay);
    object.insert(QStringLiteral("canCheckType"), row.canCheckType);
    object.insert(QStringLiteral("frameType"), row.frameType);
    object.insert(QStringLiteral("frameFormat"), row.frameFormat);
    object.insert(QStringLiteral("length"), row.length);
    object.insert(QStringLiteral("data"), row.data);
    if (windowType == HxVciWindowDbc)
        object.insert(QStringLiteral("messageName"), row.messageName);
    return object;
}

HxVciSendFileRow sendRowFromJson(const QJsonObject& object) {
    HxVciSendFileRow row;
    row.checked = object.value(QStringLiteral("checked")).toBool();
    row.channel = object.value(QStringLiteral("channel")).toInt();
    row.id = object.value(QStringLiteral("id")).toString();
    row.period = object.value(QStringLiteral("period")).toInt();
    row.delay = object.value(QStringLiteral("delay")).toInt();
    row.canCheckType = object.value(QStringLiteral("canCheckType")).toInt();
    row.frameType = object.value(QStringLiteral("frameType")).toInt();
    row.frameFormat = object.value(QStringLiteral("frameFormat")).toInt();
    row.length = object.value(QStringLiteral("length")).toInt();
    row.data = object.value(QStringLiteral("data")).toString();
    row.messageName = object.value(QStringLiteral("messageName")).toString();
    return row;
}

QJsonObject sendFileToJson(uint8_t windowType, const HxVciSendFileContent& content) {
    QJsonObject object;
    object.insert(QStringLiteral("sendTimes"), double(content.sendTimes));
    object.insert(QStringLiteral("roundDelay"), double(content.roundDelay));
    if (windowType == HxVciWindowDbc)
        object.insert(QStringLiteral("dbcFile"), content.dbcFile);
    if (windowType == HxVciWindowLdf)
        return object;
    QJsonArray rows;
    for (const HxVciSendFileRow& row : content.rows)
        rows.append(sendRowToJson(windowType, row));
    object.insert(QStringLiteral("rows"), rows);
    return object;
}

HxVciSendFileContent sendFileFromJson(uint8_t windowType, const QJsonObject& object) {
    HxVciSendFileContent content;
    content.sendTimes = numberOr(object, "sendTimes", 1);
    content.roundDelay = numberOr(object, "roundDelay", 1000);
    if (windowType == HxVciWindowDbc)
        content.dbcFile = object.value(QStringLiteral("dbcFile")).toString();
    if (windowType == HxVciWindowLdf)
        return content;
    for (const QJsonValue& value : object.value(QStringLiteral("rows")).toArray())
        content.rows.push_back(sendRowFromJson(value.toObject()));
    return content;
}

HxVciSendFileRead readSendFile(const QString& path) {
    HxVciSendFileRead read;
    QFile file(path);
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        logWarning("Unable to open send config file for reading, {}", path.toStdString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Read as empty, the next save would put defaults over the user's
        // table: keep the bytes first.
        read.status = HxVciSendFileRead::Damaged;
        read.damagedCopy = Common::keepDamagedCopy(path, bytes, &reason, &read.damagedTarget);
        if (read.damagedCopy.isEmpty())
            read.damagedReason = reason;
        logWarning("Send config file {} is not a JSON object ({}); kept as {}", path.toStdString(),
                   error.error != QJsonParseError::NoError ? error.errorString().toStdString() : "not an object",
                   read.damagedCopy.isEmpty() ? "nothing: " + reason.toStdString() : read.damagedCopy.toStdString());
        return read;
    }
    read.status = HxVciSendFileRead::Ok;
    read.object = document.object();
    return read;
}

bool writeSendFile(const QString& path, const QJsonObject& object, QString* reason) {
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QString why;
    if (Common::writeFileAtomicallyMakingFolder(path, bytes, &why) != Common::AtomicWriteResult::Ok) {
        logWarning("Unable to open send config file for writing, {}: {}", path.toStdString(), why.toStdString());
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}
