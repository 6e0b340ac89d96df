// Signal lines (SG_) of one message body.

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcText.h"
#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const QRegularExpression& definitionPattern() {
    // The unit may hold \" escapes; an unterminated quoted unit falls back to
    // the bare-word alternative.
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral(
        "^\\s*(\\d+\\|\\d+@[01][+-])\\s*\\(([^\\)]*)\\)\\s*\\[([^\\]]*)\\]\\s*(\"(?:[^\"\\\\]|\\\\.)*\"|[^\\s]*)\\s*(.*)$"));
    return pattern;
}

// Blanks and tabs around "|", "@" and the sign of a layout ("8 | 8@1+",
// "16|8 @ 1+", "24|8@1 +"): real writers put them around every token. Only
// those are taken out, so "1 2|8@1+" stays unreadable instead of becoming 12.
const QRegularExpression& layoutBlanksPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("[ \\t]*([|@+-])[ \\t]*"));
    return pattern;
}

// Raw range of an integer field; sizes beyond 64 (only "ExtendedVersion"
// signals) are treated as 64 bits, size 0 as a field that only holds 0.
void rawRange(const DbcSignal& signal, double& lowest, double& highest) {
    const int bits = std::min<int>(signal.size, 64);
    if (bits == 0) {
        lowest = highest = 0;
        return;
    }
    if (signal.isSigned) {
        lowest = -std::ldexp(1.0, bits - 1);
        highest = std::ldexp(1.0, bits - 1) - 1;
    } else {
        lowest = 0;
        highest = bits == 64 ? 18446744073709551615.0 : std::ldexp(1.0, bits) - 1;
    }
}

// Splits at `separator` with empty parts dropped; true when exactly two
// parts remain (the only case the signal grammar uses).
bool splitPair(const QStringRef& text, QChar separator, QStringRef (&parts)[2]) {
    int count = 0;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text.at(i) != separator)
            continue;
        if (i > start) {
            if (count == 2)
                return false;
            parts[count++] = text.mid(start, i - start);
        }
        start = i + 1;
    }
    return count == 2;
}

bool beyondIntegerRange(const DbcSignal& signal, double low, double high) {
    double lowest = 0, highest = 0;
    rawRange(signal, lowest, highest);
    const double slack = 1e-6;
    return low < lowest - slack * std::fabs(lowest) - 1 || high > highest + slack * std::fabs(highest) + 1;
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// The frame bits a signal covers, numbered as getSignalActualSetBits numbers
// them, built without a node allocation per bit (this runs for every signal
// of a load).
std::bitset<512> frameBits(const DbcSignal& signal) {
    std::bitset<512> bits;
    if (!signal.bigEndian) {
        const int end = std::min(int(signal.startBit) + int(signal.size), 512);
        for (int bit = signal.startBit; bit < end; ++bit)
            bits.set(size_t(bit));
        return bits;
    }
    const int msb = (signal.startBit / 8) * 8 + (7 - signal.startBit % 8);
    const int end = std::min(msb + int(signal.size), 512);
    for (int position = msb; position < end; ++position)
        bits.set(size_t((position / 8) * 8 + (7 - position % 8)));
    return bits;
}

} // namespace

QString DbcParser::joinBitPositions(const std::set<uint16_t>& positions) {
    QStringList parts;
    for (uint16_t position : positions)
        parts.append(QString::number(position));
    return parts.join(QLatin1Char(' '));
}

