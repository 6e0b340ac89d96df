/*
 * Keeps the signal selection of one analysis window, CAN or LIN, together with the database it
 * comes from. loadDatabase fills the message or frame table and empties m_selection;
 * buildSignalConfig then looks signals up in that table and remembers each config it makes.
 * saveConfig writes the database path and selection as JSON, and loadConfig reads them back,
 * handing out identifiers and names that the caller must pass to buildSignalConfig to select them
 * again.
 */
#include "plot/RtPlotSignalManager.h"

#include "common/log/HxLog.h"
#include "dbc/DbcManager.h"
#include "dbc/ui/DbcImportDialog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfImportDialog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace RealTimePlot {

namespace {
constexpr int CanType = 1;
constexpr int LinType = 5;

// Type 1 gives config/can_analysis.json and any other type the lin file. The path is relative, so
// it depends on the working directory of the process.
QString configPathFor(int windowType) {
    return QStringLiteral("config/%1_analysis.json").arg(windowType == CanType ? "can" : "lin");
}
} // namespace

RtPlotSignalManager::RtPlotSignalManager(int windowType, QObject* parent)
    : QObject(parent), m_windowType(windowType), m_configPath(configPathFor(windowType)) {}

// Appends to out and does not fill m_selection. The result is true when out holds at least one
// signal afterwards, so pass an empty vector to learn whether the file supplied any.
bool RtPlotSignalManager::loadConfig(std::vector<SelectedSignal>& out) {
    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        logError("Failed to open config file for reading: {}", m_configPath.toLocal8Bit().toStdString());
        return false;
    }
    // Content that is not a JSON object yields an empty object, hence an empty path, and ends in
    // the return below.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    m_databasePath = root.value(QStringLiteral("filePath")).toString();
    if (m_databasePath.trimmed().isEmpty())
        return false;
    loadDatabase(m_databasePath);

    // Kept as a member so that saveConfig can write these entries back while they are not yet part
    // of m_selection.
    m_readSignals = root.value(QStringLiteral("signals")).toArray();
    for (const QJsonValue& value : m_readSignals) {
        const QJsonObject entry = value.toObject();
        bool ok = false;
        // Identifiers are stored as hexadecimal text without a prefix, matching saveConfig: "1a3"
        // reads as 419. Text that does not parse becomes id 0, and the entry is still handed out.
        uint32_t id = entry.value(QStringLiteral("id")).toString().toUInt(&ok, 16);
        if (!ok)
            id = 0;
        out.push_back(SelectedSignal{id, entry.value(QStringLiteral("signalName")).toString()});
    }
    return !out.empty();
}

// Writes the signals in m_selection. With keepWaitingSignals the entries read by loadConfig are
// appended as they were, for a save made before buildSignalConfig has taken them over. reason may
// be null and is set only on failure.
bool RtPlotSignalManager::saveConfig(bool keepWaitingSignals, QString* reason) {
    QJsonArray signalArray;
    for (auto id = m_selection.cbegin(); id != m_selection.cend(); ++id) {
        for (auto name = id->cbegin(); name != id->cend(); ++name) {
            QJsonObject entry;
            entry.insert(QStringLiteral("id"), QString::number(id.key(), 16));
            entry.insert(QStringLiteral("signalName"), name.key());
            signalArray.append(entry);
        }
    }
    if (keepWaitingSignals)
        for (const QJsonValue& entry : m_readSignals)
            signalArray.append(entry);
    QJsonObject root;
    root.insert(QStringLiteral("filePath"), m_databasePath);
    root.insert(QStringLiteral("signals"), signalArray);

    QString failure;
    const Common::AtomicWriteResult result =
        Common::writeFileAtomicallyMakingFolder(m_configPath, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                                &failure);
    if (result == Common::AtomicWriteResult::Ok)
        return true;
    logError("Failed to {} config file {}: {}",
             result == Common::AtomicWriteResult::OpenFailed ? "open" : "write", m_configPath.toStdString(),
             failure.toStdString());
    if (reason)
        *reason = failure;
    return false;
}

bool RtPlotSignalManager::importDatabase() {
    // Rejected before any dialog opens, so the else branch below can only mean LIN.
    if (m_windowType != CanType && m_windowType != LinType) {
        logError("Unsupported signal type: {}", m_windowType);
        return false;
    }
    QString path;
    if (m_windowType == CanType) {
        DbcImportDialog dialog(nullptr);
        // Accepting the dialog is not enough; it must also report an import. Otherwise the current
        // database and selection stay as they are.
        if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted || !dialog.isImported())
            return false;
        path = dialog.getFilePath();
    } else {
        LdfImportDialog dialog(nullptr);
        if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted || !dialog.isImported())
            return false;
        path = dialog.getFilePath();
    }
    loadDatabase(path.trimmed());
    return true;
}

