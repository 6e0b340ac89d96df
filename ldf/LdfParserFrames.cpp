// Readers of Frames, Diagnostic_frames, Sporadic_frames,
// Event_triggered_frames and Schedule_tables, the timing pass and the node
// validation that closes a load.

#include "ldf/LdfParser.h"

#include "common/log/HxLog.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

QStringList splitTrimmed(const QString& text, QChar separator) {
    QStringList result;
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            result << t;
    }
    return result;
}

// Frame identifiers: C convention; text that is no C number (such as "08")
// gives 0, while a number too long for 64 bits is too large, not 0.
qlonglong readIdentifier(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok, 0);
    if (ok)
        return value;
    const bool octal =
        t.size() > 1 && t.startsWith(QLatin1Char('0')) && !t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (octal && (t.contains(QLatin1Char('8')) || t.contains(QLatin1Char('9'))))
        return 0;
    return std::numeric_limits<qlonglong>::max();
}

int32_t tableTypeFromName(const QString& name) {
    if (name == QLatin1String("ETFCollisionResolving"))
        return LdfScheduleTable::CollisionResolving;
    if (name == QLatin1String("InitTable"))
        return LdfScheduleTable::Init;
    if (name == QLatin1String("MasterReqTable"))
        return LdfScheduleTable::MasterRequest;
    if (name == QLatin1String("SlaveRespTable"))
        return LdfScheduleTable::SlaveResponse;
    return LdfScheduleTable::Normal;
}

void updatePeriods(LdfFrame& frame, const LdfScheduleTable& table, double delayMs) {
    if (table.type != LdfScheduleTable::Normal)
        return;
    frame.maxPeriodMs = std::max(frame.maxPeriodMs, delayMs);
    if (std::fabs(frame.periodMs) < 1e-6)
        frame.periodMs = delayMs;
}

} // namespace

bool LdfParser::isConfigurableFrame(const QString& frameName) const {
    for (const LdfNode& slave : ldfData.slaves)
        if (slave.attributes.configurableFrames.contains(frameName))
            return true;
    return false;
}

bool LdfParser::parseFrames(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Frames"), block)) {
        logError("Frames section not found in LDF file");
        return false;
    }
    static const QRegularExpression pattern(QStringLiteral(
        "([\\w_]+)\\s*:\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*,\\s*([\\w_]+)\\s*(?:,\\s*(\\d+)\\s*)?\\{([^}]*)\\}"));
    for (const QString& piece : block.split(QLatin1Char('}'))) {
        if (piece.trimmed().isEmpty())
            continue;
        const QString frameText = (piece + QLatin1Char('}')).trimmed();
        const QRegularExpressionMatch match = pattern.match(frameText);
        if (!match.hasMatch()) {
            logWarning("Invalid frame definition skipped: {}", u8(frameText.simplified()));
            continue;
        }
        LdfFrame frame;
        frame.name = match.captured(1);
        frame.publisher = match.captured(3).trimmed();
        const qlonglong id = readIdentifier(match.captured(2));

        if (!isMasterName(frame.publisher) && !ldfData.slaves.contains(frame.publisher)) {
            logError("Publisher '{}' not found for frame '{}'", u8(frame.publisher), u8(frame.name));
            continue;
        }
        if (id > 0xFF) {
            logError("Frame {} has invalid identifier {}", u8(frame.name), u8(match.captured(2)));
            return false;
        }
        frame.id = static_cast<uint8_t>(id);

        if (match.capturedLength(4) > 0) {
            bool lengthOk = false;
            const qlonglong length = match.captured(4).toLongLong(&lengthOk);
            if (!lengthOk || length > 8) {
                logError("Frame {} has invalid length {} (at most 8 bytes)", u8(frame.name), u8(match.captured(4)));
                return false;
            }
            frame.length = static_cast<uint8_t>(length);
        } else {
            // LIN 1.3 derives the length from the identifier; later versions
            // should state it, so say which length is assumed.
            frame.length = lengthFromIdentifier(static_cast<uint8_t>(frame.id & 0x3F));
            if (ldfData.protocolVersion == LdfProtocolLin13)
                logDebug("Frame {} takes length {} from its identifier", u8(frame.name), frame.length);
            else
                logWarning("Frame {} has no length, using {} bytes from its identifier 0x{:02X}", u8(frame.name),
                           frame.length, frame.id);
        }

        if (!parseFrameSignals(match.captured(5), frame))
            return false;
        if (!checkFramePublisher(frameText, frame))
            return false;

        if (frame.id > 0x3F) {
            // Configurable frames get their identifier at run time
            // (AssignFrameIdRange), so the file's value is only a default.
            if (!isConfigurableFrame(frame.name)) {
                logError("Frame {} has invalid identifier 0x{:02X} (must be <= 0x3F)", u8(frame.name), frame.id);
                return false;
            }
            logWarning("Configurable frame {} has identifier 0x{:02X} beyond 0x3F; it must be assigned before use",
                       u8(frame.name), frame.id);
        }

        int totalBits = 0;
        for (const LdfSignal& signal : frame.frameSignals) {
            totalBits += signal.size;
            if (signal.size == 0 || signal.size > 64)
                logWarning("Signal {} has {} bits; frame {} cannot be encoded with it", u8(signal.name), signal.size,
                           u8(frame.name));
            else if (int(signal.bitOffset) + int(signal.size) > frame.length * 8)
                logWarning("Signal {} (bit {}, {} bits) does not fit in frame {} of {} bytes", u8(signal.name),
                           signal.bitOffset, signal.size, u8(frame.name), frame.length);
        }
        if (totalBits > frame.length * 8) {
            logError("Signals of frame {} need {} bits, more than its {} bytes", u8(frame.name), totalBits,
                     frame.length);
            return false;
        }
        if (!checkFrameLimits(frame))
            return false;

        frame.publishedByMaster = isMasterName(frame.publisher);
        ldfData.frames.insert(frame.name, frame);
    }
    return true;
}