namespace {

bool isDecimal(const QStringRef& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "M", a bare "m", "m<digits>" or "m<digits>M".
bool isMultiplexingWord(const QStringRef& word) {
    if (word == QLatin1String("M") || word == QLatin1String("m"))
        return true;
    if (!word.startsWith(QLatin1Char('m')))
        return false;
    const int digitsEnd = word.size() > 2 && word.endsWith(QLatin1Char('M')) ? word.size() - 1 : word.size();
    return isDecimal(word.mid(1, digitsEnd - 1));
}

} // namespace

bool DbcParser::parseSignals(const QString& body, DbcMessage& message) {
    // Within a load the body's SG_ statements come from the load's scan (the
    // body holds what follows the header in its own statement); a body given
    // directly is scanned itself, apart from the scan of the text
    // parseMessages may be reading.
    const bool fromLoad = m_body && &body == m_body;
    if (body.trimmed().isEmpty() && !(fromLoad && m_bodyLast > m_bodyFirst))
        return true;
    const bool checkOverlap = message.name != QLatin1String("VECTOR__INDEPENDENT_SIG_MSG");
    FrameCover cover;
    for (size_t i = 0; i < message.signalList.size(); ++i)
        cover.add(frameBits(message.signalList[i]), message.signalList[i].isMultiplexed);
    m_steps += qint64(message.signalList.size());
    // A signal line refused is named by its own warning; only a body with
    // no signal line at all is named as a whole.
    bool anyAccepted = false, anySignalLine = false;
    std::unique_ptr<DbcStatementScanner> bodyScan;
    const DbcStatementScanner* const readingScan = m_readingScan;
    const QString* const readingContent = m_readingContent;
    if (!fromLoad) {
        bodyScan = std::make_unique<DbcStatementScanner>(body);
        m_readingScan = bodyScan.get();
        m_readingContent = &body;
    }
    const std::vector<Statement>& statements = m_readingScan->statements();
    const size_t first = fromLoad ? m_bodyFirst : 0;
    const size_t last = fromLoad ? m_bodyLast : statements.size();
    for (size_t index = first; index < last; ++index) {
        const Statement& statement = statements[index];
        if (statement.kind != Kind::Signal)
            continue;
        const int position = fromLoad ? statement.start : (m_bodyOffset < 0 ? -1 : m_bodyOffset + statement.start);
        warnFinalBackslash(statement);
        anySignalLine = true;
        anyAccepted = readSignal(statement, position, message, checkOverlap, cover) || anyAccepted;
    }
    m_readingScan = readingScan;
    m_readingContent = readingContent;

    if (anyAccepted || anySignalLine)
        return true;
    QString shownBody = body;
    if (fromLoad && m_bodyLast > m_bodyFirst) {
        const int from = statements[m_bodyFirst].start;
        shownBody += (shownBody.isEmpty() ? QString() : QStringLiteral("\n"))
            + m_scanSource->midRef(from, statements[m_bodyLast - 1].end - from);
    }
    warn(m_bodyOffset, message.name,
         QStringLiteral("Parse signals exception for message(%1, %2): %3").arg(message.name).arg(message.id).arg(shownBody));
    return true;
}

bool DbcParser::readSignal(const Statement& statement, int position, DbcMessage& message, bool checkOverlap,
                           FrameCover& cover) {
    DbcSignal signal;
    bool bareSwitchWord = false, derivedRange = false;
    if (!readSignalStatement(statement, position, signal, &bareSwitchWord, &derivedRange))
        return false;
    m_position = position;
    if (!validateSignal(signal))
        return false;
    const FrameBits bits = frameBits(signal);
    if (checkOverlap)
        reportOverlap(message, signal, bits, cover);
    cover.add(bits, signal.isMultiplexed);
    if (bareSwitchWord)
        m_bareSwitchWords.push_back(BareSwitchWord{message.id, message.name, signal.name, position});
    if (derivedRange)
        m_derivedRanges.insert(qMakePair(message.id, signal.name));
    message.signalList.push_back(std::move(signal));
    return true;
}

void DbcParser::attachStraySignals(const std::vector<Statement>& statements, size_t from, size_t to,
                                   DbcMessage& message) {
    const bool checkOverlap = message.name != QLatin1String("VECTOR__INDEPENDENT_SIG_MSG");
    FrameCover cover;
    bool bitsKnown = false;
    // The signal lines right after a header that does not read are its own,
    // skipped with it.
    const bool inLoad = m_readingScan == m_scan.get();
    bool headerStrayRun = false;
    for (size_t index = from; index < to; ++index) {
        const Statement& statement = statements[index];
        headerStrayRun = statement.kind == Kind::Signal
            && (headerStrayRun || (inLoad && afterHeaderStray(statements, index)));
        const QStringRef words = wordsOf(statement);
        if (statement.kind != Kind::Signal || headerStrayRun || words.size() <= 3 || words.at(3) != QLatin1Char(' '))
            continue;
        if (!bitsKnown) {
            for (size_t i = 0; i < message.signalList.size(); ++i)
                cover.add(frameBits(message.signalList[i]), message.signalList[i].isMultiplexed);
            m_steps += qint64(message.signalList.size());
            bitsKnown = true;
        }
        // One that does not read is named by its refusal alone.
        warnFinalBackslash(statement);
        if (readSignal(statement, statement.start, message, checkOverlap, cover))
            warn(statement.start, message.name,
                 QStringLiteral("Signal line stands after another statement; attached to message %1 (%2), the last "
                                "message before it: %3")
                     .arg(message.name)
                     .arg(message.id)
                     .arg(shown(statement)));
    }
}

bool DbcParser::readSignalStatement(const Statement& signalStatement, int position, DbcSignal& signal,
                                    bool* bareSwitchWord, bool* derivedRange) {
    const QStringRef statement = wordsOf(signalStatement);
    const QStringRef rest = statement.mid(3).trimmed();
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        warn(position, QString(), QStringLiteral("No colon found in signal line, skip: %1").arg(shown(signalStatement)));
        return false;
    }
    const QVector<QStringRef> nameWords = DbcText::splitWords(rest.left(colon).trimmed());
    if (nameWords.isEmpty()) {
        warn(position, QString(), QStringLiteral("No signal name found, skip: %1").arg(shown(signalStatement)));
        return false;
    }
    // The multiplexing word ("M", "m", "m<n>", "m<n>M") stands last; the
    // name is everything before it, as written (a name of several words or
    // in quotes is kept, and named in a warning below). Any other last word,
    // such as "mode" in "Signal mode", is part of the name.
    int nameWordCount = nameWords.size();
    QStringRef mux;
    if (nameWordCount > 1 && isMultiplexingWord(nameWords.last())) {
        mux = nameWords.last();
        --nameWordCount;
    }
    const int nameStart = nameWords.first().position();
    const int nameEnd = nameWords.at(nameWordCount - 1).position() + nameWords.at(nameWordCount - 1).size();
    const QStringRef nameText(statement.string(), nameStart, nameEnd - nameStart);
    const bool quotedName = nameText.size() >= 2 && nameText.startsWith(QLatin1Char('"'))
        && nameText.endsWith(QLatin1Char('"'));
    // A quote in a name is no text's: a name in quotes is read without them.
    signal.name = quotedName ? nameText.mid(1, nameText.size() - 2).toString() : nameText.toString();
    // A stray quote makes the line malformed: kept under a name that no
    // other statement uses, the signal would change what they say of its
    // message.
    if (signal.name.contains(QLatin1Char('"'))) {
        warn(position, QString(),
             QStringLiteral("Signal name holding a stray quote, skip: %1").arg(shown(signalStatement)));
        return false;
    }
    if (!mux.isNull()) {
        // "M" a switch, "m<n>" selected by switch value n, "m<n>M" both (a
        // switch that is itself selected); a bare "m" is settled once the
        // SG_MUL_VAL_ statements are read (settleMultiplexing).
        if (mux == QLatin1String("M")) {
            signal.isMultiplexor = true;
        } else if (mux == QLatin1String("m")) {
            if (bareSwitchWord)
                *bareSwitchWord = true;
        } else {
            const bool alsoSwitch = mux.size() > 1 && mux.endsWith(QLatin1Char('M'));
            const QStringRef digits = mux.mid(1, mux.size() - (alsoSwitch ? 2 : 1));
            bool ok = false;
            const int value = digits.toInt(&ok);
            if (!ok) {
                warn(position, signal.name,
                     QStringLiteral("Signal %1 has a switch value beyond 31 bits in its multiplexing word %2, signal "
                                    "skipped")
                         .arg(signal.name, mux.toString()));
                return false;
            }
            signal.isMultiplexed = true;
            signal.muxValue = value;
            signal.isMultiplexor = alsoSwitch;
        }
    }
    const QStringRef definition = rest.mid(colon + 1).trimmed();
    QRegularExpressionMatch match =
        definitionPattern().match(definition, 0, QRegularExpression::NormalMatch, DbcText::kMatchOptions);
    if (!match.hasMatch()) {
        // Blanks inside the layout: read again without them (most files have
        // none, so the common path keeps one match).
        const int paren = definition.indexOf(QLatin1Char('('));
        if (paren > 0) {
            QString compacted = definition.left(paren).toString();
            compacted.replace(layoutBlanksPattern(), QStringLiteral("\\1"));
            compacted += QLatin1Char(' ');
            compacted += definition.mid(paren);
            match = definitionPattern().match(compacted, 0, QRegularExpression::NormalMatch, DbcText::kMatchOptions);
        }
    }
    if (!match.hasMatch()) {
        warn(position, signal.name, QStringLiteral("Signal format not match, skip: %1").arg(shown(signalStatement)));
        return false;
    }
    // Named only for a signal kept: a line skipped is named by that alone.
    const QString remark = DbcText::nameRemark(signal.name);
    if (!remark.isEmpty())
        warn(position, signal.name, QStringLiteral("Signal name \"%1\" %2").arg(signal.name, remark));
    // Group 1 already has the shape start|size@order sign. A number too large
    // for 16 bits stays too large (70000 must not pass as 4464): the checks
    // of validateSignal then refuse it.
    const auto field16 = [](const QStringRef& digits) {
        bool ok = false;
        const uint value = digits.toUInt(&ok);
        return uint16_t(!ok || value > 0xFFFF ? 0xFFFF : value);
    };
    const QStringRef layout = match.capturedRef(1);
    const int bar = layout.indexOf(QLatin1Char('|'));
    const int at = layout.indexOf(QLatin1Char('@'));
    signal.startBit = field16(layout.left(bar));
    signal.size = field16(layout.mid(bar + 1, at - bar - 1));
    signal.bigEndian = layout.at(at + 1) == QLatin1Char('0');
    signal.isSigned = layout.at(at + 2) == QLatin1Char('-');

