#include "dbc/DbcParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "dbc/DbcText.h"
#include "hxcommon/TextUtils.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("VERSION\\s+\"([^\"]*)\""));
    return pattern;
}

const QRegularExpression& messageHeaderPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("BO_\\s+(\\d+)\\s+(\\w+):\\s+(\\d+)\\s+(\\w+)"));
    return pattern;
}

const QString kIndependentSignalsMessage = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");
const QString kNoNode = QStringLiteral("Vector__XXX");

} // namespace

DbcParser::DbcParser(QObject* parent) : QObject(parent) {}

DbcParser::~DbcParser() = default;

const QSet<QString>& DbcParser::specialMessageNames() {
    static const QSet<QString> names{kIndependentSignalsMessage, QStringLiteral("CAPL_IDS"),
                                     QStringLiteral("CAPL_MSG")};
    return names;
}

bool DbcParser::load(const QString& filePath, const QString& encoding) {
    m_filePath.clear();
    m_database.clear();
    m_nodeNames.clear();
    m_filePath = filePath;
    logInfo("Loading DBC file: {}, encoding: {}", str(filePath), str(encoding));

    QFile file(filePath);
    // Binary read: line ends are normalised with the block comments, and a
    // text-mode device would filter every byte on its way in.
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        logError("Failed to open DBC file: {}: {}", str(filePath), str(reason));
        return false;
    }
    // The largest real databases are a few MB; a huge file of something else
    // must not take all memory (or exceed what one byte array can hold).
    constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    if (file.size() > kMaxFileBytes) {
        logError("DBC file is too large: {} ({} bytes)", str(filePath), file.size());
        return false;
    }
    // One read of the known size: readAll's growing buffer copies a large
    // file several times. (Mapping the file was slower still: page faults.)
    QByteArray bytes = file.size() > 0 ? file.read(file.size()) : QByteArray();
    if (!file.atEnd()) // the file grew, or reports no size
        bytes += file.read(kMaxFileBytes + 1 - bytes.size());
    if (bytes.size() > kMaxFileBytes) {
        logError("DBC file is too large: {} ({} bytes)", str(filePath), bytes.size());
        return false;
    }

    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty())
        codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec)
        codec = QTextCodec::codecForLocale();
    // A byte-order mark wins over the given name, as with a text stream.
    codec = QTextCodec::codecForUtfText(bytes, codec);
    QString text = codec->toUnicode(bytes);
    bytes.clear();
    file.close();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return runSections(prepared(text));
}

QString DbcParser::prepared(const QString& text) {
    // Without block comments only the line ends may need work, and bulk
    // replaces do that far faster than a character-by-character copy (the
    // result is the same as stripBlockComments gives).
    if (text.contains(QLatin1String("/*")))
        return stripBlockComments(text);
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised;
}

