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

// Looked up once: a lookup by name walks the codec tables every time.
QTextCodec* utf8Codec() {
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

bool isValidUtf8(const QByteArray& bytes) {
    QTextCodec* utf8 = utf8Codec();
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}

// A byte-order mark wins; otherwise valid UTF-8 is read as UTF-8 and anything
// else as Windows-1252, the usual 8-bit encoding of hand-written files.
QTextCodec* detectCodec(const QByteArray& bytes) {
    static QTextCodec* const windows1252 = QTextCodec::codecForName("windows-1252");
    static QTextCodec* const fallback = windows1252 ? windows1252 : QTextCodec::codecForName("ISO-8859-1");
    QTextCodec* byBom = QTextCodec::codecForUtfText(bytes, nullptr);
    if (byBom)
        return byBom;
    return isValidUtf8(bytes) ? utf8Codec() : fallback;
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

QString fileRevision(const QString& content) {
    static const QRegularExpression pattern(QStringLiteral("LDF_file_revision\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch match = pattern.match(content);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The character classes of the section pattern "\bName\s*\{" as the
// regular expression engine reads them here (ASCII word characters and
// ASCII white space).
bool isAsciiWordChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isAsciiSpace(QChar c) {
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// Index just past the "{" of the first "\bName\s*\{" in content, or -1.
// Sections are looked up dozens of times per file (once per node for the
// attributes), and building a regular expression for each lookup was most
// of the load time.
int findSectionOpening(const QString& content, const QString& name) {
    if (name.isEmpty())
        return -1;
    const bool nameStartsWithWord = isAsciiWordChar(name.at(0));
    for (int at = content.indexOf(name); at >= 0; at = content.indexOf(name, at + 1)) {
        const bool wordBefore = at > 0 && isAsciiWordChar(content.at(at - 1));
        if (wordBefore == nameStartsWithWord)
            continue; // no word boundary before the name
        int i = at + name.size();
        while (i < content.size() && isAsciiSpace(content.at(i)))
            ++i;
        if (i < content.size() && content.at(i) == QLatin1Char('{'))
            return i + 1;
    }
    return -1;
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
    const QByteArray bytes = readAtMost(file, maxFileBytes);
    file.close();
    if (bytes.size() > maxFileBytes) {
        logError("LDF file too large ({} bytes): {}", bytes.size(), u8(path));
        return false;
    }
    return loadText(decodeFileBytes(bytes, encoding), path);
}

QByteArray LdfParser::readAtMost(QFile& file, qint64 limit) {
    if (!file.isSequential())
        return file.read(qMin(file.size(), limit) + 1);
    // Pipes and devices have no size: read in pieces up to the limit.
    constexpr qint64 piece = 64 * 1024;
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray part = file.read(qMin(piece, limit + 1 - bytes.size()));
        if (part.isEmpty())
            break;
        bytes += part;
    }
    return bytes;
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
    ldfData.fileRevision = fileRevision(content);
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
    const int start = findSectionOpening(content, name);
    if (start < 0) {
        logDebug("Section '{}' not found in content", u8(name));
        return false;
    }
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

// Both scans below copy or cut whole runs of text rather than one character
// at a time: they run over every byte of every file.
QString LdfParser::stripLineComments(const QString& text) {
    if (!text.contains(QLatin1String("//")))
        return text;
    const QChar* d = text.constData();
    const int n = text.size();
    QString out;
    out.reserve(n);
    bool inQuotes = false;
    int copyFrom = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = d[i].unicode();
        if (c == '\n') {
            inQuotes = false; // a quote never spans lines in an LDF file
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == '/' && i + 1 < n && d[i + 1].unicode() == '/') {
            out.append(d + copyFrom, i - copyFrom);
            while (i < n && d[i].unicode() != '\n')
                ++i;
            // The line break stays, so line numbers survive.
            copyFrom = i;
            inQuotes = false;
        }
    }
    out.append(d + copyFrom, n - copyFrom);
    return out;
}

QStringList LdfParser::lineComments(const QString& text) {
    const QChar* d = text.constData();
    const int n = text.size();
    QStringList comments;
    int i = 0;
    for (;;) {
        QString comment;
        bool inQuotes = false;
        for (; i < n && d[i].unicode() != '\n'; ++i) {
            const ushort c = d[i].unicode();
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && c == '/' && i + 1 < n && d[i + 1].unicode() == '/') {
                const int from = i + 2;
                while (i < n && d[i].unicode() != '\n')
                    ++i;
                comment = QString(d + from, i - from).trimmed();
                break;
            }
        }
        comments << comment;
        if (i >= n)
            return comments;
        ++i; // past the line break
    }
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