    // A scaling that does not read is (1,0) whole: the raw value shown as
    // it is, rather than a factor of 0 that shows every value as the offset.
    QStringRef scaling[2];
    signal.factor = 1;
    signal.offset = 0;
    if (splitPair(match.capturedRef(2), QLatin1Char(','), scaling)) {
        bool factorRead = false, offsetRead = false;
        const double factor = scaling[0].toDouble(&factorRead);
        const double offset = scaling[1].toDouble(&offsetRead);
        if (factorRead && offsetRead) {
            signal.factor = factor;
            signal.offset = offset;
        } else {
            QStringList unread;
            if (!factorRead)
                unread.append(QStringLiteral("factor %1").arg(scaling[0].toString()));
            if (!offsetRead)
                unread.append(QStringLiteral("offset %1").arg(scaling[1].toString()));
            warn(position, signal.name,
                 QStringLiteral("Signal %1 has the %2, which is no number; its scaling read as (1,0): %3")
                     .arg(signal.name, unread.join(QStringLiteral(" and the ")), lineTextAt(signalStatement.start)));
        }
    } else {
        warn(position, signal.name,
             QStringLiteral("Signal %1 has a scaling that is not a factor and an offset, read as (1,0): %2")
                 .arg(signal.name, lineTextAt(signalStatement.start)));
    }