bool LdfParser::parseFrameSignals(const QString& text, LdfFrame& frame) {
    static const QRegularExpression pattern(QStringLiteral("([\\w_]+)\\s*,\\s*(\\d+)"));
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(part.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        const auto source = signalMap.constFind(name);
        if (source == signalMap.constEnd()) {
            logError("Signal {} not found for frame {}", u8(name), u8(frame.name));
            return false;
        }
        bool offsetOk = false;
        const uint offset = match.captured(2).toUInt(&offsetOk);
        if (!offsetOk || offset > 0xFFFF) {
            logError("Signal {} has invalid offset {} in frame {}", u8(name), u8(match.captured(2)), u8(frame.name));
            return false;
        }
        LdfSignal signal = source.value();
        signal.bitOffset = static_cast<uint16_t>(offset);
        frame.frameSignals.insert(name, signal);
    }
    return true;
}

bool LdfParser::parseDiagnosticFrames(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Diagnostic_frames"), block))
        return true;

    LdfFrame masterReq;
    masterReq.name = QStringLiteral("MasterReq");
    masterReq.id = 0x3C;
    masterReq.length = 8;
    masterReq.type = LdfFrame::Diagnostic;
    masterReq.publisher = ldfData.master.name;
    masterReq.publishedByMaster = true;

    LdfFrame slaveResp;
    slaveResp.name = QStringLiteral("SlaveResp");
    slaveResp.id = 0x3D;
    slaveResp.length = 8;
    slaveResp.type = LdfFrame::Diagnostic;
    slaveResp.publisher = ldfData.slaves.isEmpty() ? QString() : ldfData.slaves.firstKey();

    static const QRegularExpression pattern(QStringLiteral("(\\w+)\\s*:\\s*(0x[0-9A-Fa-f]+|[0-9]+)\\s*\\{([^}]+)\\}"));
    auto it = pattern.globalMatch(block);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        LdfFrame* target = name == masterReq.name ? &masterReq : name == slaveResp.name ? &slaveResp : nullptr;
        if (target && !parseFrameSignals(match.captured(3), *target))
            return false;
    }
    ldfData.diagnosticFrames.insert(masterReq.name, masterReq);
    ldfData.diagnosticFrames.insert(slaveResp.name, slaveResp);
    return true;
}

bool LdfParser::parseSporadicFrames(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Sporadic_frames"), block))
        return true;
    static const QRegularExpression pattern(QStringLiteral("([\\w_]+)\\s*:\\s*([\\w_,\\s]+)"));
    for (const QString& part : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(part.trimmed());
        if (!match.hasMatch())
            continue;
        LdfSporadicFrame sporadic;
        sporadic.name = match.captured(1);
        sporadic.frames = splitTrimmed(match.captured(2), QLatin1Char(','));
        for (const QString& frame : sporadic.frames) {
            if (!ldfData.frames.contains(frame)) {
                logError("Frame {} not found for sporadic frame {}", u8(frame), u8(sporadic.name));
                return false;
            }
        }
        ldfData.sporadicFrames.insert(sporadic.name, sporadic);
    }
    return true;
}

