// Readers of Nodes, Node_attributes, Signal_encoding_types, Signals,
// Diagnostic_signals and Signal_representation. Each pattern below is
// matched against one statement whose blanks are already collapsed to one,
// so " ?" stands for any run of blanks, line breaks and comments.

#include "ldf/LdfParser.h"
#include "ldf/LdfGrammarWords.h"

#include "common/log/HxLog.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

// Whether the name that ends at `end` of a statement is a word of its own:
// quotes may trail it, but no name character follows them ("M\"", not "M\"x").
bool isWholeName(const QString& statement, int end) {
    while (end < statement.size() && statement.at(end) == QLatin1Char('"'))
        ++end;
    return end == statement.size() || !(statement.at(end).isLetterOrNumber() || statement.at(end) == QLatin1Char('_'));
}

// Whether a head is one name: ASCII letters, digits and '_' only (a pattern's
// "\w+"). Asked of every node's block, so walked rather than matched.
bool isOneName(const QString& head) {
    return !head.isEmpty() && std::all_of(head.cbegin(), head.cend(), [](QChar c) {
        const ushort u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    });
}

// Whether every quote of a statement stands in the part `match` captured as
// `group`.
bool quotesOnlyIn(const QString& statement, const QRegularExpressionMatch& match, int group) {
    return statement.count(QLatin1Char('"')) == match.captured(group).count(QLatin1Char('"'));
}

// The first block statement of that head, or null (said at debug level, as
// for a section).
const LdfStatement* findBlock(const QVector<LdfStatement>& statements, const QString& head) {
    for (const LdfStatement& s : statements)
        if (s.isBlock() && s.head == head)
            return &s;
    logDebug("Section '{}' not found in content", u8(head));
    return nullptr;
}

// The value of the attribute `name` in "name = value" (blank if none is
// written), or null when the statement is another one.
std::optional<QString> attributeValue(const QString& head, QLatin1String name) {
    if (!head.startsWith(name))
        return std::nullopt;
    int i = name.size();
    if (i < head.size() && head.at(i) == QLatin1Char(' '))
        ++i;
    if (i == head.size() || head.at(i) != QLatin1Char('='))
        return std::nullopt;
    ++i;
    if (i < head.size() && head.at(i) == QLatin1Char(' '))
        ++i;
    QString value = head.mid(i);
    if (value.endsWith(QLatin1Char('\n')))
        value.chop(1);
    return value;
}

// Whether the statement begins with a keyword of a node's attributes that
// takes a value after "=".
bool isNodeValueKeyword(const QString& head) {
    int end = 0;
    while (end < head.size() && ldfscan::isNameChar(head.at(end).unicode()))
        ++end;
    return std::any_of(ldfscan::nodeValueKeywords().begin(), ldfscan::nodeValueKeywords().end(),
                       [&](QLatin1String word) { return ldfscan::isWordAt(head.constData(), 0, end, word); });
}

// An attribute whose value does not read costs that attribute alone; what the
// node keeps in its place is said.
void warnUnreadAttribute(const LdfNode& node, const QString& statement, const std::string& kept) {
    logWarning("Invalid attribute of node {} skipped, {}: {}", u8(node.name), kept, u8(statement));
}

// Whether a list item holds a blank: a "," was lost between two names.
// (Items are short: a walk costs less than a search's call.)
bool holdsBlank(const QString& item) {
    return std::find(item.cbegin(), item.cend(), QLatin1Char(' ')) != item.cend();
}

// Whether a list item is a number ("3", "0x1F", "-2", ".5"), which no
// name begins as.
bool isNumber(const QString& item) {
    if (item.isEmpty())
        return false;
    const QChar first = item.at(0);
    const bool signOrPoint = first == QLatin1Char('-') || first == QLatin1Char('+') || first == QLatin1Char('.');
    return first.isDigit() || (signOrPoint && item.size() > 1 && item.at(1).isDigit());
}

// A ";" with no name before it in a block of names ("{ ; F2; }", "F1; ;
// F2"): a name was lost there. The split leaves such an empty statement
// out, so it is named here, by its line (a stray mark the scan named is
// passed by). Only the ";"s are visited, each looking back past its blanks.
void warnEmptyStatements(const LdfText& text, const LdfStatement& block, const QString& ofNode) {
    const QString& content = text.content();
    const QVector<int>& strays = text.strays();
    const auto isStray = [&](int at) { return std::binary_search(strays.begin(), strays.end(), at); };
    const auto isBlank = [](ushort c) { return c == ' ' || c == '\t' || c == '\n'; };
    for (int i = content.indexOf(QLatin1Char(';'), block.bodyBegin); i >= 0 && i < block.bodyEnd;
         i = content.indexOf(QLatin1Char(';'), i + 1)) {
        if (isStray(i))
            continue;
        int k = i - 1;
        while (k >= block.bodyBegin && (isBlank(content.at(k).unicode()) || isStray(k)))
            --k;
        if (k < block.bodyBegin || content.at(k) == QLatin1Char(';'))
            logWarning("Empty item in {} on line {} skipped", u8(QStringLiteral("configurable_frames of node ") + ofNode),
                       text.lineOf(i));
    }
}