    // The range is kept as the ordered interval of its two ends, so that
    // "between minimum and maximum" holds for a range written high to low
    // and for one derived through a negative factor.
    QStringRef range[2];
    bool lowRead = false, highRead = false;
    const bool twoBounds = splitPair(match.capturedRef(3), QLatin1Char('|'), range);
    const double low = twoBounds ? range[0].toDouble(&lowRead) : 0;
    const double high = twoBounds ? range[1].toDouble(&highRead) : 0;
    // A range that does not read as two numbers is named; the signal keeps
    // the range of its raw field, as for a range written [0|0].
    const bool rangeRead = lowRead && highRead;
    if (!rangeRead)
        warn(position, signal.name,
             QStringLiteral("Signal %1 has the range [%2], which is not two numbers; read as its raw field's range: %3")
                 .arg(signal.name, match.capturedRef(3).toString(), shown(signalStatement)));
    if (rangeRead && (low != 0 || high != 0)) {
        signal.minimum = std::min(low, high);
        signal.maximum = std::max(low, high);
        if (low > high)
            warn(position, signal.name,
                 QStringLiteral("Signal %1 has the inverted range [%2|%3], kept as [%3|%2]")
                     .arg(signal.name, range[0].toString(), range[1].toString()));
    } else {
        double rawLowest = 0, rawHighest = 0;
        rawRange(signal, rawLowest, rawHighest);
        const double a = rawLowest * signal.factor + signal.offset;
        const double b = rawHighest * signal.factor + signal.offset;
        signal.minimum = std::min(a, b);
        signal.maximum = std::max(a, b);
        if (derivedRange)
            *derivedRange = true;
    }
    // Floating-point hint. A written exponent alone is not enough: a raw
    // 64-bit field is often written [0|1.84467E+019], its integer range.
    // Only a range beyond what the integer field can hold marks a float.
    if (signal.factor == 1 && signal.offset == 0 && rangeRead
        && (range[0].contains(QLatin1Char('e'), Qt::CaseInsensitive)
            || range[1].contains(QLatin1Char('e'), Qt::CaseInsensitive))
        && beyondIntegerRange(signal, std::min(low, high), std::max(low, high))) {
        if (signal.size == 32)
            signal.valueType = 1;
        else if (signal.size == 64)
            signal.valueType = 2;
    }

