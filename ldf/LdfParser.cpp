// Load sequence, header, section extraction, summaries and the base hooks.

#include "ldf/LdfParser.h"

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/TextUtils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

bool isValidUtf8(const QByteArray& bytes) {
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

// A byte-order mark wins; otherwise valid UTF-8 is read as UTF-8 and anything
// else as Windows-1252, the usual 8-bit encoding of hand-written files.
QTextCodec* detectCodec(const QByteArray& bytes) {
    QTextCodec* fallback = QTextCodec::codecForName("windows-1252");
    if (!fallback)
        fallback = QTextCodec::codecForName("ISO-8859-1");
    QTextCodec* byBom = QTextCodec::codecForUtfText(bytes, nullptr);
    if (byBom)
        return byBom;
    return isValidUtf8(bytes) ? QTextCodec::codecForName("UTF-8") : fallback;
}

} // namespace

QString LdfParser::decodeFileBytes(const QByteArray& bytes, const QString& encoding, bool warnUnknownCodec) {
    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty()) {
        codec = QTextCodec::codecForName(encoding.toLocal8Bit());
        if (!codec && warnUnknownCodec)
            logWarning("Failed to find codec for encoding {}, trying system default", u8(encoding));
    }
    if (codec)
        codec = QTextCodec::codecForUtfText(bytes, codec); // a BOM still decides
    else
        codec = detectCodec(bytes);
    QString text = codec->toUnicode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