// The protocol name a file writes for a version ("2.1", "J2602_1_1.0", ...).
QString ldfProtocolName(uint32_t version) {
    static const char* const names[] = {"1.3",         "2.0",         "2.1",           "2.2",
                                        "J2602_1_1.0", "J2602_2_1.0", "J2602_3_1.0",   "ISO17987:2015",
                                        "ISO17987:2016", "ISO17987:2017"};
    return version < std::size(names) ? QString::fromLatin1(names[version]) : QString();
}

} // namespace

QString LdfParser::initialValue(const QString& written, const QString& statement) {
    const bool isArray = written.startsWith(QLatin1Char('{'));
    QStringList elements = isArray ? written.mid(1, written.size() - 2).split(QLatin1Char(',')) : QStringList{written};
    for (QString& element : elements) {
        element = element.trimmed();
        readInteger(element, statement); // for its warning: the text is what is kept
    }
    return isArray ? QLatin1Char('{') + elements.join(QStringLiteral(", ")) + QLatin1Char('}') : elements.first();
}

void LdfParser::warnEmptyListItem(const QString& list, bool opened, const char* ofWhat, const QString& statement) {
    // Each item is told by its first character after its blanks: a name
    // there, or its ',' (or the list's end) at once. The walk then goes on
    // from the next ',', testing no other character.
    const QChar* c = list.constData();
    const int n = list.size();
    for (int at = 0;;) {
        while (at < n && c[at].isSpace())
            ++at;
        const bool itemHasName = at < n && c[at] != QLatin1Char(',');
        const int comma = int(std::find(c + at, c + n, QLatin1Char(',')) - c);
        if (comma == n ? opened && !itemHasName : !itemHasName) {
            logWarning("Empty name in {} skipped: {}", ofWhat, u8(statement));
            return;
        }
        if (comma == n)
            return;
        opened = true;
        at = comma + 1;
    }
}