    // A unit is a text. A word in its place is the first receiver of a line
    // that left its unit out where it names a node, or is a name with nothing
    // after it; any other word is the unit written without its quotes.
    const QStringRef unit = match.capturedRef(4);
    QStringRef afterUnit = match.capturedRef(5);
    const bool quotedUnit = unit.startsWith(QLatin1Char('"'));
    // A word glued to the range, then a text ("[0|0]L\"\""): the scan took
    // the word for part of the range and read the text in the unit's place.
    // Both are the unit written without its quotes; the text is no receiver.
    // A quoted word written among the receivers is no text of the statement.
    const DbcStatementScanner::Text* textAfterWord = nullptr;
    if (!quotedUnit && !unit.isEmpty() && afterUnit.startsWith(QLatin1Char('"')) && m_readingContent) {
        textAfterWord = m_readingScan->textOf(DbcText::splitWords(afterUnit).value(0));
        const size_t index = textAfterWord ? size_t(textAfterWord - m_readingScan->texts().data()) : 0;
        if (index < size_t(signalStatement.firstText)
            || index >= size_t(signalStatement.firstText + signalStatement.textCount))
            textAfterWord = nullptr;
    }
    bool unitLeftOut = unit.isEmpty();
    if (!quotedUnit && !unitLeftOut && !textAfterWord) {
        const QString first = DbcText::splitWords(unit, true).value(0).toString();
        unitLeftOut = hasNode(first) || first == QLatin1String("Vector__XXX")
            || (afterUnit.isEmpty() && DbcText::isIdentifier(first));
    }
    // A unit that lost its opening quote ends at the quote the scan found
    // closing it: the receivers follow it.
    const int unitClose = !quotedUnit && !unitLeftOut && !textAfterWord && signalStatement.unitUpToQuote >= 0
        ? unit.position() + signalStatement.unitUpToQuote
        : -1;
    if (quotedUnit) {
        signal.unit = textValue(unit);
    } else if (unitClose >= 0) {
        signal.unit = QStringRef(unit.string(), unit.position(), unitClose - unit.position()).toString();
        afterUnit = QStringRef(unit.string(), unitClose + 1, afterUnit.position() + afterUnit.size() - unitClose - 1);
        warn(position, signal.name,
             QStringLiteral("Signal %1 has the unit \"%2\" without its opening quote; read as its unit: %3")
                 .arg(signal.name, signal.unit, lineTextAt(signalStatement.start)));
    } else if (unitLeftOut) {
        warn(position, signal.name,
             QStringLiteral("Signal %1 has no unit text after its range; read with an empty unit, its receivers "
                            "kept: %2")
                 .arg(signal.name, lineTextAt(signalStatement.start)));
    } else {
        signal.unit = unit.toString();
        if (textAfterWord) {
            const int open = textAfterWord->open;
            if (open > 0 && m_readingContent->at(open - 1).isSpace())
                signal.unit += QLatin1Char(' ');
            signal.unit += m_readingContent->midRef(open, textAfterWord->close + 1 - open);
            afterUnit = afterUnit.mid(afterUnit.indexOf(QLatin1Char('"'), 1) + 1);
        }
        warn(position, signal.name,
             QStringLiteral("Signal %1 has the unit %2 without its quotes; read as its unit: %3")
                 .arg(signal.name, signal.unit, lineTextAt(signalStatement.start)));
    }