namespace {

QString quotedAssignment(const QString& content, const QString& name) {
    const QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral("\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch match = pattern.match(content);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

LdfParser::LdfParser(QObject* parent) : QObject(parent) {}

void LdfParser::clear() {
    ldfData = LdfData();
    filePath.clear();
    signalMap.clear();
    encodingMap.clear();
}

bool LdfParser::loadFile(const QString& path, const QString& encoding) {
    clear();
    filePath = path;
    logInfo("Load LDF file: {}, {}", u8(path), u8(encoding));

    QFile file(path);
    QString reason;
    if (!openForReading(file, &reason)) {
        logError("Failed to open LDF file: {}: {}", u8(path), u8(reason));
        return false;
    }
    if (file.size() > maxFileBytes) {
        logError("LDF file too large ({} bytes): {}", file.size(), u8(path));
        return false;
    }
    const QByteArray bytes = file.read(maxFileBytes + 1);
    file.close();
    if (bytes.size() > maxFileBytes) {
        logError("LDF file too large ({} bytes): {}", bytes.size(), u8(path));
        return false;
    }
    return loadText(decodeFileBytes(bytes, encoding), path);
}

bool LdfParser::loadText(const QString& text, const QString& path) {
    const QString keepPath = path.isEmpty() ? filePath : path;
    clear();
    filePath = keepPath;

    const QString withLineComments = stripBlockComments(text);
    const QString content = stripLineComments(withLineComments);
    m_lineComments = lineComments(withLineComments);
    if (!parseHeader(content))
        return false;
    if (!runSectionReaders(content))
        return false;

    ldfData.applyInitialValues();
    logSummary();
    logProtocolSummary();
    logNodeSummary();
    logStatistics();
    logInfo("LDF file parsed successfully: {}", u8(filePath));
    return true;
}

bool LdfParser::parseHeader(const QString& content) {
    ldfData.fileRevision = quotedAssignment(content, QStringLiteral("LDF_file_revision"));
    ldfData.sigByteOrderBigEndian = content.contains(QLatin1String("LIN_sig_byte_order_big_endian"));

    ldfData.protocolVersion = detectLdfProtocolVersion(content);
    if (ldfData.protocolVersion == LdfProtocolUnknown) {
        logError("LIN protocol version not found in LDF file");
        return false;
    }

    static const QRegularExpression speed(QStringLiteral("LIN_speed\\s*=\\s*(\\d+(?:\\.\\d+)?)\\s*kbps"));
    const QRegularExpressionMatch speedMatch = speed.match(content);
    if (speedMatch.hasMatch()) {
        ldfData.linSpeedKbps = speedMatch.captured(1).toDouble();
    } else {
        logWarning("LIN speed not found in LDF file, using default 19.2 kbps");
        ldfData.linSpeedKbps = 19.2;
    }
    if (!(ldfData.linSpeedKbps > 0.0)) {
        // A zero speed would divide every bit time by zero in the dialects.
        logWarning("LIN speed {} kbps is not usable, using default 19.2 kbps", ldfData.linSpeedKbps);
        ldfData.linSpeedKbps = 19.2;
    }

    static const QRegularExpression channel(QStringLiteral("Channel_name\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch channelMatch = channel.match(content);
    if (channelMatch.hasMatch()) {
        ldfData.channelName = channelMatch.captured(1);
    } else {
        logDebug("Channel name not found in LDF file, using default");
        ldfData.channelName = QStringLiteral("LIN");
    }
    return true;
}

bool LdfParser::runSectionReaders(const QString& content) {
    return parseNodes(content) && parseEncodingTypes(content) && parseSignals(content) &&
           parseDiagnosticSignals(content) && parseSignalRepresentation(content) && parseFrames(content) &&
           parseDiagnosticFrames(content) && parseSporadicFrames(content) && parseEventTriggeredFrames(content) &&
           parseScheduleTables(content) && validateNodes();
}

bool LdfParser::extractSection(const QString& content, const QString& name, QString& body) {
    int firstLine = 0;
    return extractSectionAt(content, name, body, firstLine);
}

bool LdfParser::extractSectionAt(const QString& content, const QString& name, QString& body, int& firstLine) {
    const QRegularExpression pattern(QStringLiteral("\\b%1\\s*\\{").arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match = pattern.match(content);
    if (!match.hasMatch()) {
        logDebug("Section '{}' not found in content", u8(name));
        return false;
    }
    const int start = match.capturedEnd();
    int depth = 1;
    for (int i = start; i < content.size(); ++i) {
        const QChar c = content.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            if (depth == 1) {
                int bodyStart = start;
                while (bodyStart < i && content.at(bodyStart).isSpace())
                    ++bodyStart;
                body = content.mid(start, i - start).trimmed();
                firstLine = int(std::count(content.constBegin(), content.constBegin() + bodyStart, QLatin1Char('\n')));
                return true;
            }
            --depth;
        }
    }
    logError("Unmatched braces in section '{}'", u8(name));
    return false;
}

QString LdfParser::stripLineComments(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inQuotes = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            inQuotes = false; // a quote never spans lines in an LDF file
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == QLatin1Char('/') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/')) {
            while (i < text.size() && text.at(i) != QLatin1Char('\n'))
                ++i;
            if (i < text.size())
                out.append(QLatin1Char('\n'));
            inQuotes = false;
            continue;
        }
        out.append(c);
    }
    return out;
}

QStringList LdfParser::lineComments(const QString& text) {
    QStringList comments;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString stripped = stripLineComments(line);
        comments << (stripped.size() < line.size() ? line.mid(stripped.size() + 2).trimmed() : QString());
    }
    return comments;
}

uint8_t LdfParser::lengthFromIdentifier(uint8_t id) {
    if (id <= 0x1F)
        return 2;
    if (id <= 0x2F)
        return 4;
    return 8;
}

void LdfParser::logSummary() const {
    logDebug("LDF Configuration Summary:");
    logDebug("  Protocol Version: {}", u8(ldfProtocolSummaryName(ldfData.protocolVersion)));
    logDebug("  Bus Speed: {:.1f} kbps", ldfData.linSpeedKbps);
    logDebug("  Master Node: {}", u8(ldfData.master.name));
    logDebug("  Slave Nodes: {}", ldfData.slaves.size());
}

void LdfParser::logStatistics() const {
    logDebug("Frame Statistics:");
    logDebug("  Frames: {}", ldfData.frames.size());
    logDebug("  Diagnostic Frames: {}", ldfData.diagnosticFrames.size());
    logDebug("  Sporadic Frames: {}", ldfData.sporadicFrames.size());
    logDebug("  Event Triggered Frames: {}", ldfData.eventTriggeredFrames.size());
    logDebug("  Total Signals: {}", signalMap.size());
    logDebug("  Schedule Tables: {}", ldfData.scheduleTables.size());
}

// --- base hooks ------------------------------------------------------------

bool LdfParser::parseProtocolNodeAttributes(const QString&, LdfNode&) { return true; }
bool LdfParser::checkFramePublisher(const QString&, LdfFrame&) { return true; }

bool LdfParser::validateNodeAttributes(LdfNode& node) {
    checkProductIdRanges(node, 0xFF);
    return true;
}

bool LdfParser::checkFrameLimits(LdfFrame&) { return true; }
bool LdfParser::checkScheduleTable(LdfScheduleTable&) { return true; }
bool LdfParser::applyFrameTiming(LdfFrame&) { return true; }
void LdfParser::applyEventTriggeredFrameTiming(LdfFrame&, const LdfEventTriggeredFrame&) {}
void LdfParser::logProtocolSummary() const {}

void LdfParser::logNodeSummary() const {
    for (const LdfNode& slave : ldfData.slaves) {
        logDebug("  Slave Node: {}", u8(slave.name));
        logDebug("    Configured NAD: 0x{:02X}", slave.attributes.configuredNad);
    }
}

} // namespace Common