bool LdfParser::parseEventTriggeredFrames(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Event_triggered_frames"), block))
        return true;
    static const QRegularExpression withTable(QStringLiteral(
        "([\\w_]+)\\s*:\\s*([\\w_]+)\\s*,\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*,\\s*([\\w_,\\s]+)"));
    // LIN 2.0 has no collision-resolving table in the definition.
    static const QRegularExpression withoutTable(
        QStringLiteral("([\\w_]+)\\s*:\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*,\\s*([\\w_,\\s]+)"));
    for (const QString& rawPart : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        LdfEventTriggeredFrame event;
        QRegularExpressionMatch match = withTable.match(part);
        if (match.hasMatch()) {
            event.name = match.captured(1);
            event.collisionTableName = match.captured(2);
            event.id = static_cast<uint8_t>(readIdentifier(match.captured(3)));
            event.frames = splitTrimmed(match.captured(4), QLatin1Char(','));
        } else if ((match = withoutTable.match(part)).hasMatch()) {
            event.name = match.captured(1);
            event.id = static_cast<uint8_t>(readIdentifier(match.captured(2)));
            event.frames = splitTrimmed(match.captured(3), QLatin1Char(','));
        } else {
            logWarning("Invalid event triggered frame definition skipped: {}", u8(part.simplified()));
            continue;
        }
        for (const QString& frameName : event.frames) {
            auto frame = ldfData.frames.find(frameName);
            if (frame == ldfData.frames.end()) {
                logError("Frame {} not found for event triggered frame {}", u8(frameName), u8(event.name));
                return false;
            }
            frame->inEventTriggeredFrame = true;
        }
        ldfData.eventTriggeredFrames.insert(event.name, event);
    }
    return true;
}

bool LdfParser::parseScheduleTables(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Schedule_tables"), block)) {
        logError("Schedule tables section not found in LDF file");
        return false;
    }
    // Tables are cut by their braces, not by lines: a table may sit on one
    // line, and entries may share a line with its closing brace.
    static const QRegularExpression header(QStringLiteral("([\\w_]+)\\s*\\{"));
    int pos = 0;
    for (;;) {
        const QRegularExpressionMatch match = header.match(block, pos);
        if (!match.hasMatch())
            break;
        const int bodyStart = match.capturedEnd();
        int depth = 1;
        int end = bodyStart;
        for (; end < block.size() && depth > 0; ++end) {
            if (block.at(end) == QLatin1Char('{'))
                ++depth;
            else if (block.at(end) == QLatin1Char('}'))
                --depth;
        }
        if (depth != 0) {
            logWarning("Schedule table {} is not closed and is dropped", u8(match.captured(1)));
            break;
        }
        LdfScheduleTable table;
        table.name = match.captured(1);
        table.type = tableTypeFromName(table.name);
        if (!parseScheduleEntries(block.mid(bodyStart, end - 1 - bodyStart), table))
            return false;
        ldfData.scheduleTables.append(table);
        pos = end;
    }

    for (LdfScheduleTable& table : ldfData.scheduleTables) {
        applyScheduleTiming(table);
        for (const LdfScheduleEntry& entry : table.entries) {
            if (!entry.frameName.isEmpty() && !isKnownFrameName(entry.frameName)) {
                logError("Schedule table {} names unknown frame {}", u8(table.name), u8(entry.frameName));
                return false;
            }
        }
        if (!checkScheduleTable(table))
            return false;
    }
    return true;
}

bool LdfParser::parseScheduleEntries(const QString& body, LdfScheduleTable& table) {
    // Command entries (AssignNAD, AssignFrameIdRange, DataDump, FreeFormat,
    // ...) are legal in every table, not only in one named "InitTable".
    static const QRegularExpression commandEntry(
        QStringLiteral("^([\\w_]+)\\s*\\{([^}]*)\\}\\s*delay\\s+(\\d+(?:\\.\\d+)?)\\s*ms$"));
    static const QRegularExpression frameEntry(QStringLiteral("^([\\w_]+)\\s+delay\\s+(\\d+(?:\\.\\d+)?)\\s*ms$"));
    for (const QString& rawPart : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = rawPart.simplified();
        if (part.isEmpty())
            continue;
        LdfScheduleEntry entry;
        QRegularExpressionMatch match = frameEntry.match(part);
        if (match.hasMatch()) {
            entry.frameName = match.captured(1);
            entry.delayMs = match.captured(2).toDouble();
            if (!isKnownFrameName(entry.frameName)) {
                logError("Schedule table {} names unknown frame {}", u8(table.name), u8(entry.frameName));
                return false;
            }
        } else if ((match = commandEntry.match(part)).hasMatch()) {
            entry.command = match.captured(1);
            entry.commandArguments = splitTrimmed(match.captured(2), QLatin1Char(','));
            entry.delayMs = match.captured(3).toDouble();
        } else {
            logError("Invalid schedule entry in table {}: {}", u8(table.name), u8(part));
            return false;
        }
        table.entries.append(entry);
    }
    return true;
}