bool LdfParser::parseNodes(const LdfText& text) {
    const LdfStatement* nodes = findSection(text, QStringLiteral("Nodes"));
    if (!nodes) {
        logError("Nodes section not found in LDF file");
        return false;
    }
    static const QRegularExpression masterPattern(
        QStringLiteral("^Master ?: ?(\\w+)(?: ?, ?([^ ,]+?) ?ms)?(?: ?, ?([^ ,]+?) ?ms)?(?: ?, ?([^ ,]+?) ?bits)?"
                       "(?: ?, ?([^ ,]+?) ?%)?"));
    static const QRegularExpression slavesPattern(QStringLiteral("^Slaves ?: ?([\\w ,]*)$"));
    QRegularExpressionMatch master, slaves;
    QVector<LdfStatement> strayQuoted;
    const QVector<LdfStatement> statements = statementsOf(text, *nodes, LdfBraces::InsideStatement, &strayQuoted);
    QString masterStatement, slavesStatement;
    for (const LdfStatement& s : statements) {
        const QRegularExpressionMatch masterMatch = masterPattern.match(s.head);
        const QRegularExpressionMatch slavesMatch = masterMatch.hasMatch() ? QRegularExpressionMatch()
                                                                           : slavesPattern.match(s.head);
        if (masterMatch.hasMatch() && !master.hasMatch()) {
            master = masterMatch;
            masterStatement = s.head;
        } else if (slavesMatch.hasMatch() && !slaves.hasMatch()) {
            slaves = slavesMatch;
            slavesStatement = s.head;
        } else if (!masterMatch.hasMatch() && !slavesMatch.hasMatch()) {
            warnUnreadStatement(QStringLiteral("Nodes"), s);
        }
    }
    // Without its master no frame of the file reads: a master statement
    // holding a stray quote is read for what reads in it, its name whole,
    // and named, rather than refuse the file.
    bool pastQuote = false;
    for (const LdfStatement& s : strayQuoted) {
        const QRegularExpressionMatch match = master.hasMatch() ? QRegularExpressionMatch() : masterPattern.match(s.head);
        if (match.hasMatch() && isWholeName(s.head, match.capturedEnd(1))) {
            pastQuote = true;
            master = match;
            masterStatement = s.head;
        } else {
            warnStrayQuote(s);
        }
    }
    if (!master.hasMatch()) {
        logError("Master node definition not found");
        return false;
    }
    // A name ending in digits that a time's unit follows ("CEM5 ms") may
    // hold the time base whose "," was lost, or be whole: no reader can
    // tell which node publishes the master's frames, so none is guessed.
    {
        const int nameEnd = master.capturedEnd(1);
        const QStringRef rest = masterStatement.midRef(nameEnd).trimmed();
        if (masterStatement.at(nameEnd - 1).isDigit() && rest.startsWith(QLatin1String("ms")) &&
            (rest.size() == 2 || !(rest.at(2).isLetterOrNumber() || rest.at(2) == QLatin1Char('_')))) {
            logWarning("Master node skipped: its name runs into its time base: {}", u8(masterStatement));
            logError("Master node definition not found");
            return false;
        }
    }
    ldfData.master = LdfNode();
    ldfData.master.name = master.captured(1);
    ldfData.master.role = LdfNode::Master;
    // The master's times are optional, one left unread is not: the times
    // after it keep their defaults. The statement is named once: a number
    // that does not read by the number reader, else what was read of it and
    // whether a stray quote was read past (a time that does not read past
    // one ends what was read).
    int readEnd = master.capturedEnd(0);
    double* const times[] = {&ldfData.master.timeBaseMs, &ldfData.master.jitterMs};
    for (int group = 2; group <= 3 && master.capturedLength(group) > 0; ++group) {
        const std::optional<double> time =
            pastQuote ? parseLdfReal(master.captured(group)) : readReal(master.captured(group), masterStatement);
        if (time) {
            *times[group - 2] = *time;
        } else if (pastQuote) {
            readEnd = group == 2 ? master.capturedEnd(1)
                                 : masterStatement.indexOf(QLatin1String("ms"), master.capturedEnd(2)) + 2;
            break;
        }
    }
    // The bits and the percentage after the times are matched but not
    // kept: one that does not read is named all the same, as a time is.
    if (!pastQuote && master.capturedLength(4) > 0)
        readInteger(master.captured(4), masterStatement);
    if (!pastQuote && master.capturedLength(5) > 0)
        readReal(master.captured(5), masterStatement);
    const QStringRef unread = masterStatement.midRef(readEnd);
    const bool restUnread = unread.count(QLatin1Char('"')) != unread.size();
    const auto readPart = [&] { return u8(masterStatement.left(readEnd)); };
    if (pastQuote && restUnread)
        logWarning("Master node read past a stray '\"' up to '{}', the rest keeps its defaults: {}", readPart(),
                   u8(masterStatement));
    else if (pastQuote)
        logWarning("Master node read past a stray '\"': {}", u8(masterStatement));
    else if (restUnread)
        logWarning("Master node read up to '{}', the rest keeps its defaults: {}", readPart(), u8(masterStatement));

    ldfData.slaves.clear();
    static const QRegularExpression nameSeparator(QStringLiteral("[, ]+"));
    if (!slaves.hasMatch()) {
        logWarning("No slave nodes defined");
    } else {
        warnEmptyListItem(slaves.captured(1), false, "the slave list", slavesStatement);
        // Two names a "," was lost between are both read, and named: the
        // frames and attributes of both need them.
        for (const QString& item : LdfText::listItems(slaves.captured(1)))
            if (item.contains(QLatin1Char(' ')))
                logWarning("Slaves '{}' read as {}, a ',' missing: {}", u8(item),
                           item.split(QLatin1Char(' ')).size(), u8(slavesStatement));
        for (const QString& name : slaves.captured(1).split(nameSeparator, Qt::SkipEmptyParts)) {
            if (isNumber(name)) {
                logWarning("Slave '{}' skipped: no node's name: {}", u8(name), u8(slavesStatement));
                continue;
            }
            LdfNode slave;
            slave.name = name;
            slave.role = LdfNode::Slave;
            slave.timeBaseMs = ldfData.master.timeBaseMs;
            slave.jitterMs = ldfData.master.jitterMs;
            ldfData.slaves.insert(name, slave);
        }
    }

    m_nodeNames = QStringList(ldfData.master.name) + ldfData.slaves.keys();

    // Not there at all: the slaves keep default attributes (validation
    // decides); there but unclosed: the same, after the error.
    const LdfStatement* attributes = findSection(text, QStringLiteral("Node_attributes"));
    if (!attributes)
        return true;
    // The section is split once: a search of the whole section for each
    // slave would make the load time grow with the square of the slaves.
    QHash<QString, LdfStatement> nodeBlocks; // the first block of each name
    for (const LdfStatement& s : statementsOf(text, *attributes, LdfBraces::EndStatement)) {
        if (!s.isBlock() || !isOneName(s.head)) {
            warnUnreadStatement(QStringLiteral("Node_attributes"), s);
        } else if (!ldfData.slaves.contains(s.head) && s.head != ldfData.master.name) {
            // Its node was lost from Nodes (a name deleted) or never there:
            // the block is read by no one.
            logWarning("Attributes of node '{}' on line {} skipped: Nodes lists no such node", u8(s.head),
                       text.lineOf(s.begin));
        } else if (!nodeBlocks.contains(s.head)) {
            nodeBlocks.insert(s.head, s);
        }
    }
    for (auto it = ldfData.slaves.begin(); it != ldfData.slaves.end(); ++it) {
        const auto block = nodeBlocks.constFind(it.key());
        if (block == nodeBlocks.constEnd()) {
            logDebug("Section '{}' not found in content", u8(it.key()));
            logError("No attributes section found for node {}", u8(it.key()));
        } else if (parseNodeAttributes(text, block.value(), it.value())) {
            continue;
        }
        logError("Failed to parse attributes for node {}", u8(it.key()));
        return false;
    }
    return true;
}

