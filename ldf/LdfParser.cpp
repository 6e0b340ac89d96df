// Load sequence, header, section extraction, summaries and the base hooks.

#include "ldf/LdfParser.h"

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <algorithm>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

void warnInvalidNumber(const QString& number, const QString& statement) {
    logWarning("Invalid number '{}' in statement '{}'", u8(number), u8(statement));
}

// Looked up once: a lookup by name walks the codec tables every time.
QTextCodec* utf8Codec() {
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

// Where the head ending at `end` begins on its line: after the line's start
// or the ";", "{" or "}" before it.
int headStartBefore(const QString& content, int end) {
    int at = end;
    while (at > 0) {
        const QChar c = content.at(at - 1);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(';') || c == QLatin1Char('{') ||
            c == QLatin1Char('}'))
            break;
        --at;
    }
    return at;
}

// A text without a byte-order mark: valid UTF-8 is read as UTF-8 and anything
// else as Windows-1252, the usual 8-bit encoding of hand-written files. The
// check for UTF-8 is its decoding, kept when it holds.
QString decodeUnmarked(const QByteArray& bytes) {
    static QTextCodec* const windows1252 = QTextCodec::codecForName("windows-1252");
    static QTextCodec* const fallback = windows1252 ? windows1252 : QTextCodec::codecForName("ISO-8859-1");
    QTextCodec* utf8 = utf8Codec();
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0)
        return fallback->toUnicode(bytes);
    // Cut short inside a character: the stateless decoding marks it.
    return state.remainingChars == 0 ? text : utf8->toUnicode(bytes);
}