    // A unit that no reading makes whole keeps what it reads, and the
    // receivers after it keep their names without the quote that stood there;
    // a word after it that is no name at all ("m/s\"" of a unit whose opening
    // quote was doubled) is the rest of the unit, named with it, not a receiver,
    // and so is one that held a quote and names no node the file has ("u\""):
    // no node is made up out of a unit's text.
    for (const QStringRef& receivers : {unitLeftOut ? unit : QStringRef(), afterUnit}) {
        if (receivers.isEmpty())
            continue;
        for (const QStringRef& receiver : DbcText::splitWords(receivers, true)) {
            QString name = receiver.toString();
            if (signalStatement.unitCut) {
                const bool heldQuote = name.contains(QLatin1Char('"'));
                name.remove(QLatin1Char('"'));
                if (!DbcText::isTokenName(name)
                    || (heldQuote && name != QLatin1String("Vector__XXX") && !hasNode(name)))
                    continue;
            }
            if (!name.isEmpty())
                signal.receivers.append(name);
        }
    }
    if (signalStatement.unitCut)
        warn(position, signal.name,
             QStringLiteral("Signal %1: its unit is not read whole; kept as far as it reads (\"%2\"), with the "
                            "receivers after it: %3")
                 .arg(signal.name, signal.unit, shown(signalStatement)));
    return true;
}

bool DbcParser::validateSignal(const DbcSignal& signal) {
    if (!signal.name.startsWith(QLatin1String("ExtendedVersion")) && (signal.size == 0 || signal.size > 64)) {
        warn(m_position, signal.name,
             QStringLiteral("Invalid signal size %1 for signal %2, signal skipped").arg(signal.size).arg(signal.name),
             true);
        return false;
    }
    if (signal.startBit >= 512) {
        warn(m_position, signal.name,
             QStringLiteral("Invalid start bit %1 for signal %2, signal skipped").arg(signal.startBit).arg(signal.name),
             true);
        return false;
    }
    if (signal.factor == 0 && signal.offset == 0)
        logWarning("Both factor and offset are zero for signal {}:({},{})", str(signal.name), signal.factor,
                   signal.offset);
    if (signal.minimum > signal.maximum) { // only a signal built elsewhere: the reader orders its ranges
        warn(m_position, signal.name,
             QStringLiteral("Invalid value range [%1, %2] for signal %3, signal skipped")
                 .arg(signal.minimum)
                 .arg(signal.maximum)
                 .arg(signal.name),
             true);
        return false;
    }
    // A receiver that is no node (a name refused as one) is named once for
    // its signal, however often the line lists it.
    QSet<QString> named;
    for (const QString& receiver : signal.receivers) {
        if (receiver == QLatin1String("Vector__XXX") || hasNode(receiver) || named.contains(receiver))
            continue;
        named.insert(receiver);
        const QString remark = DbcText::nameRemark(receiver);
        if (!remark.isEmpty())
            warn(m_position, signal.name,
                 QStringLiteral("Signal %1 names the receiver \"%2\", which %3").arg(signal.name, receiver, remark));
        DbcNode node;
        node.name = receiver;
        if (validateNode(receiver, m_database.nodes)) {
            appendNode(std::move(node));
            logDebug("Added new receiver node {} for signal {}", str(receiver), str(signal.name));
        }
    }
    return true;
}

