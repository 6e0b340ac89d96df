/*
 * Keeps the collector's settings in memory and moves them to and from an INI file. getInstance()
 * fills in the built-in defaults first and then lays the file over them, so a key absent from the
 * file keeps its default. load() walks the entries already in typeSettings, which is why
 * loadDefaults() has to run before it. save() writes the same groups and keys back. The two parse
 * functions turn comma texts into values, or return the fallback they are given.
 */
#include "collector/CANCollectorSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "hxcommon/Utils.h"

namespace VCITool {

namespace {
const char* const SettingsGroup = "Settings";

// Each known type starts 0x200 above the one before; an unknown type yields 0.
uint32_t builtInStartId(int type) {
    switch (type) {
    case ModuleTypeTemperature: return 0x101;
    case ModuleTypeVoltage: return 0x301;
    case ModuleTypeCurrent: return 0x501;
    case ModuleTypeFrequency: return 0x701;
    default: return 0;
    }
}

// A present key that is not a number reads as 0; a missing key keeps the value.
uint32_t readUnsigned(const QSettings& settings, const QString& key, uint32_t current) {
    return settings.value(key, current).toUInt();
}

// INI reads an unquoted "a,b" as a list; the texts here are comma lists of
// their own, so a hand-written file means the same with or without quotes.
QString readText(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}
} // namespace

CANCollectorSettings& CANCollectorSettings::getInstance() {
    // The initialiser of a local static runs once even when threads race here. The object is never
    // deleted, so it outlives the destruction of other statics.
    static CANCollectorSettings* instance = [] {
        auto* settings = new CANCollectorSettings;
        settings->loadDefaults();
        settings->load();
        return settings;
    }();
    return *instance;
}

QString CANCollectorSettings::folder() {
    return QStringLiteral("config/can_collector");
}

QString CANCollectorSettings::defaultFilePath() {
    return QStringLiteral("%1/%2").arg(folder(), QStringLiteral("config.ini"));
}

QString CANCollectorSettings::typeKey(int type) {
    switch (type) {
    case ModuleTypeTemperature: return QStringLiteral("Temperature");
    case ModuleTypeVoltage: return QStringLiteral("Voltage");
    case ModuleTypeCurrent: return QStringLiteral("Current");
    case ModuleTypeFrequency: return QStringLiteral("Frequency");
    default: return QStringLiteral("Unknown");
    }
}

QString CANCollectorSettings::typeName(int type) {
    // The key itself is the source text of the lookup, so without a matching translation the user
    // sees the untranslated key.
    return QCoreApplication::translate("CANCollectorSettings", typeKey(type).toUtf8().constData());
}

// Resets the per-type entries and leaves the values of the Settings group alone.
void CANCollectorSettings::loadDefaults() {
    typeSettings.clear();
    for (int type = ModuleTypeTemperature; type <= ModuleTypeFrequency; ++type) {
        CANCollectorTypeSettings entry;
        entry.startMessageId = builtInStartId(type);
        entry.frequency = 100;
        entry.curve = CANCollectorCurve{0, 0, 100, 100};
        // Built from the untranslated key: type 2 gives voltage.dbc, hence
        // config/can_collector/can/voltage.dbc for CAN and config/can_collector/can_fd/voltage.dbc
        // for CAN FD.
        const QString file = typeKey(type).toLower() + QStringLiteral(".dbc");
        entry.canDbcPath = QStringLiteral("%1/%2").arg(folder(), QStringLiteral("can")) + QLatin1Char('/') + file;
        entry.canFdDbcPath = QStringLiteral("%1/%2").arg(folder(), QStringLiteral("can_fd")) + QLatin1Char('/') + file;
        entry.canDbcEncoding = QStringLiteral("UTF-8");
        entry.canFdDbcEncoding = QStringLiteral("UTF-8");
        typeSettings[type] = entry;
    }
}

void CANCollectorSettings::load(const QString& path) {
    const QString file = path.isEmpty() ? defaultFilePath() : path;
    if (!QFileInfo::exists(file))
        return;
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(SettingsGroup));
    // The current value doubles as the default for a missing key. Numbers are decimal in the file:
    // save() writes 0x123 as 291.
    assignId = readUnsigned(settings, QStringLiteral("assignId"), assignId);
    canType = int(readUnsigned(settings, QStringLiteral("canType"), uint32_t(canType)));
    discoveryTimeout = readUnsigned(settings, QStringLiteral("discoveryTimeout"), discoveryTimeout);
    requestResponseTimeout = readUnsigned(settings, QStringLiteral("requestResponseTimeout"), requestResponseTimeout);
    discoveryBroadcastCount =
        readUnsigned(settings, QStringLiteral("discoveryBroadcastCount"), discoveryBroadcastCount);
    settings.endGroup();