void RtPlotSignalManager::loadDatabase(const QString& path) {
    m_dbcMessages.clear();
    m_ldfFrames.clear();
    // The stored configs carry names, units and ranges of the previous database, so they must not
    // outlive it. Whoever loads a database has to build the selection again.
    m_selection.clear();
    if (m_windowType == CanType)
        m_dbcMessages = DbcManager::getInstance().getMessages(path);
    else if (m_windowType == LinType)
        m_ldfFrames = LdfManager::getInstance().getFrames(path);
    m_databasePath = path;
}

// A signal asked for before returns its stored config, so its colour and settings stay the same
// between calls. A signal the database lacks gives a default config that is not stored, and a
// later call searches again.
SignalConfig RtPlotSignalManager::buildSignalConfig(uint32_t id, const QString& signalName) {
    const auto stored = m_selection.constFind(id);
    if (stored != m_selection.constEnd()) {
        const auto entry = stored->constFind(signalName);
        if (entry != stored->constEnd())
            return entry.value();
    }

    SignalConfig config;
    if (m_windowType == CanType) {
        const DbcSignal* signal = findDbcSignal(id, signalName);
        if (!signal)
            return config;
        // name and signalName start out equal, but name can later become the common label of
        // merged signals. Likewise yMin and yMax start at the database limits, which minValue and
        // maxValue preserve for a reset.
        config.name = config.signalName = signal->name;
        config.minValue = config.yMin = signal->minimum;
        config.maxValue = config.yMax = signal->maximum;
        config.unit = signal->unit;
    } else if (m_windowType == LinType) {
        const LdfSignal* signal = findLdfSignal(id, signalName);
        if (!signal)
            return config;
        config.name = config.signalName = signal->name;
        const auto range = LdfSignal::valueRange(*signal);
        config.minValue = config.yMin = range.first;
        config.maxValue = config.yMax = range.second;
        config.unit = LdfSignal::unitText(*signal);
    } else {
        return config;
    }
    config.messageId = id;
    config.color = randomSignalColor();
    // Storing the config is what makes the signal part of the selection that saveConfig writes.
    m_selection[id][signalName] = config;
    return config;
}

// The pointer refers into m_dbcMessages, so use it before the next loadDatabase or clear. nullptr
// means that the message or the signal is unknown.
const DbcSignal* RtPlotSignalManager::findDbcSignal(uint32_t id, const QString& signalName) const {
    const auto message = m_dbcMessages.constFind(id);
    if (message == m_dbcMessages.constEnd())
        return nullptr;
    for (const DbcSignal& signal : message->signalList) {
        if (signal.name == signalName)
            return &signal;
    }
    return nullptr;
}

const LdfSignal* RtPlotSignalManager::findLdfSignal(uint32_t id, const QString& signalName) const {
    // Frames are keyed by one byte, so only the low eight bits of the id count: 0x13C looks up
    // 0x3C.
    const auto frame = m_ldfFrames.constFind(static_cast<uint8_t>(id & 0xFF));
    if (frame == m_ldfFrames.constEnd())
        return nullptr;
    const auto signal = frame->frameSignals.constFind(signalName);
    return signal == frame->frameSignals.constEnd() ? nullptr : &signal.value();
}

void RtPlotSignalManager::removeSignal(uint32_t id, const QString& signalName) {
    auto it = m_selection.find(id);
    if (it == m_selection.end())
        return;
    it->remove(signalName);
    // An id without signals is dropped too, so m_selection holds no empty inner maps. Removing an
    // unknown signal has no effect.
    if (it->isEmpty())
        m_selection.erase(it);
}

// m_databasePath and the entries read from the config file are kept, so windowTitle and a later
// saveConfig still name the database.
void RtPlotSignalManager::clear() {
    m_dbcMessages.clear();
    m_ldfFrames.clear();
    m_selection.clear();
}

QString RtPlotSignalManager::windowTitle() const {
    const QString bus = m_windowType == CanType ? QStringLiteral("CAN") : QStringLiteral("LIN");
    const QString suffix =
        m_databasePath.trimmed().isEmpty() ? QString() : QStringLiteral("(%1)").arg(m_databasePath);
    return QStringLiteral("%1 Signal Analysis%2").arg(bus, suffix);
}

QColor RtPlotSignalManager::randomSignalColor() {
    QRandomGenerator* random = QRandomGenerator::global();
    const auto channel = [random] {
        // Scales a 32-bit random number to 0 to 194, giving channels from 30 to 224. The product
        // needs 64 bits; in 32 bits it would wrap before the shift.
        return 30 + static_cast<int>((static_cast<uint64_t>(random->generate()) * 195) >> 32);
    };
    for (;;) {
        const int r = channel();
        const int g = channel();
        const int b = channel();
        const QColor color(r, g, b, 255);
        const int lightness = color.lightness();
        // Draws again until the colour is neither too dark nor too pale. Lightness is the mean of
        // the largest and smallest channel: (30, 40, 50) gives 40 and is rejected, (30, 40, 120)
        // gives 75 and is used.
        if (lightness >= 50 && lightness <= 200)
            return color;
    }
}

} // namespace RealTimePlot