bool LdfParser::parseNodeAttributes(const LdfText& text, const LdfStatement& block, LdfNode& node) {
    node.attributes = LdfNodeAttributes();
    QVector<LdfStatement> strayQuoted;
    const QVector<LdfStatement> statements = statementsOf(text, block, LdfBraces::EndStatement, &strayQuoted);
    if (!parseNodeAttributeValues(statements, strayQuoted, node))
        return false;
    parseNodeTiming(statements, node);

    const LdfStatement* configurable = findBlock(statements, QStringLiteral("configurable_frames"));
    // A block the grammar does not know, among the attributes: one
    // statement, skipped and named.
    // A second configurable_frames is named as such: only the first is read.
    for (const LdfStatement& s : statements) {
        if (!s.isBlock() || &s == configurable)
            continue;
        if (s.head == QLatin1String("configurable_frames"))
            logWarning("Second 'configurable_frames' of node {} on line {} skipped", u8(node.name),
                       text.lineOf(s.begin));
        else
            warnUnknownSection(s.head);
    }
    if (configurable) {
        // LIN 2.0 gives each frame its message identifier, which is not kept.
        static const QRegularExpression entry(QStringLiteral("^(\\w+)(?: ?= ?(.+))?$"));
        warnEmptyStatements(text, *configurable, node.name);
        QVector<LdfStatement> strayQuoted;
        QVector<LdfStatement> frames = statementsOf(text, *configurable, LdfBraces::InsideStatement, &strayQuoted);
        // A stray quote in a frame's identifier ("F2 = \"0x11") costs that
        // identifier alone, named as a number that does not read: the frame
        // stays. One in its name costs the item.
        const auto inFileOrder = [](const LdfStatement& a, const LdfStatement& b) { return a.begin < b.begin; };
        for (const LdfStatement& s : strayQuoted) {
            const QRegularExpressionMatch match = entry.match(s.head);
            if (match.hasMatch() && match.capturedLength(2) > 0)
                frames.insert(std::upper_bound(frames.begin(), frames.end(), s, inFileOrder), s);
            else
                warnStrayQuote(s);
        }
        for (const LdfStatement& s : frames) {
            const QRegularExpressionMatch match = entry.match(s.head);
            if (!match.hasMatch()) {
                warnUnreadStatement(QStringLiteral("configurable_frames of node ") + node.name, s);
                continue;
            }
            if (match.capturedLength(2) > 0)
                readInteger(match.captured(2), s.head);
            node.attributes.configurableFrames << match.captured(1);
        }
    }

    m_wholeNodeBlock = text.readWhole(block) ? &statements : nullptr;
    const bool protocolRead = parseProtocolNodeAttributes(text.body(block).trimmed(), node);
    m_wholeNodeBlock = nullptr;
    if (!protocolRead) {
        logError("Failed to parse protocol specific config for node {}", u8(node.name));
        return false;
    }
    return true;
}

bool LdfParser::readsOwnAttribute(const LdfNode&, const QString&) const { return false; }