namespace {

// The patterns run without a UTF-16 check of the subject (see DbcText), so a
// text that did not come from a codec must not carry a lone surrogate.
QString withoutLoneSurrogates(const QString& text) {
    QString out = text;
    const int n = out.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

} // namespace

bool DbcParser::loadText(const QString& text, const QString& sourceName) {
    m_database.clear();
    m_nodeNames.clear();
    m_filePath = sourceName;
    return runSections(prepared(withoutLoneSurrogates(text)));
}

bool DbcParser::runSections(const QString& content) {
    m_statementsSource = &content;
    m_statements.clear();
    m_keywordsSource = nullptr;
    m_keywords = keywordPositions(content);
    m_keywordsSource = &content;
    m_framedMessages.clear();
    m_valueTableNames.clear();

    const bool ok = parseVersion(content) && parseNewSymbols(content) && parseValueTables(content)
        && parseNodes(content) && parseMessages(content) && parseComments(content) && parseAttributes(content)
        && parseValueDescriptions(content) && parseSignalValueTypes(content) && parseSignalMultiplexValues(content);

    m_statementsSource = nullptr;
    m_statements.clear();
    m_keywordsSource = nullptr;
    m_keywords = KeywordPositions();
    m_framedMessages.clear();
    if (!ok) {
        logError("Failed to parse DBC file");
        return false;
    }
    logStatistics();
    logInfo("Successfully parsed DBC file: {}", str(m_filePath));
    return true;
}

const DbcParser::KeywordPositions& DbcParser::keywordPositions(const QString& content) {
    if (m_keywordsSource == &content)
        return m_keywords;
    KeywordPositions& found = m_scratchKeywords;
    found = KeywordPositions();
    const ushort* d = content.utf16();
    const int n = content.size();
    for (int i = 0; i + 2 < n; ++i) {
        if (d[i + 2] != '_')
            continue;
        if (d[i] == 'B' && d[i + 1] == 'O')
            found.bo.push_back(i);
        else if (d[i] == 'B' && d[i + 1] == 'A')
            found.ba.push_back(i);
        else if (d[i] == 'C' && d[i + 1] == 'M')
            found.cm.push_back(i);
    }
    return found;
}

QStringList DbcParser::collectedStatements(const QString& content, const QString& keyword) {
    static const QStringList kinds{QStringLiteral("VAL_TABLE_"), QStringLiteral("VAL_"), QStringLiteral("SIG_VALTYPE_"),
                                   QStringLiteral("SG_MUL_VAL_")};
    if (m_statementsSource != &content || !kinds.contains(keyword)) {
        QVector<QStringRef> lines = content.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return splitKeywordBlocks(lines, keyword);
    }
    if (m_statements.isEmpty()) {
        // One pass, one collector per kind; each behaves as splitKeywordBlocks.
        struct Collector {
            QString prefix;
            QString current;
            bool collecting = false;
            QStringList statements;
        };
        std::vector<Collector> collectors;
        for (const QString& kind : kinds)
            collectors.push_back(Collector{kind + QLatin1Char(' '), QString(), false, QStringList()});
        int start = 0;
        const int n = content.size();
        while (start < n) {
            int end = content.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = n;
            const QStringRef rawLine = content.midRef(start, end - start);
            start = end + 1;
            if (rawLine.isEmpty())
                continue; // an empty part, dropped by the split
            const QStringRef line = rawLine.trimmed();
            // Every kind starts with 'V' or 'S'; most lines concern none.
            const bool mayStart = !line.isEmpty() && (line.at(0) == QLatin1Char('V') || line.at(0) == QLatin1Char('S'));
            if (!mayStart && std::none_of(collectors.begin(), collectors.end(), [](const Collector& c) { return c.collecting; }))
                continue;
            for (Collector& c : collectors) {
                if (line.startsWith(c.prefix)) {
                    c.current = line.toString();
                    c.collecting = true;
                } else if (c.collecting) {
                    c.current += QLatin1Char(' ');
                    c.current += line;
                } else {
                    continue;
                }
                if (line.endsWith(QLatin1Char(';'))) {
                    c.statements.append(c.current);
                    c.current.clear();
                    c.collecting = false;
                }
            }
        }
        for (size_t i = 0; i < collectors.size(); ++i)
            m_statements.insert(kinds.at(int(i)), collectors[i].statements);
    }
    return m_statements.value(keyword);
}

// ---------------------------------------------------------------- cutting

bool DbcParser::extractSection(const QString& content, const QString& keyword, QString& section) {
    const QRegularExpression start(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(keyword)));
    const QRegularExpressionMatch startMatch = start.match(content, 0, QRegularExpression::NormalMatch,
                                                           DbcText::kMatchOptions);
    if (!startMatch.hasMatch()) {
        logDebug("Section '{}' not found in content", str(keyword));
        return false;
    }
    static const QRegularExpression next = DbcText::compiled(
        QStringLiteral("\\b(VERSION|NS_|VAL_TABLE_|BU_|BO_|CM_|BA_DEF_|BA_|VAL_)\\b"));
    const int from = startMatch.capturedEnd(0);
    const QRegularExpressionMatch nextMatch = next.match(content, from, QRegularExpression::NormalMatch,
                                                         DbcText::kMatchOptions);
    const int to = nextMatch.hasMatch() ? nextMatch.capturedStart(0) : content.size();
    section = content.mid(from, to - from).trimmed();
    return true;
}