    // Entries are updated in place; a type group in the file that has no entry here is not read.
    for (auto& [type, entry] : typeSettings) {
        settings.beginGroup(typeKey(type));
        entry.startMessageId = readUnsigned(settings, QStringLiteral("startMessageId"), entry.startMessageId);
        entry.frequency = uint16_t(readUnsigned(settings, QStringLiteral("frequency"), entry.frequency));
        // A missing key reads as an empty text, which both parsers answer with the fallback, here
        // the value already held.
        entry.curve = parseCurveConfig(readText(settings, QStringLiteral("curveConfig")), entry.curve);
        // The parser returns a finished pair before std::tie assigns it, so the same two fields
        // can serve as fallback and as target.
        std::tie(entry.canDbcPath, entry.canDbcEncoding) = parseDbcPath(
            readText(settings, QStringLiteral("canDbcPath")), {entry.canDbcPath, entry.canDbcEncoding});
        std::tie(entry.canFdDbcPath, entry.canFdDbcEncoding) =
            parseDbcPath(readText(settings, QStringLiteral("canFdDbcPath")),
                         {entry.canFdDbcPath, entry.canFdDbcEncoding});
        settings.endGroup();
    }
}

bool CANCollectorSettings::save(const QString& path) const {
    const QString file = path.isEmpty() ? defaultFilePath() : path;
    if (!Common::Utils::ensureFilePath(file.toUtf8().toStdString()))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    if (!settings.isWritable())
        return false;
    settings.beginGroup(QLatin1String(SettingsGroup));
    settings.setValue(QStringLiteral("assignId"), assignId);
    settings.setValue(QStringLiteral("canType"), canType);
    settings.setValue(QStringLiteral("discoveryTimeout"), discoveryTimeout);
    settings.setValue(QStringLiteral("requestResponseTimeout"), requestResponseTimeout);
    settings.setValue(QStringLiteral("discoveryBroadcastCount"), discoveryBroadcastCount);
    settings.endGroup();
    for (const auto& [type, entry] : typeSettings) {
        settings.beginGroup(typeKey(type));
        settings.setValue(QStringLiteral("startMessageId"), entry.startMessageId);
        settings.setValue(QStringLiteral("frequency"), int(entry.frequency));
        settings.setValue(QStringLiteral("curveConfig"), QStringLiteral("%1,%2,%3,%4")
                                                             .arg(entry.curve.startX)
                                                             .arg(entry.curve.startY)
                                                             .arg(entry.curve.endX)
                                                             .arg(entry.curve.endY));
        // The two-argument arg() replaces both marks in one pass, so a path that itself contains
        // %2 is kept as it is. Because of the comma QSettings writes the text in quotes;
        // readText() accepts it either way.
        settings.setValue(QStringLiteral("canDbcPath"),
                          QStringLiteral("%1,%2").arg(entry.canDbcPath, entry.canDbcEncoding));
        settings.setValue(QStringLiteral("canFdDbcPath"),
                          QStringLiteral("%1,%2").arg(entry.canFdDbcPath, entry.canFdDbcEncoding));
        settings.endGroup();
    }
    // setValue() may only cache the change, so the write is forced here before status() is asked
    // whether it failed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::pair<QString, QString> CANCollectorSettings::dbcPathForType(int type) const {
    const auto it = typeSettings.find(type);
    if (it == typeSettings.end())
        return {QString(), QStringLiteral("UTF-8")};
    // Any value other than 1 selects the classic CAN template.
    if (canType == 1)
        return {it->second.canFdDbcPath, it->second.canFdDbcEncoding};
    return {it->second.canDbcPath, it->second.canDbcEncoding};
}

// A type without an entry yields 0, the same answer builtInStartId() gives for an unknown type.
uint32_t CANCollectorSettings::startMessageIdForType(int type) const {
    const auto it = typeSettings.find(type);
    return it == typeSettings.end() ? 0 : it->second.startMessageId;
}

// All or nothing: "0,0,50,100" gives the points (0, 0) and (50, 100), while a wrong number of
// parts or one part that is not a number returns the whole fallback, never a mix of both.
CANCollectorCurve CANCollectorSettings::parseCurveConfig(const QString& text, const CANCollectorCurve& fallback) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return fallback;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toDouble(&ok);
        if (!ok)
            return fallback;
    }
    return CANCollectorCurve{values[0], values[1], values[2], values[3]};
}

// Splits "path,encoding". "a.dbc" keeps the encoding of the fallback, "a.dbc, GBK" gives a.dbc and
// GBK, and ",GBK" returns the complete fallback because the path is empty. Parts after the second
// are ignored.
std::pair<QString, QString> CANCollectorSettings::parseDbcPath(const QString& text,
                                                               const std::pair<QString, QString>& fallback) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.isEmpty() || parts[0].isEmpty())
        return fallback;
    const QString path = parts[0].trimmed();
    QString encoding = fallback.second;
    if (parts.size() > 1 && !parts[1].isEmpty())
        encoding = parts[1].trimmed();
    return {path, encoding};
}

} // namespace VCITool