bool LdfParser::parseNodeAttributeValues(const QVector<LdfStatement>& statements,
                                         const QVector<LdfStatement>& strayQuoted, LdfNode& node) {
    LdfNodeAttributes& a = node.attributes;
    static const QRegularExpression protocol(QStringLiteral("^\"?([^;\" ]+)\"?$"));
    static const QRegularExpression word(QStringLiteral("^\\w+$"));
    // Every attribute, whether this reader or a dialect keeps it, has this form.
    static const QRegularExpression attribute(QStringLiteral("^\\w+ ?= ?\\S"));
    // The first statement of each kind that reads counts; a repeated one is
    // ignored. One that does not read costs that attribute alone, named.
    bool protocolFound = false, configuredFound = false, initialFound = false, productFound = false,
         responseFound = false;
    QString unreadProtocol;
    bool cutProtocol = false;
    // Named once the node's protocol is known: a dialect's own names itself.
    QVector<const LdfStatement*> unread;
    for (const LdfStatement& s : statements) {
        if (s.isBlock())
            continue;
        std::optional<QString> value;
        QRegularExpressionMatch match;
        if (!protocolFound && (value = attributeValue(s.head, QLatin1String("LIN_protocol")))) {
            // A text cut by a line break names no protocol whole ("2." of
            // "2.2"); the cut was named with the statement.
            if (s.ending == LdfStatement::End::BrokenText) {
                cutProtocol = true;
                continue;
            }
            if (!(match = protocol.match(*value)).hasMatch()) {
                unreadProtocol = s.head;
                continue;
            }
            protocolFound = true;
            a.linProtocol = match.captured(1);
            if (!isKnownLdfVersionName(a.linProtocol))
                logWarning("Unknown LIN protocol '{}' of node {}: {}", u8(a.linProtocol), u8(node.name), u8(s.head));
        } else if ((value = attributeValue(s.head, QLatin1String("configured_NAD"))) ||
                   (value = attributeValue(s.head, QLatin1String("initial_NAD")))) {
            const bool configured = s.head.startsWith(QLatin1String("configured_NAD"));
            bool& found = configured ? configuredFound : initialFound;
            if (found)
                continue;
            const std::optional<uint64_t> nad = parseLdfUnsigned(*value);
            if (value->isEmpty()) {
                warnUnreadAttribute(node, s.head, configured ? "no configured NAD kept" : "no initial NAD kept");
                continue;
            }
            if (!nad || *nad > uint64_t(INT32_MAX)) {
                if (configured)
                    logWarning("Invalid configured NAD value for node {}: {}", u8(node.name), u8(*value));
                else
                    logWarning("Invalid initial NAD value for node {}: {}", u8(node.name), u8(*value));
                continue;
            }
            found = true;
            if (configured) {
                a.configuredNad = int32_t(*nad);
                // Without an initial NAD of its own, the node starts with the
                // configured one, whichever of the two the block gives first.
                if (!initialFound)
                    a.initialNad = a.configuredNad;
            } else {
                a.initialNad = int32_t(*nad);
            }
        } else if (!productFound && (value = attributeValue(s.head, QLatin1String("product_id")))) {
            // The variant is optional in the LIN 2.x grammar; without it the
            // supplier and function identifiers are still kept.
            const QStringList numbers = LdfText::fields(*value);
            if (numbers.size() < 2 || numbers.size() > 3) {
                warnUnreadAttribute(node, s.head, "keeping product 0x0, 0x0, 0");
                continue;
            }
            std::optional<uint64_t> ids[3] = {0, 0, 0};
            bool read = true;
            for (int i = 0; read && i < numbers.size(); ++i)
                read = (ids[i] = readInteger(numbers[i], s.head, INT32_MAX)).has_value();
            if (!read) // named with its number
                continue;
            productFound = true;
            a.supplierId = int32_t(*ids[0]);
            a.functionId = int32_t(*ids[1]);
            a.variant = int32_t(*ids[2]);
        } else if (!responseFound && (value = attributeValue(s.head, QLatin1String("response_error")))) {
            if (!word.match(*value).hasMatch()) {
                warnUnreadAttribute(node, s.head, "no response error signal kept");
                continue;
            }
            responseFound = true;
            a.responseErrorSignal = *value;
        } else if (!attribute.match(s.head).hasMatch() || !isNodeValueKeyword(s.head)) {
            // (An attribute the grammar knows and no reader here keeps, as
            // wakeup_time, is passed by: one of a name it does not know is
            // skipped, and named.)
            unread.append(&s);
        }
    }
    // A protocol whose text lost a quote (`"2.1`, `2.1"`) does not read either:
    // without a protocol the node would be lost.
    for (const LdfStatement& s : strayQuoted) {
        if (!protocolFound && unreadProtocol.isEmpty() && attributeValue(s.head, QLatin1String("LIN_protocol")))
            unreadProtocol = s.head;
        else
            warnStrayQuote(s);
    }
    if (!protocolFound && unreadProtocol.isEmpty() && cutProtocol) {
        a.linProtocol = ldfProtocolName(ldfData.protocolVersion);
        m_protocolStandsIn.insert(node.name);
        protocolFound = true;
    }
    if (!protocolFound && !unreadProtocol.isEmpty()) {
        // The node is kept: the file's own protocol stands in for its own.
        a.linProtocol = ldfProtocolName(ldfData.protocolVersion);
        m_protocolStandsIn.insert(node.name);
        logWarning("Invalid LIN protocol of node {} skipped, using the file's \"{}\": {}", u8(node.name),
                   u8(a.linProtocol), u8(unreadProtocol));
        protocolFound = true;
    }
    // (Without a protocol the node is not read on, by a dialect either.)
    for (const LdfStatement* s : unread)
        if (!protocolFound || !readsOwnAttribute(node, s->head))
            warnUnreadStatement(QStringLiteral("node ") + node.name, *s);
    if (!protocolFound) {
        logError("LIN protocol version not found for node {}", u8(node.name));
        return false;
    }
    return true;
}

bool LdfParser::parseNodeTiming(const QVector<LdfStatement>& statements, LdfNode& node) {
    // A value is written (a blank one is the attribute reader's to name).
    static const QRegularExpression timing(QStringLiteral("^(P2_min|ST_min|N_As_timeout|N_Cr_timeout) ?= ?(\\S.*)$"));
    static const QRegularExpression milliseconds(QStringLiteral("^(\\S+?) ?ms$"));
    struct Timing {
        QLatin1String name;
        double LdfNodeAttributes::*value;
        bool found;
    };
    Timing timings[] = {{QLatin1String("P2_min"), &LdfNodeAttributes::p2MinMs, false},
                        {QLatin1String("ST_min"), &LdfNodeAttributes::stMinMs, false},
                        {QLatin1String("N_As_timeout"), &LdfNodeAttributes::nAsTimeoutMs, false},
                        {QLatin1String("N_Cr_timeout"), &LdfNodeAttributes::nCrTimeoutMs, false}};
    LdfNodeAttributes& a = node.attributes;
    for (const LdfStatement& s : statements) {
        // Only a timing's statement can match: the node's others are passed by unmatched.
        if (std::none_of(std::begin(timings), std::end(timings),
                         [&](const Timing& each) { return s.head.startsWith(each.name); }))
            continue;
        const QRegularExpressionMatch m = timing.match(s.head);
        if (!m.hasMatch())
            continue;
        Timing& t = *std::find_if(std::begin(timings), std::end(timings),
                                  [&](const Timing& each) { return m.capturedView(1) == each.name; });
        const QRegularExpressionMatch time = milliseconds.match(m.captured(2));
        if (!time.hasMatch()) {
            warnUnreadAttribute(node, s.head, "keeping " + QString::number(a.*t.value).toStdString() + " ms");
            continue;
        }
        // A number that does not read is named by the reader and keeps the value.
        if (const std::optional<double> value = readReal(time.captured(1), s.head)) {
            a.*t.value = *value;
            t.found = true;
        }
    }
    if (a.linProtocol.contains(QLatin1String("ISO17987"), Qt::CaseInsensitive) && !protocolStandsIn(node) &&
        !std::all_of(std::begin(timings), std::end(timings), [](const Timing& t) { return t.found; }))
        logWarning("ISO17987 node {} missing timing parameters: P2_min={}, ST_min={}, N_As={}, N_Cr={}",
                   u8(node.name), timings[0].found, timings[1].found, timings[2].found, timings[3].found);
    return true;
}