bool DbcParser::extractNewSymbolsSection(const QString& content, QString& section) {
    const QRegularExpression start(QStringLiteral("^NS_\\s*:"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch startMatch = start.match(content, 0, QRegularExpression::NormalMatch,
                                                           DbcText::kMatchOptions);
    if (!startMatch.hasMatch()) {
        logWarning("NS_ section not found");
        return false;
    }
    const QRegularExpression end(QStringLiteral("^BS_\\s*:"), QRegularExpression::MultilineOption);
    const int from = startMatch.capturedEnd(0);
    const QRegularExpressionMatch endMatch = end.match(content, from, QRegularExpression::NormalMatch,
                                                       DbcText::kMatchOptions);
    const int to = endMatch.hasMatch() ? endMatch.capturedStart(0) : content.size();
    section = content.mid(from, to - from).trimmed();
    return true;
}

QStringList DbcParser::splitKeywordBlocks(const QVector<QStringRef>& lines, const QString& keyword) {
    const QString prefix = keyword + QLatin1Char(' ');
    QStringList statements;
    QString current;
    bool collecting = false;
    for (const QStringRef& rawLine : lines) {
        const QStringRef line = rawLine.trimmed();
        if (line.startsWith(prefix)) {
            current = line.toString();
            collecting = true;
        } else if (collecting) {
            current += QLatin1Char(' ');
            current += line;
        } else {
            continue;
        }
        if (line.endsWith(QLatin1Char(';'))) {
            statements.append(current);
            current.clear();
            collecting = false;
        }
    }
    return statements;
}

QStringList DbcParser::splitKeywordBlocks(const QStringList& lines, const QString& keyword) {
    QVector<QStringRef> refs;
    refs.reserve(lines.size());
    for (const QString& line : lines)
        refs.append(QStringRef(&line));
    return splitKeywordBlocks(refs, keyword);
}

QString DbcParser::extractMessageBody(const QString& content, int start) {
    const int end = content.indexOf(QLatin1String("BO_"), start);
    return content.mid(start, end < 0 ? -1 : end - start);
}

// ---------------------------------------------------------------- sections

bool DbcParser::parseVersion(const QString& content) {
    bool found = false;
    int position = 0;
    while (!found && (position = content.indexOf(QLatin1String("VERSION"), position)) >= 0) {
        const QRegularExpressionMatch match = versionPattern().match(
            content, position, QRegularExpression::NormalMatch,
            DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
        if (match.hasMatch()) {
            m_database.version = match.captured(1);
            found = true;
        }
        position += 7;
    }
    if (!found)
        logWarning("VERSION section not found or empty");
    return true;
}

bool DbcParser::parseNewSymbols(const QString& content) {
    QString section;
    if (!extractNewSymbolsSection(content, section)) {
        // Many real files have no NS_ line at all; nothing in it is needed.
        logWarning("NS_ section not found or empty");
        return true;
    }
    for (const QStringRef& part : section.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringRef symbol = part.trimmed();
        if (!symbol.isEmpty() && symbol != QLatin1String(":"))
            m_database.newSymbols.append(symbol.toString());
    }
    return true;
}

bool DbcParser::parseNodes(const QString& content) {
    QString section;
    if (!extractSection(content, QStringLiteral("BU_"), section)) {
        logError("BU_ section not found");
        return true;
    }
    const int colon = section.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        logError("Invalid BU_ section format");
        return true;
    }
    for (const QStringRef& name : DbcText::splitWords(section.midRef(colon + 1))) {
        DbcNode node;
        node.name = name.toString();
        if (validateNode(node.name, m_database.nodes))
            appendNode(std::move(node));
    }
    return true;
}

void DbcParser::appendNode(DbcNode node) {
    m_nodeNames.insert(node.name);
    m_database.nodes.push_back(std::move(node));
}

bool DbcParser::validateNode(const QString& name, const std::vector<DbcNode>& nodes) {
    if (name == kNoNode)
        return false;
    const bool duplicate = (&nodes == &m_database.nodes)
        ? m_nodeNames.contains(name)
        : std::any_of(nodes.begin(), nodes.end(), [&](const DbcNode& node) { return node.name == name; });
    if (duplicate) {
        logWarning("Duplicate node name: {}", str(name));
        return false;
    }
    static const QRegularExpression validName = DbcText::compiled(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    if (!validName.match(name).hasMatch()) {
        logError("Invalid node name format: {}", str(name));
        return false;
    }
    return true;
}

bool DbcParser::parseMessages(const QString& content) {
    const QRegularExpression& header = messageHeaderPattern();
    const std::vector<int> occurrences = keywordPositions(content).bo;
    // First occurrence of "BO_" at or after `from`, or -1.
    auto nextOccurrence = [&](int from) {
        const auto it = std::lower_bound(occurrences.begin(), occurrences.end(), from);
        return it == occurrences.end() ? -1 : *it;
    };
    int position = nextOccurrence(0);
    while (position >= 0) {
        const QRegularExpressionMatch match = header.match(
            content, position, QRegularExpression::NormalMatch,
            DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
        if (!match.hasMatch()) {
            position = nextOccurrence(position + 3);
            continue;
        }
        const int bodyStart = match.capturedEnd(0);
        // The body ends at the next "BO_", which is also where the search
        // for the next header goes on.
        const int bodyEnd = nextOccurrence(bodyStart);
        position = bodyEnd;

        DbcMessage message;
        const uint32_t writtenId = match.capturedRef(1).toUInt();
        message.id = writtenId;
        message.name = match.captured(2);
        bool sizeOk = false;
        m_writtenSize = match.capturedRef(3).toULongLong(&sizeOk);
        if (!sizeOk)
            m_writtenSize = ~0ull; // too many digits: certainly too large
        message.size = uint8_t(m_writtenSize);
        message.transmitter = match.captured(4);

        const QString body = content.mid(bodyStart, bodyEnd < 0 ? -1 : bodyEnd - bodyStart);
        if (body.isEmpty()) {
            logWarning("Empty message content for message {} ({})", str(message.name), writtenId);
            continue;
        }

        if (specialMessageNames().contains(message.name)) {
            if (m_writtenSize > 0xFF) {
                logError("Invalid message size {} for message {} ({})", m_writtenSize, str(message.name), writtenId);
                continue;
            }
            if (parseSignals(body, message))
                m_database.specialMessages.push_back(std::move(message));
            else
                logError("Failed to parse signals for independent message");
            continue;
        }

        message.id = writtenId & 0x1FFFFFFFu;
        // Many hand-written files give 29-bit identifiers without bit 31; an
        // identifier above 0x7FF can only be an extended frame.
        message.extended = (writtenId & 0x80000000u) != 0 || message.id > 0x7FF;
        message.canFd = message.size > 8 && m_writtenSize <= 0xFF;
        if (!parseSignals(body, message)) {
            logError("Failed to parse signals for message: {} ({})", str(message.name), message.id);
            continue;
        }
        if (validateMessage(message))
            m_database.messages.push_back(std::move(message));
    }
    m_writtenSize = 0;
    m_database.rebuildLookups();

    if (m_database.messages.empty()) {
        logError("Message not found in dbc file: {}", str(m_filePath));
        return false;
    }
    return true;
}

bool DbcParser::validateMessage(const DbcMessage& message) {
    if (message.name.startsWith(QLatin1String("DM")))
        return validateDiagnosticMessage(message);
    // The size is judged by the number written, before it is held in 8 bits
    // (a written 300 must not pass as 44).
    const qulonglong size = m_writtenSize ? m_writtenSize : message.size;
    if (size > DbcMessage::kMaxSize) {
        logError("Invalid message size {} for message {} ({})", size, str(message.name), message.id);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        logWarning("Transmitter node {} not found for message {} ({})", str(message.transmitter), str(message.name),
                   message.id);
    return true;
}

bool DbcParser::validateDiagnosticMessage(const DbcMessage& message) {
    const qulonglong size = m_writtenSize ? m_writtenSize : message.size;
    if (message.name.startsWith(QLatin1String("DM3"))) {
        // Accepted unchecked, but a size that 8 bits cannot hold is refused.
        if (size > 0xFF) {
            logError("Invalid diagnostic message size {} for message {} ({})", size, str(message.name), message.id);
            return false;
        }
        return true;
    }
    if (size > DbcMessage::kMaxSize) {
        logError("Invalid diagnostic message size {} for message {} ({})", size, str(message.name), message.id);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        logWarning("Transmitter node {} not found for diagnostic message {} ({})", str(message.transmitter),
                   str(message.name), message.id);
    return true;
}

void DbcParser::sortSignalsByStartBit() {
    for (DbcMessage& message : m_database.messages)
        std::stable_sort(message.signalList.begin(), message.signalList.end(),
                         [](const DbcSignal& a, const DbcSignal& b) { return a.startBit < b.startBit; });
    // Sorting moved the signal records: the lookups must follow them.
    m_database.rebuildLookups(false);
}

DbcMessage* DbcParser::findMessageAsWritten(uint32_t writtenId) const {
    if (DbcMessage* message = m_database.findMessage(writtenId))
        return message;
    return m_database.findMessage(writtenId & 0x1FFFFFFFu);
}

DbcSignal* DbcParser::findSignalAsWritten(uint32_t writtenId, const QString& name) const {
    if (DbcSignal* signal = m_database.findSignal(writtenId, name))
        return signal;
    return m_database.findSignal(writtenId & 0x1FFFFFFFu, name);
}

} // namespace Common