// The text of a header item "Keyword = "text"", without its quotes, where
// the value is one whole text (where it closes is LdfText's to say).
std::optional<QString> headerText(const QString& head) {
    // "Keyword = value", read by hand: it is read for every load, where a
    // regular expression's match costs more than the rest of the item.
    const QChar* d = head.constData();
    const int n = head.size();
    auto isWordChar = [](ushort c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    int i = 0;
    while (i < n && isWordChar(d[i].unicode()))
        ++i;
    if (i == 0)
        return std::nullopt;
    if (i < n && d[i].unicode() == ' ')
        ++i;
    if (i == n || d[i].unicode() != '=')
        return std::nullopt;
    ++i;
    if (i < n && d[i].unicode() == ' ')
        ++i;
    // As a regular expression's "." and "$" read it: a line end only last.
    const int lineEnd = head.indexOf(QLatin1Char('\n'), i);
    if (lineEnd >= 0 && lineEnd != n - 1)
        return std::nullopt;
    const QString value = head.mid(i, (lineEnd < 0 ? n : lineEnd) - i);
    if (!LdfText::isText(value))
        return std::nullopt;
    return LdfText::unquoted(value);
}

// The sections the readers read, each from its first block of that name:
// a later one is named.
bool isReadSection(const QString& head) {
    static const QLatin1String sections[] = {
        QLatin1String("Nodes"),                 QLatin1String("Node_attributes"),
        QLatin1String("Signals"),               QLatin1String("Diagnostic_signals"),
        QLatin1String("Frames"),                QLatin1String("Sporadic_frames"),
        QLatin1String("Event_triggered_frames"), QLatin1String("Diagnostic_frames"),
        QLatin1String("Schedule_tables"),       QLatin1String("Signal_encoding_types"),
        QLatin1String("Signal_representation")};
    return std::any_of(std::begin(sections), std::end(sections), [&](QLatin1String name) { return head == name; });
}

// Every section of the LDF grammar (LIN 1.3 to 2.2, SAE J2602, ISO 17987),
// with those this reader has no use for: a block of any other name at the
// top level is named, not left unseen.
bool isLdfSection(const QString& head) {
    static const QLatin1String unused[] = {QLatin1String("composite"), QLatin1String("Signal_groups"),
                                           QLatin1String("Dynamic_frames"), QLatin1String("Diagnostic_addresses")};
    return isReadSection(head) ||
           std::any_of(std::begin(unused), std::end(unused), [&](QLatin1String name) { return head == name; });
}

// Whether a header item is left out as its keyword's first item is read;
// it is named then.
bool isSecondItem(bool firstRead, const char* keyword, const LdfStatement& item) {
    if (firstRead)
        logWarning("Second '{}' skipped: {}", keyword, u8(item.head));
    return firstRead;
}

// A statement that held nothing but a quote standing alone: named, and no
// reader is given it.
bool onlyLoneQuote(const LdfStatement& s) {
    return s.loneQuote && s.head.isEmpty() && !s.isBlock() && !s.strayBrace;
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
        codec = QTextCodec::codecForUtfText(bytes, nullptr);
    QString text = codec ? codec->toUnicode(bytes) : decodeUnmarked(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

LdfParser::LdfParser(QObject* parent) : QObject(parent) {}

void LdfParser::clear() {
    ldfData = LdfData();
    filePath.clear();
    signalMap.clear();
    encodingMap.clear();
    m_protocolStandsIn.clear();
    m_nodeNames.clear();
    m_charactersScanned = 0;
}

bool LdfParser::loadFile(const QString& path, const QString& encoding) {
    clear();
    filePath = path;
    logInfo("Load LDF file: {}, {}", u8(path), u8(encoding));
    const std::optional<QString> text = readFileText(path, encoding, "LDF file");
    return text && loadText(*text, path);
}

std::optional<QString> LdfParser::readFileText(const QString& path, const QString& encoding, const char* fileKind,
                                              bool warnUnknownCodec) {
    QFile file(path);
    QString reason;
    if (!openForReading(file, &reason)) {
        logError("Failed to open {}: {}: {}", fileKind, u8(path), u8(reason));
        return std::nullopt;
    }
    if (file.size() > maxFileBytes) {
        logError("LDF file too large ({} bytes): {}", file.size(), u8(path));
        return std::nullopt;
    }
    const QByteArray bytes = readAtMost(file, maxFileBytes);
    file.close();
    if (bytes.size() > maxFileBytes) {
        logError("LDF file too large ({} bytes): {}", bytes.size(), u8(path));
        return std::nullopt;
    }
    return decodeFileBytes(bytes, encoding, warnUnknownCodec);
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

bool LdfParser::loadText(const QString& text, const QString& path) { return loadText(LdfText(text), path); }

bool LdfParser::loadText(const LdfText& text, const QString& path) {
    const QString keepPath = path.isEmpty() ? filePath : path;
    clear();
    filePath = keepPath;

    const bool read = parseHeader(text) && runSectionReaders(text);
    m_charactersScanned = text.charactersVisited();
    if (!read)
        return false;

    ldfData.applyInitialValues();
    logSummary();
    logProtocolSummary();
    logNodeSummary();
    logStatistics();
    logInfo("LDF file parsed successfully: {}", u8(filePath));
    return true;
}

// Header items are statements of the top level, so a name inside a quoted
// text or a comment is never taken for one. What else stands there, other
// than a section, is named, and so is a second of a section or an item
// whose first is read.
bool LdfParser::parseHeader(const LdfText& text) {
    static const QRegularExpression speed(QStringLiteral("^LIN_speed ?= ?(\\S+?) ?kbps$"));
    bool revisionFound = false, speedFound = false, channelFound = false;
    QString unreadSpeed; // a LIN_speed item whose value does not read
    LdfProtocolVersion protocol = LdfProtocolUnknown;
    QSet<QString> sections;
    auto stray = text.strays().begin(); // each inside a section or a header item
    auto missingOpening = text.missingOpenings().begin();
    auto missingClosing = text.missingClosings().begin();
    for (const LdfStatement& statement : text.topLevel()) {
        for (; stray != text.strays().end() && *stray < statement.end; ++stray)
            logWarning("Stray '{}' on line {} skipped", u8(QString(text.content().at(*stray))), text.lineOf(*stray));
        for (; missingOpening != text.missingOpenings().end() && missingOpening->headEnd < statement.end; ++missingOpening)
            warnMissingOpening(text, *missingOpening);
        for (; missingClosing != text.missingClosings().end() && missingClosing->at < statement.end; ++missingClosing)
            warnMissingClosing(text, *missingClosing);
        if (statement.isBlock()) {
            const bool read = isReadSection(statement.head);
            if (!read && !isLdfSection(statement.head))
                warnUnknownSection(statement.head);
            else if (read && sections.contains(statement.head))
                logWarning("Second '{}' section on line {} skipped", u8(statement.head),
                           text.lineOf(statement.begin));
            // A reader names its own section left open; one no reader reads
            // would take the rest of the file unseen.
            if (!statement.closed && !read)
                logWarning("Unmatched braces in section '{}'", u8(statement.head));
            else if (!read && isLdfSection(statement.head))
                warnQuotesOfUnreadBlock(text, statement);
            sections.insert(statement.head);
            continue;
        }
        if (statement.strayBrace)
            logWarning("Stray '}}' on line {} skipped", text.lineOf(statement.end - 1));
        if (statement.strayOpening)
            logWarning("Stray '{{' on line {} skipped", text.lineOf(statement.begin));
        if (statement.head.isEmpty() && statement.loneQuote)
            warnLoneQuote(statement, text.lineOf(statement.begin));
        if (statement.head.isEmpty())
            continue;
        if (statement.ending != LdfStatement::End::Terminator)
            warnUnterminated(statement);
        if (statement.loneQuote)
            warnLoneQuote(statement);
        // An item whose value does not read is named, unless a warning above named it.
        auto unread = [&] {
            if (statement.ending == LdfStatement::End::Terminator && !statement.loneQuote)
                warnUnreadStatement(QStringLiteral("the header"), statement);
        };
        if (statement.strayQuote) {
            // Its keyword or value holds a quote no text opens at: no value is read.
            warnStrayQuote(statement);
        } else if (!LdfText::isHeaderItem(statement.head)) {
            warnUnreadStatement(QStringLiteral("the header"), statement);
        } else if (statement.head == QLatin1String("LIN_sig_byte_order_big_endian")) {
            ldfData.sigByteOrderBigEndian = true;
        } else if (statement.head.startsWith(QLatin1String("LDF_file_revision"))) {
            if (isSecondItem(revisionFound, "LDF_file_revision", statement))
                continue;
            const std::optional<QString> revision = headerText(statement.head);
            revisionFound = revision.has_value();
            ldfData.fileRevision = revision.value_or(QString());
            if (!revision)
                unread();
        } else if (statement.head.startsWith(QLatin1String("LIN_speed"))) {
            const QRegularExpressionMatch match = speed.match(statement.head);
            if (isSecondItem(speedFound, "LIN_speed", statement))
                continue;
            if (!match.hasMatch()) {
                // Named once, with the default put in its place, below.
                if (statement.ending == LdfStatement::End::Terminator && !statement.loneQuote)
                    unreadSpeed = statement.head;
                continue;
            }
            speedFound = true;
            ldfData.linSpeedKbps = readReal(match.captured(1), statement.head).value_or(19.2);
        } else if (statement.head.startsWith(QLatin1String("Channel_name"))) {
            if (isSecondItem(channelFound, "Channel_name", statement))
                continue;
            const std::optional<QString> channel = headerText(statement.head);
            channelFound = channel.has_value();
            ldfData.channelName = channel.value_or(QString());
            if (!channel)
                unread();
        } else if (statement.head.startsWith(QLatin1String("LIN_protocol_version"))) {
            // The first that names a known protocol is read.
            if (!isSecondItem(protocol != LdfProtocolUnknown, "LIN_protocol_version", statement)) {
                protocol = ldfProtocolVersionItem(statement.head);
                const std::optional<QString> name = headerText(statement.head);
                if (protocol == LdfProtocolUnknown)
                    unread();
                else if (name && !isKnownLdfVersionName(*name))
                    logWarning("Unknown protocol version '{}' read as {}: {}", u8(*name),
                               u8(ldfProtocolSummaryName(protocol)), u8(statement.head));
            }
        } else if (statement.head.startsWith(QLatin1String("LIN_language_version"))) {
            const std::optional<QString> name = headerText(statement.head);
            if (!name)
                unread();
            else if (!isKnownLdfVersionName(*name))
                logWarning("Unknown language version '{}': {}", u8(*name), u8(statement.head));
        } else if (statement.head != QLatin1String("LIN_description_file") &&
                   statement.head != QLatin1String("LIN_sig_byte_order_little_endian")) {
            // A keyword with more than the grammar writes after it.
            unread();
        }
    }

    ldfData.protocolVersion = protocol;
    if (protocol == LdfProtocolUnknown) {
        logError("LIN protocol version not found in LDF file");
        return false;
    }
    if (!speedFound && !unreadSpeed.isEmpty()) {
        logWarning("LIN speed not found in LDF file, using default 19.2 kbps: {}", u8(unreadSpeed));
        ldfData.linSpeedKbps = 19.2;
    } else if (!speedFound) {
        logWarning("LIN speed not found in LDF file, using default 19.2 kbps");
        ldfData.linSpeedKbps = 19.2;
    }
    if (!(ldfData.linSpeedKbps > 0.0)) {
        // A zero speed would divide every bit time by zero in the dialects.
        logWarning("LIN speed {} kbps is not usable, using default 19.2 kbps", ldfData.linSpeedKbps);
        ldfData.linSpeedKbps = 19.2;
    }
    if (!channelFound) {
        logDebug("Channel name not found in LDF file, using default");
        ldfData.channelName = QStringLiteral("LIN");
    }
    return true;
}

bool LdfParser::runSectionReaders(const LdfText& text) {
    return parseNodes(text) && parseEncodingTypes(text) && parseSignals(text) && parseDiagnosticSignals(text) &&
           parseSignalRepresentation(text) && parseFrames(text) && parseDiagnosticFrames(text) &&
           parseSporadicFrames(text) && parseEventTriggeredFrames(text) && parseScheduleTables(text) &&
           validateNodes();
}

const LdfStatement* LdfParser::findSection(const LdfText& text, const QString& name) {
    const LdfStatement* section = text.section(name);
    if (!section) {
        logDebug("Section '{}' not found in content", u8(name));
        return nullptr;
    }
    if (!section->closed) {
        logError("Unmatched braces in section '{}'", u8(name));
        return nullptr;
    }
    return section;
}

QVector<LdfStatement> LdfParser::statementsOf(const LdfText& text, const LdfStatement& block, LdfBraces braces,
                                             QVector<LdfStatement>* strayQuoted) {
    QVector<LdfStatement> statements = text.statements(block, braces);
    // A section the grammar does not know, inside one that holds no blocks
    // here: one statement, skipped and named.
    if (braces == LdfBraces::InsideStatement) {
        const auto nested = std::remove_if(statements.begin(), statements.end(), [](const LdfStatement& s) {
            if (s.isBlock())
                warnUnknownSection(s.head);
            return s.isBlock();
        });
        statements.erase(nested, statements.end());
    }
    for (const LdfStatement& s : statements)
        if (s.ending != LdfStatement::End::Terminator && !s.isBlock() && !onlyLoneQuote(s))
            warnUnterminated(s);
    // A word holding a quote makes a statement no reader reads: it alone is
    // left out, and named. A quote standing alone is read past, and named.
    const auto stray = std::remove_if(statements.begin(), statements.end(), [&](const LdfStatement& s) {
        if (s.strayQuote && strayQuoted)
            strayQuoted->append(s);
        else if (s.strayQuote)
            warnStrayQuote(s);
        else if (onlyLoneQuote(s))
            warnLoneQuote(s, text.lineOf(s.begin));
        else if (s.loneQuote)
            warnLoneQuote(s);
        return s.strayQuote || onlyLoneQuote(s);
    });
    statements.erase(stray, statements.end());
    return statements;
}

void LdfParser::warnMissingClosing(const LdfText& text, const LdfMissingClosing& block) {
    // The heads as their lines hold them: the block left open, the one after it.
    const QString& content = text.content();
    auto headBefore = [&](int end) {
        const int at = headStartBefore(content, end);
        return content.mid(at, end - at).simplified();
    };
    int nextHeadEnd = block.at;
    while (nextHeadEnd < content.size() && content.at(nextHeadEnd) != QLatin1Char('{'))
        ++nextHeadEnd;
    const QString head = headBefore(block.open);
    const QString next = headBefore(nextHeadEnd);
    if (block.arguments && block.misplaced >= 0)
        logWarning("'}}' of the arguments of '{}' on line {} found after their 'delay' on line {}: they end before it",
                   u8(head), text.lineOf(block.open), text.lineOf(block.misplaced));
    else if (block.arguments)
        logWarning("Missing '}}' of the arguments of '{}' on line {}: they end before its 'delay'", u8(head),
                   text.lineOf(block.open));
    else if (block.misplaced >= 0 && block.misplaced < block.at)
        logWarning("'}}' of '{}' on line {} found on line {}, before its last items: the block ends before the next head "
                   "'{}' on line {}",
                   u8(head), text.lineOf(block.open), text.lineOf(block.misplaced), u8(next), text.lineOf(block.at));
    else if (block.misplaced >= 0)
        logWarning("'}}' of '{}' on line {} found after the next head '{}' on line {}: the block ends before that head",
                   u8(head), text.lineOf(block.open), u8(next), text.lineOf(block.misplaced));
    else
        logWarning("Missing '}}' of '{}' on line {}: the block ends before the next head '{}' on line {}", u8(head),
                   text.lineOf(block.open), u8(next), text.lineOf(block.at));
}

void LdfParser::warnMissingOpening(const LdfText& text, const LdfMissingOpening& block) {
    // The head as its line holds it: a name ("E"), or a frame's fields
    // ("F: 0x10, M, 2").
    const QString& content = text.content();
    const int headAt = headStartBefore(content, block.headEnd);
    const QString head = content.mid(headAt, block.headEnd - headAt).trimmed();
    if (block.arguments)
        logWarning("Missing '{{' after '{}' on line {}: its arguments are read up to their '}}'", u8(head),
                   text.lineOf(block.headEnd - 1));
    else
        logWarning("Missing '{{' after '{}' on line {}: its block is read up to its '}}'", u8(head),
                   text.lineOf(block.headEnd - 1));
}

void LdfParser::warnStrayQuote(const LdfStatement& statement) {
    logWarning("Statement holding a stray '\"' skipped: {}", u8(statement.head));
}

void LdfParser::warnUnknownSection(const QString& head) { logWarning("Unknown section skipped: {}", u8(head)); }

void LdfParser::warnLoneQuote(const LdfStatement& statement, int line) {
    if (statement.head.isEmpty())
        logWarning("Stray '\"' on line {} skipped", line);
    else
        logWarning("Stray '\"' left out of: {}", u8(statement.head));
}

void LdfParser::warnQuotesOfUnreadBlock(const LdfText& text, const LdfStatement& block) {
    for (const LdfStatement& s : text.statements(block, LdfBraces::EndStatement)) {
        if (s.strayQuote)
            warnStrayQuote(s);
        else if (s.loneQuote)
            warnLoneQuote(s, text.lineOf(s.begin));
        if (s.isBlock() && s.closed)
            warnQuotesOfUnreadBlock(text, s);
    }
}

void LdfParser::warnUnterminated(const LdfStatement& statement) {
    if (statement.ending == LdfStatement::End::BrokenText)
        logWarning("Text cut by a line break in: {}", u8(statement.head));
    else
        logWarning("Missing ';' at the end of: {}", u8(statement.head));
}

void LdfParser::warnUnreadStatement(const QString& where, const LdfStatement& statement) {
    logWarning("Invalid statement in {} skipped: {}", u8(where), u8(statement.head));
}

bool LdfParser::holdsNamedStray(const LdfText& text, const LdfStatement& statement) {
    const auto stray = std::lower_bound(text.strays().begin(), text.strays().end(), statement.begin);
    return stray != text.strays().end() && *stray < statement.end;
}

bool LdfParser::extractSection(const QString& content, const QString& name, QString& body) {
    const LdfText text(content);
    const LdfStatement* section = findSection(text, name);
    if (!section)
        return false;
    body = text.body(*section).trimmed();
    return true;
}

std::optional<uint64_t> LdfParser::readInteger(const QString& number, const QString& statement, uint64_t max) {
    const std::optional<uint64_t> value = parseLdfUnsigned(number);
    if (value && *value <= max)
        return value;
    warnInvalidNumber(number, statement);
    return std::nullopt;
}

std::optional<double> LdfParser::readReal(const QString& number, const QString& statement) {
    const std::optional<double> value = parseLdfReal(number);
    if (!value)
        warnInvalidNumber(number, statement);
    return value;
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

QVector<LdfStatement> LdfParser::nodeBlockStatements(const QString& nodeBlock) const {
    return m_wholeNodeBlock ? *m_wholeNodeBlock : LdfText::split(nodeBlock, LdfBraces::EndStatement);
}

// --- base hooks ------------------------------------------------------------

bool LdfParser::parseProtocolNodeAttributes(const QString&, LdfNode&) { return true; }
bool LdfParser::checkFramePublisher(const QString&, LdfFrame&) { return true; }

bool LdfParser::validateNodeAttributes(LdfNode& node) {
    checkProductIdRanges(node, 0xFF);
    skipUnknownConfigurableFrames(node);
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