bool LdfParser::parseEncodingTypes(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Signal_encoding_types"));
    if (!section) {
        logInfo("No signal encoding types section found");
        return true;
    }
    static const QRegularExpression name(QStringLiteral("^\\w+$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::EndStatement)) {
        if (!s.isBlock() || !name.match(s.head).hasMatch()) {
            warnUnreadStatement(QStringLiteral("Signal_encoding_types"), s);
            continue;
        }
        LdfEncodingType encoding;
        encoding.name = s.head;
        // A type none of whose values reads is kept empty: each value was
        // named, and its signals keep their raw values.
        if (!parseEncodingValues(text, s, encoding))
            logDebug("Encoding {} keeps no value", u8(encoding.name));
        encodingMap.insert(encoding.name, encoding);
    }
    return true;
}

// True when the type is empty or at least one statement has the form of a
// value; a value whose numbers do not read is left out with a warning.
bool LdfParser::parseEncodingValues(const LdfText& text, const LdfStatement& type, LdfEncodingType& encoding) {
    const QVector<LdfStatement> statements = statementsOf(text, type, LdfBraces::InsideStatement);
    bool recognised = false;
    for (const LdfStatement& s : statements) {
        const QStringList fields = LdfText::fields(s.head);
        const QString& kind = fields.first();
        if (kind == QLatin1String("physical_value") && (fields.size() == 5 || fields.size() == 6)) {
            recognised = true;
            const std::optional<uint64_t> minRaw = readInteger(fields[1], s.head, UINT32_MAX);
            const std::optional<uint64_t> maxRaw = minRaw ? readInteger(fields[2], s.head, UINT32_MAX) : std::nullopt;
            const std::optional<double> factor = maxRaw ? readReal(fields[3], s.head) : std::nullopt;
            const std::optional<double> offset = factor ? readReal(fields[4], s.head) : std::nullopt;
            if (!offset)
                continue;
            LdfPhysicalRange range;
            range.minRaw = uint32_t(*minRaw);
            range.maxRaw = uint32_t(*maxRaw);
            range.factor = *factor;
            range.offset = *offset;
            range.unit = fields.size() == 6 ? LdfText::unquoted(fields[5]) : QString();
            // Ranges are kept by their maximum; say so when one is lost.
            const auto earlier = encoding.physicalRanges.constFind(range.maxRaw);
            if (earlier != encoding.physicalRanges.constEnd())
                logWarning("Encoding {}: physical range {}..{} replaces range {}..{} with the same maximum",
                           u8(encoding.name), range.minRaw, range.maxRaw, earlier->minRaw, earlier->maxRaw);
            encoding.physicalRanges.insert(range.maxRaw, range);
        } else if (kind == QLatin1String("logical_value") && (fields.size() == 2 || fields.size() == 3)) {
            // The text is optional in the grammar: a value without one is kept
            // with an empty text.
            recognised = true;
            const std::optional<uint64_t> value = readInteger(fields[1], s.head, UINT32_MAX);
            if (!value)
                continue;
            const QString valueText = fields.size() == 3 ? LdfText::unquoted(fields[2]) : QString();
            const auto earlier = encoding.logicalValues.constFind(uint32_t(*value));
            if (earlier != encoding.logicalValues.constEnd())
                logWarning("Encoding {}: logical value {} \"{}\" replaces \"{}\"", u8(encoding.name), *value,
                           u8(valueText), u8(earlier.value()));
            encoding.logicalValues.insert(uint32_t(*value), valueText);
        } else if (s.head == QLatin1String("bcd_value")) {
            encoding.bcd = true;
            recognised = true;
        } else if (s.head == QLatin1String("ascii_value")) {
            encoding.ascii = true;
            recognised = true;
        } else if (!s.loneQuote) {
            // One that held a quote standing alone was named with it.
            warnUnreadStatement(QStringLiteral("encoding ") + encoding.name, s);
        }
    }
    return recognised || statements.isEmpty();
}

bool LdfParser::parseSignals(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Signals"));
    if (!section) {
        logInfo("No signals section found");
        return true;
    }
    QVector<LdfStatement> strayQuoted;
    const QVector<LdfStatement> statements = statementsOf(text, *section, LdfBraces::InsideStatement, &strayQuoted);
    for (int i = 0; i < statements.size(); ++i) {
        const LdfStatement& s = statements[i];
        LdfSignal signal;
        if (!parseSignalStatement(s.head, signal, holdsNamedStray(text, s)))
            continue;
        const int next = i + 1 < statements.size() ? statements[i + 1].begin : section->bodyEnd;
        signal.comment = text.lineComment(s, next);
        signalMap.insert(signal.name, signal);
    }
    // A quote on a signal's initial value costs that value alone, named as a
    // number that does not read: the frames that carry the signal need it.
    for (const LdfStatement& s : strayQuoted) {
        LdfSignal signal;
        bool isArray = false;
        const QRegularExpressionMatch match = signalMatch(s.head, isArray);
        if (!match.hasMatch() || !quotesOnlyIn(s.head, match, 3)) {
            warnStrayQuote(s);
        } else if (parseSignalStatement(s.head, signal)) {
            signal.comment = text.lineComment(s, s.end);
            signalMap.insert(signal.name, signal);
        }
    }
    return true;
}

QRegularExpressionMatch LdfParser::signalMatch(const QString& statement, bool& isArray) {
    // Subscribers may be absent: a signal nobody reads is still valid. A
    // publisher of words ("M S", a "," lost before a subscriber) is matched
    // so that its reader names it, the rest of the signal kept, as is an
    // array whose "," before it was lost ("A: 16 {1, 2}, M").
    static const QRegularExpression arrayForm(QStringLiteral(
        "^(\\w+) ?: ?([^,{}]+?) ?,? ?\\{([^{}]*)\\} ?, ?(\\w+(?: \\w+)*)(?: ?, ?([\\w ,]*))?$"));
    static const QRegularExpression scalarForm(QStringLiteral(
        "^(\\w+) ?: ?([^,{}]+?) ?, ?([^,{}]+?) ?, ?(\\w+(?: \\w+)*)(?: ?, ?([\\w ,]*))?$"));
    QRegularExpressionMatch match = arrayForm.match(statement);
    isArray = match.hasMatch();
    return isArray ? match : scalarForm.match(statement);
}

bool LdfParser::parseSignalStatement(const QString& statement, LdfSignal& signal, bool damageNamed) {
    bool isArray = false;
    const QRegularExpressionMatch match = signalMatch(statement, isArray);
    // A node's name never begins with a digit: a number where the publisher
    // stands is no node.
    if (!match.hasMatch() || (isArray && match.capturedLength(4) > 0 && statement.at(match.capturedStart(4)).isDigit())) {
        logWarning("Invalid signal format: {}", u8(statement));
        return false;
    }
    const std::optional<uint64_t> size = readInteger(match.captured(2), statement);
    if (!size)
        return false;
    if (*size > 0xFFFF) {
        logWarning("Invalid signal format: {}", u8(statement));
        return false;
    }
    signal.name = match.captured(1);
    signal.size = static_cast<uint16_t>(*size);
    QString initial = isArray ? QLatin1Char('{') + match.captured(3) + QLatin1Char('}') : match.captured(3);
    // A node's name where the initial value stands: a "," lost between two
    // numbers before it ("1,0" read as the size 10) moved every field, so
    // none of them is known.
    if (!isArray && !isNumber(initial) &&
        std::find(m_nodeNames.cbegin(), m_nodeNames.cend(), initial) != m_nodeNames.cend()) {
        logWarning("Invalid signal format: {}", u8(statement));
        return false;
    }
    const bool commaLostBeforeArray =
        isArray && !statement.midRef(match.capturedEnd(2), match.capturedStart(3) - match.capturedEnd(2))
                        .contains(QLatin1Char(','));
    signal.publisher = match.captured(4);
    QString subscribers = match.captured(5);
    bool subscribersOpened = match.capturedStart(5) >= 0;
    if (!isArray && isNumber(signal.publisher)) {
        // Numbers after the initial value are items of an array whose
        // braces were lost ("{1, 2, 3" before ", M, S"): read as that array,
        // so the publisher and subscribers after them stand. Named, unless a
        // stray brace of it was named already. (A signal holds no text: a
        // quote in it is a stray.)
        QStringList items = statement.mid(match.capturedStart(3)).split(QLatin1Char(','));
        for (QString& item : items)
            item = item.trimmed();
        int values = 1;
        while (values < items.size() && isNumber(items[values]))
            ++values;
        if (values == items.size()) {
            logWarning("Invalid signal format: {}", u8(statement));
            return false;
        }
        initial = QLatin1Char('{') + items.mid(0, values).join(QStringLiteral(", ")) + QLatin1Char('}');
        if (!damageNamed)
            logWarning("Initial value of signal {} read as the array {}, its braces missing: {}", u8(signal.name),
                       u8(initial), u8(statement));
        signal.publisher = items[values];
        subscribersOpened = values + 1 < items.size();
        subscribers = items.mid(values + 1).join(QStringLiteral(", "));
    }
    signal.initValueText = initialValue(initial, statement);
    if (commaLostBeforeArray && !damageNamed)
        logWarning("Initial value of signal {} read as the array {}, the ',' before it missing: {}", u8(signal.name),
                   u8(signal.initValueText), u8(statement));
    // A name Nodes does not list: a "," lost between two ("M S" read as "MS"
    // has none), or a name misspelt.
    // (Most files name a few nodes: a walk over them costs less than a lookup,
    // and names of another length are passed by at once.)
    auto isNode = [&](const QString& name) {
        return std::find(m_nodeNames.cbegin(), m_nodeNames.cend(), name) != m_nodeNames.cend();
    };
    if (holdsBlank(signal.publisher)) {
        // A "," lost between the publisher and a subscriber ("M S"): no
        // node's name, so none is kept; the subscribers after it stand.
        logWarning("Publisher '{}' of signal {} skipped: no node's name: {}", u8(signal.publisher), u8(signal.name),
                   u8(statement));
        signal.publisher.clear();
    } else if (!isNode(signal.publisher)) {
        logWarning("Publisher '{}' of signal {} is no node of Nodes: {}", u8(signal.publisher), u8(signal.name),
                   u8(statement));
    }
    warnEmptyListItem(subscribers, subscribersOpened, "the subscribers", statement);
    // Kept as listed, but for those that name no node; most lists lose none,
    // so the list is taken whole and only a lost item is taken out.
    signal.subscribers = LdfText::listItems(subscribers);
    for (int k = 0; k < signal.subscribers.size();) {
        const QString& subscriber = signal.subscribers.at(k);
        // A "," lost between two names ("S S2"), or a number, names no node.
        if (holdsBlank(subscriber) || isNumber(subscriber)) {
            logWarning("Subscriber '{}' of signal {} skipped: no node's name: {}", u8(subscriber), u8(signal.name),
                       u8(statement));
            signal.subscribers.removeAt(k);
            continue;
        }
        if (!isNode(subscriber))
            logWarning("Subscriber '{}' of signal {} is no node of Nodes: {}", u8(subscriber), u8(signal.name),
                       u8(statement));
        ++k;
    }
    return true;
}

bool LdfParser::parseDiagnosticSignals(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Diagnostic_signals"));
    if (!section) {
        logInfo("No diagnostic signals section found");
        return true;
    }
    static const QRegularExpression pattern(
        QStringLiteral("^(\\w+) ?: ?([^,{}]+?) ?, ?(\\{[^{}]*\\}|[^,{} ]+)"));
    QVector<LdfStatement> strayQuoted;
    QVector<LdfStatement> statements = statementsOf(text, *section, LdfBraces::InsideStatement, &strayQuoted);
    // A quote on an initial value costs that value alone, as in Signals.
    for (const LdfStatement& s : strayQuoted) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (match.hasMatch() && quotesOnlyIn(s.head, match, 3))
            statements.append(s);
        else
            warnStrayQuote(s);
    }
    for (const LdfStatement& s : statements) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (!match.hasMatch()) {
            warnUnreadStatement(QStringLiteral("Diagnostic_signals"), s);
            continue;
        }
        LdfSignal signal;
        signal.name = match.captured(1);
        const std::optional<uint64_t> size = readInteger(match.captured(2), s.head);
        if (!size)
            continue;
        if (*size > 64) {
            logError("Invalid diagnostic signal: {}", u8(signal.name));
            return false;
        }
        signal.size = static_cast<uint16_t>(*size);
        signal.initValueText = initialValue(match.captured(3), s.head);
        signalMap.insert(signal.name, signal);
    }
    return true;
}