const LdfScheduleTable* LdfParser::findScheduleTable(const QString& name) const {
    for (const LdfScheduleTable& table : ldfData.scheduleTables)
        if (table.name == name)
            return &table;
    return nullptr;
}

void LdfParser::applyCollisionTablePeriod(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) const {
    if (eventFrame.collisionTableName.isEmpty())
        return;
    const LdfScheduleTable* table = findScheduleTable(eventFrame.collisionTableName);
    if (!table)
        return;
    double largest = 0.0;
    for (const LdfScheduleEntry& entry : table->entries)
        largest = std::max(largest, entry.delayMs);
    frame.maxPeriodMs = largest;
}

bool LdfParser::isKnownFrameName(const QString& name) const {
    return ldfData.frames.contains(name) || ldfData.diagnosticFrames.contains(name) ||
           ldfData.sporadicFrames.contains(name) || ldfData.eventTriggeredFrames.contains(name) ||
           name == QLatin1String("MasterReq") || name == QLatin1String("SlaveResp");
}

void LdfParser::applyScheduleTiming(LdfScheduleTable& table) {
    for (const LdfScheduleEntry& entry : table.entries) {
        if (entry.frameName.isEmpty())
            continue;
        auto frame = ldfData.frames.find(entry.frameName);
        if (frame != ldfData.frames.end()) {
            updatePeriods(frame.value(), table, entry.delayMs);
            applyFrameTiming(frame.value());
            continue;
        }
        auto diagnostic = ldfData.diagnosticFrames.find(entry.frameName);
        if (diagnostic != ldfData.diagnosticFrames.end()) {
            updatePeriods(diagnostic.value(), table, entry.delayMs);
            applyFrameTiming(diagnostic.value());
            continue;
        }
        const auto event = ldfData.eventTriggeredFrames.constFind(entry.frameName);
        if (event != ldfData.eventTriggeredFrames.constEnd()) {
            const LdfEventTriggeredFrame eventFrame = event.value();
            for (const QString& carried : eventFrame.frames) {
                auto carriedFrame = ldfData.frames.find(carried);
                if (carriedFrame != ldfData.frames.end())
                    applyEventTriggeredFrameTiming(carriedFrame.value(), eventFrame);
            }
        }
    }
}

bool LdfParser::validateNodes() {
    if (!validateNode(ldfData.master)) {
        logError("Failed to validate master node");
        return false;
    }
    for (auto it = ldfData.slaves.begin(); it != ldfData.slaves.end(); ++it) {
        if (!validateNode(it.value())) {
            logError("Failed to validate slave node: {}", u8(it.key()));
            return false;
        }
    }
    // LIN 1.3 nodes carry no NAD attribute, so there is nothing to compare.
    if (ldfData.protocolVersion == LdfProtocolLin13)
        return true;
    QSet<int32_t> seen;
    for (const LdfNode& slave : ldfData.slaves) {
        const int32_t nad = slave.attributes.configuredNad;
        if (seen.contains(nad))
            logWarning("Duplicate NAD 0x{:02X} found for node {}", nad, u8(slave.name));
        seen.insert(nad);
    }
    return true;
}

bool LdfParser::validateNode(LdfNode& node) {
    if (node.name.isEmpty()) {
        logError("Node name cannot be empty");
        return false;
    }
    // LIN 1.3 has no node attributes at all, so nothing can be asked of them.
    const bool attributesExpected = ldfData.protocolVersion != LdfProtocolLin13;
    if (node.role != LdfNode::Master && attributesExpected && node.attributes.linProtocol.isEmpty()) {
        logError("LIN protocol version not specified for slave node {}", u8(node.name));
        return false;
    }
    if (node.role == LdfNode::Slave && attributesExpected) {
        if (node.attributes.configuredNad == 0)
            logWarning("Configured NAD not specified for slave node {}", u8(node.name));
        if (node.attributes.responseErrorSignal.isEmpty())
            logWarning("Response error signal not specified for slave node {}", u8(node.name));
    }
    return validateNodeAttributes(node);
}

bool LdfParser::checkProductIdRanges(LdfNode& node, uint16_t functionIdMax) {
    const LdfNodeAttributes& a = node.attributes;
    if (a.supplierId > 0x7FFF)
        logWarning("Node {} has supplier ID 0x{:04X} exceeding recommended maximum 0x{:04X}", u8(node.name),
                   a.supplierId, 0x7FFF);
    if (a.functionId > functionIdMax)
        logWarning("Node {} has function ID 0x{:02X} exceeding recommended maximum 0x{:02X}", u8(node.name),
                   a.functionId, functionIdMax);
    if (a.variant > 0xFF)
        logWarning("Node {} has variant ID 0x{:02X} exceeding recommended maximum 0x{:02X}", u8(node.name),
                   a.variant, 0xFF);
    return true;
}

} // namespace Common