void DbcParser::FrameCover::add(const FrameBits& bits, bool switched) {
    if (!m_firstAny.empty())
        index(bits, switched, int(m_signals.size()));
    m_signals.emplace_back(bits, switched);
    m_any |= bits;
    if (!switched)
        m_unswitched |= bits;
}

void DbcParser::FrameCover::index(const FrameBits& bits, bool switched, int signal) {
    for (size_t bit = bits._Find_first(); bit < bits.size(); bit = bits._Find_next(bit)) {
        if (m_firstAny[bit] < 0)
            m_firstAny[bit] = signal;
        if (!switched && m_firstUnswitched[bit] < 0)
            m_firstUnswitched[bit] = signal;
    }
}

int DbcParser::FrameCover::firstMeeting(const FrameBits& bits, bool switched) {
    // Two switched signals never share a frame: only the unswitched ones count for one.
    const FrameBits shared = bits & (switched ? m_unswitched : m_any);
    if (shared.none())
        return -1;
    if (m_firstAny.empty()) { // the first overlap of the message: most have none
        m_firstAny.assign(512, -1);
        m_firstUnswitched.assign(512, -1);
        for (size_t i = 0; i < m_signals.size(); ++i)
            index(m_signals[i].first, m_signals[i].second, int(i));
    }
    const std::vector<int>& first = switched ? m_firstUnswitched : m_firstAny;
    int found = -1;
    for (size_t bit = shared._Find_first(); bit < shared.size(); bit = shared._Find_next(bit))
        if (first[bit] >= 0 && (found < 0 || first[bit] < found))
            found = first[bit];
    return found;
}

bool DbcParser::checkSignalOverlap(const DbcMessage& message, const DbcSignal& signal) {
    FrameCover cover;
    for (size_t i = 0; i < message.signalList.size(); ++i)
        cover.add(frameBits(message.signalList[i]), message.signalList[i].isMultiplexed);
    m_steps += qint64(message.signalList.size());
    return reportOverlap(message, signal, frameBits(signal), cover);
}

bool DbcParser::reportOverlap(const DbcMessage& message, const DbcSignal& signal, const FrameBits& bits,
                              FrameCover& cover) {
    const int first = cover.firstMeeting(bits, signal.isMultiplexed);
    if (first >= 0 && size_t(first) < message.signalList.size()) {
        const DbcSignal& other = message.signalList[size_t(first)];
        if (shouldLogLevel(LogWarning)) {
            const auto describe = [](const DbcSignal& s) {
                return joinBitPositions(Utils::getSignalActualSetBits(s.startBit, s.size, s.bigEndian)).toStdString();
            };
            logWarning("Overlap signal in message {} ({}):\n"
                       "[{}, start bit:{}, size:{}, multiplexor:{}, multiplexed:{}, muxVal:{}] {}: {}\n"
                       "[{}, start bit:{}, size:{}, multiplexor:{}, multiplexed:{}, muxVal:{}] {}: {}",
                       str(message.name), message.id, signal.bigEndian ? "BigEndian" : "LittleEndian",
                       signal.startBit, signal.size, boolText(signal.isMultiplexor), boolText(signal.isMultiplexed),
                       signal.muxValue, str(signal.name), describe(signal),
                       other.bigEndian ? "BigEndian" : "LittleEndian", other.startBit, other.size,
                       boolText(other.isMultiplexor), boolText(other.isMultiplexed), other.muxValue, str(other.name),
                       describe(other));
        }
        return true;
    }
    return false;
}

} // namespace Common