bool LdfParser::parseSignalRepresentation(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Signal_representation"));
    if (!section) {
        logInfo("No signal representation section found");
        return true;
    }
    static const QRegularExpression pattern(QStringLiteral("^(\\w+) ?: ?([\\w ,]+)$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::InsideStatement)) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (!match.hasMatch()) {
            logWarning("Invalid signal representation format: {}", u8(s.head));
            continue;
        }
        const QString encodingName = match.captured(1);
        warnEmptyListItem(match.captured(2), true, "the signals of a representation", s.head);
        const auto encoding = encodingMap.constFind(encodingName);
        if (encoding == encodingMap.constEnd()) {
            logWarning("Encoding {} not found, skipping representation", u8(encodingName));
            continue;
        }
        for (const QString& signalName : LdfText::listItems(match.captured(2))) {
            // A "," lost between two names ("A B") names no signal.
            if (holdsBlank(signalName)) {
                logWarning("Signal '{}' of encoding {} skipped: no signal's name: {}", u8(signalName),
                           u8(encodingName), u8(s.head));
                continue;
            }
            auto signal = signalMap.find(signalName);
            if (signal == signalMap.end()) {
                logWarning("Signal {} not found for encoding {}", u8(signalName), u8(encodingName));
                continue;
            }
            signal->encoding = encoding.value();
        }
    }
    return true;
}

} // namespace Common
