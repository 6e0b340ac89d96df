#include "dbc/DbcParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "dbc/DbcText.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("^VERSION\\s+(\"\\d+\")"));
    return pattern;
}

// Writers differ in the blanks around the colon and may leave the
// transmitter out. What runs on from the size's digits (group 4) is taken
// apart from them, so that a size with a letter is named and the
// transmitter after it still read.
const QRegularExpression& messageHeaderPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^BO_ (\\d+) (\\w+) ?: ?(\\d+)([^ ]*)(?: (\\w+))?"));
    return pattern;
}

// The statement word followed by a blank: a statement of that kind; without
// one the word stands alone or runs into something else.
bool keywordThenBlank(const QStringRef& words, int keywordLength) {
    return words.size() > keywordLength && words.at(keywordLength) == QLatin1Char(' ');
}

// "BS_:", a baud rate and its two register values after ':', each ',' apart.
bool isBitTiming(const QStringRef& words) {
    for (const QChar c : words.mid(3))
        if (!c.isDigit() && c != QLatin1Char(':') && c != QLatin1Char(',') && c != QLatin1Char(' ')
            && c != QLatin1Char(';'))
            return false;
    return true;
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

QString DbcDiagnostic::toString() const {
    if (text.isEmpty())
        return QString();
    QString place = file;
    if (line > 0)
        place += (place.isEmpty() ? QStringLiteral("line %1") : QStringLiteral(":%1")).arg(line);
    return place.isEmpty() ? text : place + QStringLiteral(": ") + text;
}

void DbcParser::resetDiagnostics() {
    m_error = DbcDiagnostic();
    m_warnings.clear();
    m_position = -1;
}

int DbcParser::lineAt(int position) const {
    if (position < 0 || !m_scanSource)
        return 0;
    if (m_lineStarts.empty()) { // made at the first warning: most loads give none
        m_lineStarts.push_back(0);
        for (int i = m_scanSource->indexOf(QLatin1Char('\n')); i >= 0; i = m_scanSource->indexOf(QLatin1Char('\n'), i + 1))
            m_lineStarts.push_back(i + 1);
        m_steps += m_scanSource->size();
    }
    return int(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position) - m_lineStarts.begin());
}

DbcDiagnostic DbcParser::diagnostic(int position, const QString& object, const QString& text) const {
    DbcDiagnostic d;
    d.file = m_filePath;
    d.line = lineAt(position);
    d.object = object;
    d.text = text;
    return d;
}

void DbcParser::warn(int position, const QString& object, const QString& text, bool errorLevel) {
    if (m_unterminated.start >= 0 && position >= m_unterminated.start && position < m_unterminated.end) {
        m_unterminated = Unterminated();
        warn(position, object, text + QStringLiteral(" (no closing ';')"), errorLevel);
        return;
    }
    flushUnterminated();
    const DbcDiagnostic found = diagnostic(position, object, text);
    // A damaged file can give a warning for every line: the text for the log
    // is made only when the log takes it.
    if (errorLevel) {
        if (shouldLogLevel(LogError))
            logError("{}", str(found.toString()));
    } else if (shouldLogLevel(LogWarning)) {
        logWarning("{}", str(found.toString()));
    }
    // A damaged file can hold a bad statement on every line: the list a
    // caller shows stays bounded, the log keeps them all.
    constexpr int kMaxKeptWarnings = 10000;
    if (m_warnings.size() < kMaxKeptWarnings)
        m_warnings.append(found);
    else if (m_warnings.size() == kMaxKeptWarnings)
        m_warnings.append(diagnostic(-1, QString(), QStringLiteral("Further warnings are only in the log")));
}

void DbcParser::fail(int position, const QString& object, const QString& text) {
    flushUnterminated();
    if (m_error.isEmpty()) // the first reason is the one that counts
        m_error = diagnostic(position, object, text);
    logError("{}", str(diagnostic(position, object, text).toString()));
}

namespace {

// A file of a few MB is a few MB of bytes and twice as many of text. Given
// back to the allocator after each load, such blocks went back to the
// system, and the next load of the same file took every page afresh: each
// thread keeps them for its next load instead. Only those of files up to
// these sizes, and only where a buffer is not much larger than the load that
// leaves it needed: a thread that goes on with smaller files gives a larger
// file's room back, and an idle thread holds no more than its last file
// needed (see DbcStatementScanner::keepBuffers for the scan's). The bytes of
// a larger file are given back once decoded: kept, they would stay through
// the scan and add the file's size again to the load's peak.
constexpr int kMostKeptFileBytes = 4 << 20;
constexpr size_t kMostKeptTextBytes = size_t(16) << 20;
constexpr size_t kKeptBeyondNeed = size_t(1) << 20;

struct LoadBuffers {
    QByteArray bytes;
    QString text;
    bool roomGivenUp = false; // by the last load: the next gives back what its model left
};

LoadBuffers& keptLoadBuffers() {
    thread_local LoadBuffers kept;
    return kept;
}

template <typename Buffer>
size_t bytesOf(const Buffer& buffer) {
    return size_t(buffer.capacity()) * sizeof(*buffer.constData());
}

// Taken by value: a buffer not kept is given back here, not where the
// caller's scope ends (the bytes of a large file would stay through its scan).
// The load took `kept` out for its own use, so there is no room to compare with.
template <typename Buffer>
void keep(Buffer& kept, Buffer buffer, size_t neededBytes, size_t mostBytes) {
    const size_t bytes = bytesOf(buffer);
    if (buffer.isDetached() && bytes > 0 && bytes <= std::min(mostBytes, 2 * neededBytes + kKeptBeyondNeed))
        kept = std::move(buffer);
}

// The allocator gives pages back to the system only from its heap's top:
// room a load gave up below what the model or the next load holds would
// stay with the process. So a load that gives room up hands its pages back,
// and the next load those its model left when it was given back.
void giveFreePagesBack() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The allocator maps a block over its threshold (128 KiB at first) apart
// from its heap, and raises the threshold to a block's size only once such a
// block is given back. A model holds texts nearly as large as its file (a
// comment left open): the first load's went to maps of their own, given
// back with the model, and the next load took the same sizes from the
// heap's top, every page afresh. One block of the text's size given back
// first puts the first load's large blocks in the heap, where the next
// load finds them again.
void raiseMapThresholdTo(size_t bytes) {
#ifdef __GLIBC__
    // Given back, a larger block leaves the threshold where it is: its size
    // kept here would stop the raise for the files after it.
    constexpr size_t kMostRaisedTo = size_t(4) * 1024 * 1024 * sizeof(long);
    static std::atomic<size_t> raisedTo{0};
    size_t raised = raisedTo.load(std::memory_order_relaxed);
    if (bytes <= raised || bytes > kMostRaisedTo || !raisedTo.compare_exchange_strong(raised, bytes))
        return;
    void* const block = std::malloc(bytes);
    if (block)
        *static_cast<volatile char*>(block) = 0; // a block never touched might be no block at all
    std::free(block);
#else
    Q_UNUSED(bytes);
#endif
}

bool isAscii(const char* bytes, int size) {
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 eight;
        std::memcpy(&eight, bytes + i, 8);
        if (eight & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (uchar(bytes[i]) >= 0x80)
            return false;
    return true;
}

// The patterns run without a UTF-16 check of the subject (see DbcText), so
// no text they see may hold half a surrogate pair: each such unit becomes
// U+FFFD, as a decoder replaces what it cannot read. A codec can leave one
// (UTF-16 passes each unit through), and so can a text given to loadText;
// both entries mend it here, so that a file and its text read alike. A text
// that holds none is not written to.
void replaceLoneSurrogates(QString& text) {
    const ushort* const units = reinterpret_cast<const ushort*>(text.constData());
    const int n = text.size();
    int i = 0;
    while (i < n && (units[i] & 0xF800) != 0xD800)
        ++i;
    if (i == n)
        return;
    QChar* const out = text.data();
    for (; i < n; ++i) {
        if (!out[i].isSurrogate())
            continue;
        if (out[i].isHighSurrogate() && i + 1 < n && out[i + 1].isLowSurrogate())
            ++i;
        else
            out[i] = QChar::ReplacementCharacter;
    }
}

// Decodes `bytes` into `text`, within the room it has. Latin-1 is each byte
// widened. UTF-8 is decoded in pieces that each end before an ASCII byte,
// where a character ends whatever follows, so that the text is the same as
// decoded at once; a piece of ASCII alone is widened, any other decoded on
// its own (small enough for the allocator to hand the same block round).
// Any other encoding is decoded at once.
void decodeInto(QString& text, const QTextCodec& codec, const QByteArray& bytes) {
    const int mib = codec.mibEnum();
    if (mib != 106 && mib != 4) {
        // UTF-8 reads a surrogate's bytes as U+FFFD and Latin-1 gives none;
        // other codecs (UTF-16) pass a lone one through.
        text = codec.toUnicode(bytes);
        replaceLoneSurrogates(text);
        return;
    }
    text.resize(0);
    text.reserve(bytes.size()); // neither gives more characters than bytes
    if (mib == 4) {
        text.append(QLatin1String(bytes));
        return;
    }
    constexpr int kPiece = 16 * 1024;
    const char* const data = bytes.constData();
    const int size = bytes.size();
    for (int at = 0; at < size;) {
        int end = at + std::min(kPiece, size - at);
        while (end < size && uchar(data[end]) >= 0x80)
            ++end;
        if (isAscii(data + at, end - at))
            text.append(QLatin1String(data + at, end - at));
        else
            text += codec.toUnicode(data + at, end - at);
        at = end;
    }
}

} // namespace

size_t DbcParser::keptBufferBytes() {
    const LoadBuffers& kept = keptLoadBuffers();
    return bytesOf(kept.bytes) + bytesOf(kept.text) + DbcStatementScanner::keptBufferBytes();
}

bool DbcParser::load(const QString& filePath, const QString& encoding) {
    m_filePath.clear();
    m_database.clear();
    m_nodeNames.clear();
    LoadBuffers& kept = keptLoadBuffers();
    if (kept.roomGivenUp) {
        kept.roomGivenUp = false;
        giveFreePagesBack();
    }
    const size_t keptBefore = keptBufferBytes();
    resetDiagnostics();
    m_filePath = filePath;
    logInfo("Loading DBC file: {}, encoding: {}", str(filePath), str(encoding));

    QFile file(filePath);
    // Binary read: line ends are normalised after decoding, and a
    // text-mode device would filter every byte on its way in.
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        fail(-1, QString(), QStringLiteral("Failed to open DBC file: %1: %2").arg(filePath, reason));
        return false;
    }
    // The largest real databases are a few MB; a huge file of something else
    // must not take all memory (or exceed what one byte array can hold).
    constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    if (file.size() > kMaxFileBytes) {
        fail(-1, QString(), QStringLiteral("DBC file is too large: %1 (%2 bytes)").arg(filePath).arg(file.size()));
        return false;
    }
    // One read of the known size: readAll's growing buffer copies a large
    // file several times. (Mapping the file was slower still: page faults.)
    // The bytes and the text go into the buffers the thread's last load left.
    QByteArray bytes = std::move(kept.bytes);
    const qint64 size = file.size();
    bytes.reserve(int(size)); // reserved: emptied, it keeps its room
    bytes.resize(int(size));
    bytes.resize(size > 0 ? int(std::max<qint64>(file.read(bytes.data(), size), 0)) : 0);
    if (!file.atEnd()) // the file grew, or reports no size
        bytes += file.read(kMaxFileBytes + 1 - bytes.size());
    if (bytes.size() > kMaxFileBytes) {
        fail(-1, QString(), QStringLiteral("DBC file is too large: %1 (%2 bytes)").arg(filePath).arg(bytes.size()));
        return false;
    }

    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty())
        codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec)
        codec = QTextCodec::codecForLocale();
    // A byte-order mark wins over the given name, as with a text stream.
    codec = QTextCodec::codecForUtfText(bytes, codec);
    QString text = std::move(kept.text);
    decodeInto(text, *codec, bytes);
    const size_t fileBytes = size_t(bytes.size());
    bytes.resize(0);
    keep(kept.bytes, std::move(bytes), fileBytes, kMostKeptFileBytes);
    file.close();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString content = prepared(std::move(text));
    raiseMapThresholdTo(size_t(content.size()) * sizeof(QChar));
    const bool ok = runSections(content);
    const size_t textBytes = size_t(content.size()) * sizeof(QChar);
    content.resize(0);
    keep(kept.text, std::move(content), textBytes, kMostKeptTextBytes);
    // A file too large to keep its room, or a thread gone on from a larger file.
    kept.roomGivenUp = textBytes > kMostKeptTextBytes || keptBufferBytes() < keptBefore;
    if (kept.roomGivenUp)
        giveFreePagesBack();
    return ok;
}

QString DbcParser::prepared(QString text) {
    // Line ends only: block comments are the scan's to find, outside texts.
    // A text no one else holds is changed in place, not copied.
    if (!text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool DbcParser::loadText(const QString& text, const QString& sourceName) {
    m_database.clear();
    m_nodeNames.clear();
    resetDiagnostics();
    m_filePath = sourceName;
    QString content = text;
    replaceLoneSurrogates(content);
    return runSections(prepared(std::move(content)));
}

bool DbcParser::runSections(const QString& content) {
    m_framedMessages.clear();
    m_valueTableNames.clear();
    m_derivedRanges.clear();
    m_headerPositions.clear();
    m_lineStarts.clear();
    m_walkedBlanks.clear();
    m_finalBackslashLines.clear();
    m_headerStrays.clear();
    m_steps = 0;
    m_unterminated = Unterminated();
    m_bareSwitchWords.clear();
    forgetIndexes();
    // One scan of the whole text: every section parser takes its statements,
    // words and texts from it.
    m_scan = std::make_unique<DbcStatementScanner>(content);
    m_scanSource = &content;

    bool ok = parseVersion(content) && parseNewSymbols(content) && parseValueTables(content)
        && parseNodes(content) && parseMessages(content);
    if (ok)
        parseMessageTransmitters(content);
    ok = ok && parseComments(content) && parseAttributes(content) && parseValueDescriptions(content)
        && parseSignalValueTypes(content) && parseSignalMultiplexValues(content);
    flushUnterminated();
    if (ok) {
        settleMultiplexing();
        warnStrays();
        warnUnreadStatements();
    }

    m_bareSwitchWords.clear();
    m_scanSource = nullptr;
    m_readingScan = nullptr;
    m_readingContent = nullptr;
    m_scan.reset();
    m_otherScan.reset();
    m_framedMessages.clear();
    m_headerPositions.clear();
    m_derivedRanges.clear();
    m_lineStarts.clear();
    m_walkedBlanks.clear();
    m_finalBackslashLines.clear();
    forgetIndexes();
    m_position = -1;
    if (!ok) {
        if (m_error.isEmpty())
            m_error = diagnostic(-1, QString(), QStringLiteral("Failed to parse DBC file"));
        logError("Failed to parse DBC file");
        return false;
    }
    logStatistics();
    logInfo("Successfully parsed DBC file: {}", str(m_filePath));
    return true;
}

const DbcStatementScanner& DbcParser::scanOf(const QString& content) {
    if (&content == m_scanSource && m_scan) {
        m_readingScan = m_scan.get();
    } else {
        m_otherScan = std::make_unique<DbcStatementScanner>(content);
        m_readingScan = m_otherScan.get();
    }
    m_readingContent = &content;
    return *m_readingScan;
}

QString DbcParser::textValue(const QStringRef& word) const {
    if (!m_readingScan)
        return word.toString();
    if (const DbcStatementScanner::Text* text = m_readingScan->textOf(word))
        return text->value;
    if (!word.contains(QLatin1Char('"')))
        return word.toString();
    // A value that holds texts among other words keeps them as written.
    QString value;
    int from = 0;
    for (int open = word.indexOf(QLatin1Char('"')); open >= 0;) {
        const int close = word.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            break;
        const DbcStatementScanner::Text* text = m_readingScan->textOf(word.mid(open, close - open + 1));
        if (!text) {
            open = close;
            continue;
        }
        value += word.mid(from, open - from);
        value += DbcText::quoted(text->value);
        from = close + 1;
        open = word.indexOf(QLatin1Char('"'), from);
    }
    value += word.mid(from);
    return value;
}

void DbcParser::findHeaderStrays() {
    // An id, a name and ':', then the size and no ';' after it: what no
    // other statement's remains begin with (a signal line that lost its SG_
    // has one name before its ':', a SIG_VALTYPE_ that lost its word ends
    // with ';' after its number).
    static const QRegularExpression header =
        DbcText::compiled(QStringLiteral("\"?\\s*(?:BO_\\s+)?\\d+\\s+\\w+\\s*:\\s*\\d++(?!\\s*;)"));
    for (const int position : m_scan->strays()) {
        const QStringRef start = m_scanSource->midRef(position, 200);
        if (!header.match(start, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption)
                 .hasMatch())
            continue;
        m_headerStrays.push_back(position);
    }
}

bool DbcParser::afterHeaderStray(const std::vector<Statement>& statements, size_t index) const {
    const int gapStart = index > 0 ? statements[index - 1].end : 0;
    const auto stray = std::lower_bound(m_headerStrays.begin(), m_headerStrays.end(), gapStart);
    return stray != m_headerStrays.end() && *stray < statements[index].start;
}

bool DbcParser::restOfNamedStatement(const std::vector<Statement>& statements, const std::vector<int>& warnedLines,
                                     int position) const {
    const auto after = std::upper_bound(statements.begin(), statements.end(), position,
                                        [](int at, const Statement& statement) { return at < statement.start; });
    if (after == statements.begin())
        return false;
    const Statement& before = *std::prev(after);
    if (before.terminated || before.end > position)
        return false;
    // Only blanks and comments between, one of them a comment, over a line.
    // Walked within the gap only: each stray's gap is its own.
    const QString& d = *m_scanSource;
    const QStringRef gap = d.midRef(before.end, position - before.end);
    m_steps += gap.size();
    bool comment = false;
    int i = 0;
    while (i < gap.size()) {
        const QChar c = gap[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('/') && i + 1 < gap.size() && gap[i + 1] == QLatin1Char('/')) {
            const int lineEnd = gap.indexOf(QLatin1Char('\n'), i);
            if (lineEnd < 0)
                return false;
            i = lineEnd;
            comment = true;
        } else if (c == QLatin1Char('/') && i + 1 < gap.size() && gap[i + 1] == QLatin1Char('*')) {
            const int end = gap.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 2;
            comment = true;
        } else {
            return false;
        }
    }
    // The comment may stand inside the statement's own stretch instead.
    const int first = lineAt(before.start);
    const int line = lineAt(position);
    if (line <= first)
        return false;
    if (!comment) {
        const QStringRef own = d.midRef(before.start, before.end - before.start);
        m_steps += own.size();
        if (!own.contains(QLatin1String("//")) && !own.contains(QLatin1String("/*")))
            return false;
    }
    ++m_steps;
    const auto warned = std::lower_bound(warnedLines.begin(), warnedLines.end(), first);
    return warned != warnedLines.end() && *warned < line;
}

void DbcParser::warnStrays() {
    // The warning quotes the line from the stray: later strays on it are in
    // it. A header is named as one, its signal lines with it. A stray whose
    // quotes leave one that closes nothing of its own, right after another
    // stray with no statement between, is the rest of that one (a damaged
    // statement whose text holds a ';' at a line's end): named with it.
    const std::vector<Statement>& statements = m_scan->statements();
    const std::vector<int>& strays = m_scan->strays();
    const auto nextStatement = [&](int from) {
        const auto next = std::upper_bound(statements.begin(), statements.end(), from,
                                           [](int at, const Statement& statement) { return at < statement.start; });
        return next == statements.end() ? m_scanSource->size() : next->start;
    };
    std::vector<int> warnedLines;
    if (!strays.empty()) {
        warnedLines.reserve(size_t(m_warnings.size()));
        for (const DbcDiagnostic& warning : m_warnings)
            warnedLines.push_back(warning.line);
        std::sort(warnedLines.begin(), warnedLines.end());
        m_steps += qint64(warnedLines.size());
    }
    int lastLine = 0;
    int lastStray = -1;
    const auto strayEnd = [&](size_t k) {
        return std::min(nextStatement(strays[k]), k + 1 < strays.size() ? strays[k + 1] : m_scanSource->size());
    };
    for (size_t k = 0; k < strays.size(); ++k) {
        const int position = strays[k];
        const int line = lineAt(position);
        const bool header = std::binary_search(m_headerStrays.begin(), m_headerStrays.end(), position);
        const int end = strayEnd(k);
        const bool closesText = m_scanSource->midRef(position, end - position).count(QLatin1Char('"')) % 2 == 1;
        const bool sameStretch = lastStray >= 0 && !header && closesText && nextStatement(lastStray) >= position;
        lastStray = position;
        if ((line > 0 && line == lastLine) || sameStretch)
            continue;
        lastLine = line;
        if (!header && restOfNamedStatement(statements, warnedLines, position))
            continue;
        // Up to where the last stray on the line ends: the statements after
        // it there are read, so not named (a header's skipped signals are).
        int quoted = end;
        for (size_t later = k + 1; later < strays.size() && lineAt(strays[later]) == line; ++later)
            quoted = strayEnd(later);
        const QString text = header ? lineTextAt(position) : lineTextAt(position, quoted);
        if (header)
            warn(position, text,
                 QStringLiteral("Message header not understood, message skipped with the signal lines after it: %1")
                     .arg(text));
        else
            warn(position, QString(), QStringLiteral("Text outside any statement, not read: %1").arg(text));
    }
}

void DbcParser::warnUnreadStatements() {
    const std::vector<Statement>& statements = statementsOf(*m_scanSource);
    const auto isAlone = [&](const Statement& statement) {
        const QStringRef words = wordsOf(statement);
        return !statement.terminated && std::all_of(words.begin(), words.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == QLatin1Char('_');
        });
    };
    for (size_t index = 0; index < statements.size(); ++index) {
        const Statement& statement = statements[index];
        const QStringRef words = wordsOf(statement);
        if (isAlone(statement)) {
            // A run of them is one list that lost its head (symbols whose
            // NS_ is gone): named once.
            QStringList run{words.toString()};
            while (index + 1 < statements.size() && isAlone(statements[index + 1]))
                run.append(wordsOf(statements[++index]).toString());
            warn(statement.start, QString(),
                 run.size() == 1 ? QStringLiteral("Statement word alone, nothing read: %1").arg(run.first())
                                 : QStringLiteral("Statement words alone, one a line, nothing read: %1")
                                       .arg(run.join(QLatin1Char(' '))));
            continue;
        }
        // Statements no section reader reads, named when malformed: the bit
        // timing too, whose numbers nothing keeps.
        if (statement.kind == Kind::BitTiming) {
            if (statement.quoteInWord >= 0 || !isBitTiming(words))
                warn(statement.start, QString(),
                     QStringLiteral("Bit timing statement not understood, not read: %1").arg(shown(statement)));
            continue;
        }
        if (statement.kind != Kind::Other)
            continue;
        // A unit read only as far as it reads (EV_, SGTYPE_) is a text that
        // no reading closes too.
        if (statement.reading == DbcStatementScanner::Reading::Unreadable || statement.unitCut)
            warn(statement.start, QString(),
                 QStringLiteral("Statement whose text no reading closes, not read: %1").arg(shown(statement)));
        else if (statement.quoteInWord >= 0)
            warn(statement.start, QString(),
                 QStringLiteral("Statement with a quote where its grammar puts no text, not read: %1").arg(shown(statement)));
    }
}

void DbcParser::warnFinalBackslash(const Statement& statement) {
    if (statement.finalBackslash < 0 || !m_readingContent)
        return;
    const int line = m_readingContent == m_scanSource ? lineAt(statement.finalBackslash) : 0;
    const int position = line > 0 ? m_lineStarts[size_t(line - 1)] : statement.start;
    // The warning quotes the line: two statements on it are one warning.
    if (line > 0) {
        if (m_finalBackslashLines.contains(line))
            return;
        m_finalBackslashLines.insert(line);
    }
    warn(position, QString(),
         QStringLiteral("%1 text ends in a backslash before its closing quote; read as the text's end, the "
                        "backslash kept: %2")
             .arg(statement.kind == Kind::Comment ? QStringLiteral("Comment") : QStringLiteral("Quoted"),
                  lineTextAt(position)));
}

QStringRef DbcParser::statementText(const Statement& statement) {
    warnFinalBackslash(statement);
    return statementWords(statement);
}

QStringRef DbcParser::statementWords(const Statement& statement) {
    if (statement.terminated)
        return wordsOf(statement);
    // Read as if its ";" were there; its reader warns where that matters.
    m_withSemicolon = wordsOf(statement) + QLatin1Char(';');
    return QStringRef(&m_withSemicolon);
}

QRegularExpressionMatch DbcParser::readableMatch(const QRegularExpression& pattern, const Statement& statement) {
    if (statement.reading == DbcStatementScanner::Reading::Unreadable)
        return QRegularExpressionMatch();
    return DbcText::matchStatement(pattern, statementText(statement));
}

bool DbcParser::isBareKeyword(const Statement& statement) const {
    return !statement.terminated && !wordsOf(statement).contains(QLatin1Char(' '));
}

QString DbcParser::lineTextAt(int position) const {
    return lineTextAt(position, m_readingContent ? int(m_readingContent->size()) : 0);
}

QString DbcParser::lineTextAt(int position, int end) const {
    if (!m_readingContent || position < 0)
        return QString();
    const QString& content = *m_readingContent;
    constexpr int kShownUnits = 200;
    const int from = pastBlanks(position);
    const int limit = std::min({int(content.size()), from + kShownUnits + 1, std::max(end, from)});
    int stop = from;
    while (stop < limit && content.at(stop) != QLatin1Char('\n'))
        ++stop;
    return DbcText::leftAtCharacter(content.midRef(from, stop - from), kShownUnits).trimmed().toString();
}

int DbcParser::pastBlanks(int position) const {
    const QString& content = *m_readingContent;
    const auto isBlank = [&](int i) {
        return content.at(i) == QLatin1Char(' ') || content.at(i) == QLatin1Char('\t');
    };
    if (m_readingContent != m_scanSource) { // a text given outside a load: no runs kept
        int from = position;
        while (from < content.size() && isBlank(from))
            ++from;
        return from;
    }
    // Many warnings can quote one line: a run of blanks already walked is
    // not walked again, and one walked into is joined to the new one.
    auto run = m_walkedBlanks.upper_bound(position);
    if (run != m_walkedBlanks.begin() && std::prev(run)->second >= position)
        return std::prev(run)->second;
    int from = position;
    while (from < content.size() && isBlank(from)) {
        if (run != m_walkedBlanks.end() && run->first == from) {
            from = run->second;
            run = m_walkedBlanks.erase(run);
            break;
        }
        ++from;
    }
    m_steps += from - position;
    m_walkedBlanks.emplace(position, from);
    return from;
}

QString DbcParser::shown(const Statement& statement) const {
    // A statement no reading made whole, or one with a quote inside a word
    // (which its words could not tell from a text's stand-in), is shown as
    // written; any other by its words, each text as written, whatever the
    // layout between them was.
    if (statement.reading == DbcStatementScanner::Reading::Unreadable || statement.quoteInWord >= 0)
        return lineTextAt(statement.start);
    constexpr int kShownUnits = 200;
    const QStringRef words = wordsOf(statement);
    QString text;
    int from = 0;
    // A quote beyond what is shown changes nothing shown: the searches stop
    // there, so that a long statement quoted often is not searched through.
    const auto quoteWithinShown = [&](int at, int from) {
        const int found = words.mid(at, from + kShownUnits + 1 - at).indexOf(QLatin1Char('"'));
        return found < 0 ? -1 : at + found;
    };
    while (from < words.size() && text.size() <= kShownUnits) {
        const int open = quoteWithinShown(from, from);
        const int close = open < 0 ? -1 : quoteWithinShown(open + 1, from);
        const DbcStatementScanner::Text* quoted =
            close < 0 ? nullptr : m_readingScan->textOf(words.mid(open, close - open + 1));
        // Between words, a blank before a ';' only tells how it was laid out.
        const auto addWords = [&](int end) {
            const QStringRef part = words.mid(from, std::min(end - from, kShownUnits + 1));
            text += part.endsWith(QLatin1String(" ;")) ? part.left(part.size() - 2) + QLatin1Char(';') : part.toString();
        };
        if (!quoted) {
            const int end = close < 0 ? int(words.size()) : close + 1;
            addWords(end);
            from = end;
            continue;
        }
        addWords(open);
        // As the file holds it: quoting the value again would double each
        // backslash of a path read with a final backslash.
        const QStringRef written = m_readingContent
            ? m_readingContent->midRef(quoted->open, quoted->close + 1 - quoted->open)
            : QStringRef();
        text += written.isNull()
            ? DbcText::quoted(DbcText::leftAtCharacter(QStringRef(&quoted->value), kShownUnits).toString())
            : DbcText::leftAtCharacter(written, kShownUnits + 2).toString();
        from = close + 1;
    }
    return DbcText::leftAtCharacter(QStringRef(&text), kShownUnits).trimmed().toString();
}

int DbcParser::lineStartOf(const QString& word, int from, int to) const {
    // A list runs over lines, and what it swallowed is named where it
    // stands, not where the list begins.
    const int found = m_readingContent ? m_readingContent->indexOf(word, from) : -1;
    const int line = found >= 0 && found < to && m_readingContent == m_scanSource ? lineAt(found) : 0;
    return line > 0 ? m_lineStarts[size_t(line - 1)] : from;
}

void DbcParser::warnUnterminated(const Statement& statement, const QString& kind, const QString& object) {
    if (statement.terminated)
        return;
    flushUnterminated();
    m_unterminated = Unterminated{statement.start, statement.end, object,
                                  QStringLiteral("%1 statement for %2 has no closing ';': read up to the next statement")
                                      .arg(kind, object.isEmpty() ? QStringLiteral("(unnamed)") : object)};
}

void DbcParser::flushUnterminated() {
    if (m_unterminated.start < 0)
        return;
    const Unterminated pending = std::exchange(m_unterminated, Unterminated());
    warn(pending.start, pending.object, pending.text);
}

// ---------------------------------------------------------------- sections

bool DbcParser::parseVersion(const QString& content) {
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::Version || isBareKeyword(statement))
            continue;
        const QRegularExpressionMatch match = readableMatch(versionPattern(), statement);
        if (!match.hasMatch()) {
            warn(statement.start, QString(),
                 QStringLiteral("Version statement not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        m_database.version = textValue(match.capturedRef(1));
        const QStringRef rest = wordsOf(statement).mid(match.capturedEnd(0)).trimmed();
        if (!rest.isEmpty() && rest != QLatin1String(";"))
            warn(statement.start, QString(),
                 QStringLiteral("Version statement has more after its text, the version kept, the rest not read: %1")
                     .arg(shown(statement)));
        return true;
    }
    logWarning("VERSION section not found or empty");
    return true;
}

bool DbcParser::parseNewSymbols(const QString& content) {
    // The symbols are the words of the scan's NS_ statement: it ends where a
    // statement word has more after it on its line (BS_: or, without one,
    // whatever follows); one alone on its line is a symbol.
    QString words;
    int start = -1, end = -1;
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind == Kind::NewSymbols) {
            words = wordsOf(statement).toString();
            start = statement.start;
            end = statement.end;
            break;
        }
    }
    const QStringRef afterKeyword = words.midRef(3).trimmed();
    if (afterKeyword.isEmpty()) {
        // Many real files have no NS_ line at all; nothing in it is needed.
        logWarning("NS_ section not found");
        logWarning("NS_ section not found or empty");
        return true;
    }
    // Symbols without the ':' before them are read all the same, and named.
    const bool colon = afterKeyword.startsWith(QLatin1Char(':'));
    if (!colon)
        warn(start, QString(),
             QStringLiteral("New symbol list has no ':' after its keyword; its symbols are read: %1")
                 .arg(lineTextAt(start)));
    // Symbols are names: one with a quote is kept as written, and the list
    // named once.
    QString quoted;
    for (const QStringRef& symbol : DbcText::splitWords(colon ? afterKeyword.mid(1) : afterKeyword))
        if (symbol != QLatin1String(":")) {
            if (quoted.isEmpty() && symbol.contains(QLatin1Char('"')))
                quoted = symbol.toString();
            m_database.newSymbols.append(symbol.toString());
        }
    if (colon && !quoted.isEmpty()) { // a list without its ':' is named already
        const int at = lineStartOf(quoted, start, end);
        warn(at, QString(),
             QStringLiteral("New symbol list has a quote in the symbol %1, kept as written: %2")
                 .arg(quoted, lineTextAt(at)));
    }
    return true;
}

bool DbcParser::parseNodes(const QString& content) {
    // The names are those after the ':' of the first BU_ statement. A file
    // has one list; the names of a later one are added too, with a warning.
    bool first = true;
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::Nodes || (!first && isBareKeyword(statement)))
            continue;
        const QStringRef words = wordsOf(statement);
        const int colon = words.indexOf(QLatin1Char(':'));
        if (first && colon < 0 && isBareKeyword(statement)) {
            logError("Invalid BU_ section format");
            return true;
        }
        // Without its ':' it is no node list (a comment or definition that
        // lost its word before its object word BU_): named, first or not.
        if (colon < 0) {
            if (first)
                logError("Invalid BU_ section format");
            warn(statement.start, QString(), QStringLiteral("Node list not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        const bool statementIsFirstNodeList = first;
        if (!first)
            warn(statement.start, QString(),
                 QStringLiteral("Another node list after the first; its nodes are added: %1").arg(shown(statement)));
        first = false;
        // A name with a quote is no node's: the list is named once for all
        // such names (a later list is named already).
        QString quoted;
        for (const QStringRef& name : DbcText::splitWords(words.mid(colon + 1))) {
            if (name.contains(QLatin1Char('"'))) {
                if (quoted.isEmpty())
                    quoted = name.toString();
                continue;
            }
            DbcNode node;
            node.name = name.toString();
            if (validateNode(node.name, m_database.nodes))
                appendNode(std::move(node));
        }
        if (!quoted.isEmpty() && statementIsFirstNodeList) {
            const int at = lineStartOf(quoted, statement.start, statement.end);
            warn(at, QString(),
                 QStringLiteral("Node list has a quote in the name %1; that name is not kept: %2")
                     .arg(quoted, lineTextAt(at)));
        }
    }
    if (first) {
        logDebug("Section 'BU_' not found in content");
        logError("BU_ section not found");
    }
    return true;
}

void DbcParser::appendNode(DbcNode node) {
    m_nodeNames.insert(node.name);
    m_database.nodes.push_back(std::move(node));
}

DbcParser::IndexScope::IndexScope(DbcParser& parser) : m_parser(parser) {
    if (m_parser.m_indexScopes++ == 0 && !m_parser.m_scanSource)
        m_parser.forgetIndexes();
}

void DbcParser::forgetIndexes() {
    m_nodeIndex.clear();
    m_nodesIndexed = kNotIndexed;
    m_definitionIndex.clear();
    m_typedDefinitionIndex.clear();
    m_definitionsIndexed = kNotIndexed;
    m_enumValueIndexes.clear();
    m_enumIndexedCount = kNotIndexed;
    m_signalNames.clear();
}

DbcNode* DbcParser::nodeNamed(const QString& name) {
    std::vector<DbcNode>& nodes = m_database.nodes;
    if (m_nodesIndexed != nodes.size()) {
        // Nodes are only added within a load: the index follows when their number changed.
        m_nodeIndex.clear();
        m_nodeIndex.reserve(int(nodes.size()));
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!m_nodeIndex.contains(nodes[i].name))
                m_nodeIndex.insert(nodes[i].name, int(i));
        m_steps += qint64(nodes.size());
        m_nodesIndexed = nodes.size();
    }
    const int index = m_nodeIndex.value(name, -1);
    return index >= 0 && size_t(index) < nodes.size() && nodes[size_t(index)].name == name ? &nodes[size_t(index)]
                                                                                         : nullptr;
}

DbcAttributeDefinition* DbcParser::definitionNamed(const QString& name, const QString* objectType) {
    std::vector<DbcAttributeDefinition>& definitions = m_database.attributeDefinitions;
    if (m_definitionsIndexed != definitions.size()) {
        // Definitions are only added within a load: the index follows when their number changed.
        m_definitionIndex.clear();
        m_typedDefinitionIndex.clear();
        for (size_t i = 0; i < definitions.size(); ++i) {
            const DbcAttributeDefinition& definition = definitions[i];
            if (!m_definitionIndex.contains(definition.name))
                m_definitionIndex.insert(definition.name, int(i));
            const QPair<QString, QString> typed(definition.name, definition.objectType);
            if (!m_typedDefinitionIndex.contains(typed))
                m_typedDefinitionIndex.insert(typed, int(i));
        }
        m_definitionsIndexed = definitions.size();
        m_steps += qint64(definitions.size());
    }
    const int index = objectType ? m_typedDefinitionIndex.value(qMakePair(name, *objectType), -1)
                                 : m_definitionIndex.value(name, -1);
    if (index < 0 || size_t(index) >= definitions.size())
        return nullptr;
    DbcAttributeDefinition& definition = definitions[size_t(index)];
    return definition.name == name && (!objectType || definition.objectType == *objectType) ? &definition : nullptr;
}

int DbcParser::enumValueIndex(const DbcAttributeDefinition& definition, const QString& name) {
    const std::vector<DbcAttributeDefinition>& definitions = m_database.attributeDefinitions;
    if (m_enumIndexedDefinitions != definitions.data() || m_enumIndexedCount != definitions.size()) {
        // Indexed by address: built again when the list moved or changed length.
        m_enumValueIndexes.clear();
        m_enumIndexedDefinitions = definitions.data();
        m_enumIndexedCount = definitions.size();
    }
    const QStringList& values = definition.enumValues;
    EnumValueIndex& index = m_enumValueIndexes[&definition];
    if (index.count != values.size()) { // a new index, or one of a list since changed
        index.count = values.size();
        index.first.clear();
        index.first.reserve(values.size());
        for (int i = 0; i < values.size(); ++i)
            if (!index.first.contains(values[i]))
                index.first.insert(values[i], i);
        m_steps += values.size();
    }
    ++m_steps;
    return index.first.value(name, -1);
}

const DbcParser::SignalNames& DbcParser::signalNamesOf(const DbcMessage& message) {
    SignalNames& names = m_signalNames[&message];
    const std::vector<DbcSignal>& list = message.signalList;
    if (names.storage == list.data() && names.count == list.size() && (list.empty() || !names.firstAndLast.isEmpty()))
        return names;
    // Built again when the list moved or changed length (signals are only
    // added within a load, before any statement looks them up).
    names.storage = list.data();
    names.count = list.size();
    names.firstAndLast.clear();
    names.firstAndLast.reserve(int(list.size()));
    names.next.assign(list.size(), -1);
    m_steps += qint64(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        auto found = names.firstAndLast.find(list[i].name);
        if (found == names.firstAndLast.end()) {
            names.firstAndLast.insert(list[i].name, qMakePair(int(i), int(i)));
        } else {
            names.next[size_t(found->second)] = int(i);
            found->second = int(i);
        }
    }
    return names;
}

DbcSignal* DbcParser::firstSignalNamed(DbcMessage& message, const QString& name) {
    const SignalNames& names = signalNamesOf(message);
    const auto found = names.firstAndLast.constFind(name);
    return found == names.firstAndLast.constEnd() ? nullptr : &message.signalList[size_t(found->first)];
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
    const bool inLoad = &content == m_scanSource;
    const std::vector<Statement>& statements = statementsOf(content);
    // Every header, in order, with its statement's index; a message statement
    // that is no header would otherwise lose its message without a word. One
    // not understood (no match) is skipped with the signal lines after it,
    // which are its own, not the message's before it.
    struct Header {
        size_t index;
        QRegularExpressionMatch match;
    };
    std::vector<Header> headers;
    for (size_t index = 0; index < statements.size(); ++index) {
        const Statement& statement = statements[index];
        if (statement.kind != Kind::Message)
            continue;
        QRegularExpressionMatch match = DbcText::matchStatement(messageHeaderPattern(), wordsOf(statement));
        if (match.hasMatch()) {
            if (inLoad && !m_headerPositions.contains(match.captured(2)))
                m_headerPositions.insert(match.captured(2), statement.start);
            headers.push_back(Header{index, std::move(match)});
            continue;
        }
        if (!keywordThenBlank(wordsOf(statement), 3))
            continue;
        headers.push_back(Header{index, QRegularExpressionMatch()});
        const QString line = lineTextAt(statement.start);
        warn(statement.start, line, QStringLiteral("Message header not understood, message skipped: %1").arg(line));
    }

    if (inLoad)
        findHeaderStrays();
    // Signal lines before the first header belong to no message; those
    // after a header that does not read are skipped with it.
    const size_t firstHeader = headers.empty() ? statements.size() : headers.front().index;
    bool headerStrayRun = false;
    for (size_t index = 0; index < firstHeader; ++index) {
        const Statement& statement = statements[index];
        headerStrayRun = statement.kind == Kind::Signal
            && (headerStrayRun || (inLoad && afterHeaderStray(statements, index)));
        if (statement.kind == Kind::Signal && !headerStrayRun && keywordThenBlank(wordsOf(statement), 3))
            warn(statement.start, QString(),
                 QStringLiteral("Signal line before any message, signal skipped: %1").arg(shown(statement)));
    }

    QHash<QString, uint32_t> firstIdByName;
    for (size_t h = 0; h < headers.size(); ++h) {
        const QRegularExpressionMatch& match = headers[h].match;
        if (!match.hasMatch())
            continue;
        const Statement& header = statements[headers[h].index];
        const int position = header.start;
        // The body is what follows the header in its statement and the SG_
        // statements after it; the first statement of another kind ends it.
        const size_t nextHeader = h + 1 < headers.size() ? headers[h + 1].index : statements.size();
        size_t bodyLast = headers[h].index + 1;
        while (bodyLast < nextHeader && statements[bodyLast].kind == Kind::Signal
               && !(inLoad && afterHeaderStray(statements, bodyLast)))
            ++bodyLast;
        // Within a load parseSignals takes the SG_ statements from the scan,
        // and their text only for a warning; a text given outside a load is
        // handed on whole, for parseSignals to scan.
        // A header may leave its transmitter out (the writer does, for a
        // message no node sends); something in its place that is no name
        // is named, and is then no part of the body.
        QString body = wordsOf(header).mid(match.capturedEnd(0)).trimmed().toString();
        const bool unreadTransmitter = match.capturedRef(5).isEmpty() && !body.isEmpty();
        if (unreadTransmitter)
            body.clear();
        int bodyStart = header.end;
        if (bodyLast > headers[h].index + 1) {
            bodyStart = statements[headers[h].index + 1].start;
            if (!inLoad)
                body += (body.isEmpty() ? QString() : QStringLiteral("\n"))
                    + content.midRef(bodyStart, statements[bodyLast - 1].end - bodyStart);
        }
        m_position = position;

        DbcMessage message;
        bool idOk = false;
        const uint32_t writtenId = match.capturedRef(1).toUInt(&idOk);
        if (!idOk) {
            warn(position, match.captured(2),
                 QStringLiteral("Identifier %1 of message %2 does not fit 32 bits, message skipped")
                     .arg(match.captured(1), match.captured(2)),
                 true);
            continue;
        }
        message.id = writtenId;
        message.name = match.captured(2);
        bool sizeOk = false;
        m_writtenSize = match.capturedRef(3).toULongLong(&sizeOk);
        if (!sizeOk)
            m_writtenSize = ~0ull; // too many digits: certainly too large
        message.size = uint8_t(m_writtenSize);
        message.transmitter = match.captured(5);
        // A size that runs on past its digits ("8x") is read as its digits;
        // the message, its transmitter and its signals are kept.
        if (match.capturedLength(4) > 0)
            warn(position, message.name,
                 QStringLiteral("Message %1 (%2) has the size %3%4, which is no number; read as %3: %5")
                     .arg(message.name, match.captured(1), match.captured(3), match.captured(4),
                          lineTextAt(position)));
        if (unreadTransmitter)
            warn(position, message.name,
                 QStringLiteral("Message %1 (%2) has no transmitter that reads; kept without one: %3")
                     .arg(message.name, match.captured(1), lineTextAt(position)));
        // Words after the transmitter are named with the signals' body where
        // no signal line follows; with signal lines after them, here.
        else if (inLoad && !body.isEmpty() && bodyLast > headers[h].index + 1)
            warn(position, message.name,
                 QStringLiteral("Message %1 (%2) has words after its transmitter that do not read, not kept: %3")
                     .arg(message.name, match.captured(1), lineTextAt(position)));
        for (int which = 0; which < 2; ++which) {
            const QString& name = which == 0 ? message.name : message.transmitter;
            const QString remark = name.isEmpty() ? QString() : DbcText::nameRemark(name);
            if (!remark.isEmpty())
                warn(position, message.name,
                     QStringLiteral("%1 name \"%2\" of message %3 %4")
                         .arg(which == 0 ? QStringLiteral("Message") : QStringLiteral("Transmitter"), name,
                              match.captured(1), remark));
        }
        // A message without signals is kept: its body may well be empty.
        m_bodyOffset = bodyStart;
        // parseSignals reads the body's statements from the load's scan; a
        // text given outside a load has its body scanned by parseSignals.
        m_body = inLoad ? &body : nullptr;
        m_bodyFirst = headers[h].index + 1;
        m_bodyLast = bodyLast;

        if (specialMessageNames().contains(message.name)) {
            if (m_writtenSize > 0xFF)
                warn(position, message.name,
                     QStringLiteral("Invalid message size %1 for message %2 (%3), message skipped")
                         .arg(m_writtenSize)
                         .arg(message.name)
                         .arg(writtenId),
                     true);
            else if (parseSignals(body, message)) {
                attachStraySignals(statements, bodyLast, nextHeader, message);
                m_database.specialMessages.push_back(std::move(message));
            }
            else
                warn(position, message.name,
                     QStringLiteral("Failed to parse signals for independent message %1").arg(message.name), true);
        } else {
            message.id = writtenId & 0x1FFFFFFFu;
            // Many hand-written files give 29-bit identifiers without bit 31; an
            // identifier above 0x7FF can only be an extended frame.
            message.extended = (writtenId & 0x80000000u) != 0 || message.id > 0x7FF;
            // Bits 29 and 30 have no meaning: without bit 31 such a number is
            // no identifier of either format, and only 29 bits are kept.
            if ((writtenId & 0x80000000u) == 0 && writtenId > 0x1FFFFFFFu)
                warn(position, message.name,
                     QStringLiteral("Message %1 has the identifier %2 (0x%3), beyond 29 bits without the extended "
                                    "flag (bit 31); read as %4 (0x%5)")
                         .arg(message.name)
                         .arg(writtenId)
                         .arg(writtenId, 0, 16)
                         .arg(message.id)
                         .arg(message.id, 0, 16));
            message.canFd = message.size > 8 && m_writtenSize <= 0xFF;
            if (!parseSignals(body, message)) {
                warn(position, message.name,
                     QStringLiteral("Failed to parse signals for message: %1 (%2)").arg(message.name).arg(message.id),
                     true);
            } else {
                attachStraySignals(statements, bodyLast, nextHeader, message);
                m_position = position;
                if (validateMessage(message)) {
                    // Kept, as other tools keep it, but a name chosen in a
                    // list or a signal path then stands for two frames.
                    const auto first = firstIdByName.constFind(message.name);
                    if (first != firstIdByName.constEnd())
                        warn(position, message.name,
                             QStringLiteral("Messages %1 and %2 have the same name %3")
                                 .arg(first.value())
                                 .arg(message.id)
                                 .arg(message.name));
                    else
                        firstIdByName.insert(message.name, message.id);
                    m_database.messages.push_back(std::move(message));
                }
            }
        }
    }
    m_bodyOffset = -1;
    m_body = nullptr;
    m_position = -1;
    m_writtenSize = 0;
    m_database.rebuildLookups();

    if (m_database.messages.empty()) {
        fail(-1, QString(), QStringLiteral("Message not found in dbc file: %1").arg(m_filePath));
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
        warn(m_position, message.name,
             QStringLiteral("Invalid message size %1 for message %2 (%3), message skipped")
                 .arg(size)
                 .arg(message.name)
                 .arg(message.id),
             true);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        warn(m_position, message.name,
             QStringLiteral("Transmitter node %1 not found for message %2 (%3)")
                 .arg(message.transmitter, message.name)
                 .arg(message.id));
    return true;
}

bool DbcParser::validateDiagnosticMessage(const DbcMessage& message) {
    const qulonglong size = m_writtenSize ? m_writtenSize : message.size;
    if (message.name.startsWith(QLatin1String("DM3"))) {
        // Accepted unchecked, but a size that 8 bits cannot hold is refused.
        if (size > 0xFF) {
            warn(m_position, message.name,
                 QStringLiteral("Invalid diagnostic message size %1 for message %2 (%3), message skipped")
                     .arg(size)
                     .arg(message.name)
                     .arg(message.id),
                 true);
            return false;
        }
        return true;
    }
    if (size > DbcMessage::kMaxSize) {
        warn(m_position, message.name,
             QStringLiteral("Invalid diagnostic message size %1 for message %2 (%3), message skipped")
                 .arg(size)
                 .arg(message.name)
                 .arg(message.id),
             true);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        warn(m_position, message.name,
             QStringLiteral("Transmitter node %1 not found for diagnostic message %2 (%3)")
                 .arg(message.transmitter, message.name)
                 .arg(message.id));
    return true;
}

void DbcParser::sortSignalsByStartBit() {
    for (DbcMessage& message : m_database.messages)
        std::stable_sort(message.signalList.begin(), message.signalList.end(),
                         [](const DbcSignal& a, const DbcSignal& b) { return a.startBit < b.startBit; });
    // Sorting moved the signal records: the lookups must follow them.
    m_database.rebuildLookups(false);
    forgetIndexes();
}

void DbcParser::parseMessageTransmitters(const QString& content) {
    static const QRegularExpression statementPattern =
        DbcText::compiled(QStringLiteral("^BO_TX_BU_[ \\t]+(\\d+)[ \\t]*:([^;]*);$"));
    static const QString keyword = QStringLiteral("BO_TX_BU_");
    // The transmitters each message names so far, for the repeat check.
    QHash<const DbcMessage*, QSet<QString>> named;
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::Transmitters || isBareKeyword(statement))
            continue;
        const int position = statement.start;
        const QString line = shown(statement);
        // A quote in a list of names is no name's.
        const QRegularExpressionMatch match = statement.quoteInWord >= 0
            ? QRegularExpressionMatch()
            : DbcText::matchStatement(statementPattern, statementText(statement));
        if (!match.hasMatch()) {
            warn(position, QString(), QStringLiteral("Transmitter statement not understood, not kept: %1").arg(line));
            continue;
        }
        bool ok = false;
        const uint32_t id = match.capturedRef(1).toUInt(&ok);
        DbcMessage* message = ok ? findMessageAsWritten(id) : nullptr;
        if (!message) {
            warn(position, QString(),
                 QStringLiteral("Message %1 of a transmitter statement not found, not kept: %2").arg(match.captured(1), line));
            continue;
        }
        warnUnterminated(statement, keyword, message->name);
        auto known = named.find(message);
        if (known == named.end()) {
            known = named.insert(message, QSet<QString>());
            for (const QString& node : message->transmitterList)
                known->insert(node);
        }
        for (const QStringRef& name : DbcText::splitWords(match.capturedRef(2), true)) {
            const QString node = name.toString();
            const QString remark = DbcText::nameRemark(node);
            if (!remark.isEmpty())
                warn(position, message->name,
                     QStringLiteral("Message %1 names the transmitter \"%2\", which %3").arg(message->name, node, remark));
            if (!known->contains(node)) {
                known->insert(node);
                message->transmitterList.append(node);
            }
        }
    }
}

void DbcParser::settleMultiplexing() {
    // The first message of each identifier and name; of its signals, the last of the name.
    QHash<QPair<uint32_t, QString>, const DbcMessage*> messages;
    if (!m_bareSwitchWords.empty())
        for (auto* list : {&m_database.messages, &m_database.specialMessages})
            for (const DbcMessage& message : *list)
                if (!messages.contains(qMakePair(message.id, message.name)))
                    messages.insert(qMakePair(message.id, message.name), &message);
    for (const BareSwitchWord& bare : m_bareSwitchWords) {
        const DbcMessage* message = messages.value(qMakePair(bare.messageId, bare.messageName), nullptr);
        if (!message)
            continue;
        const SignalNames& names = signalNamesOf(*message);
        const auto found = names.firstAndLast.constFind(bare.signalName);
        if (found == names.firstAndLast.constEnd())
            continue;
        const DbcSignal* signal = &message->signalList[size_t(found->second)];
        QString reading;
        if (signal->isMultiplexor)
            reading = QStringLiteral("read as the switch that SG_MUL_VAL_ names");
        else if (signal->isMultiplexed)
            reading = QStringLiteral("read as the switched signal that SG_MUL_VAL_ names");
        else
            reading = QStringLiteral("no SG_MUL_VAL_ names it as a switch, read as a plain signal");
        warn(bare.position, bare.signalName,
             QStringLiteral("Signal %1 of message %2 has the multiplexing word m without a switch value; %3")
                 .arg(bare.signalName, bare.messageName, reading));
    }
    // A plain m<n> signal follows the one switch that no other switch
    // selects: with two of them, only SG_MUL_VAL_ entries for every switched
    // signal say which switch selects it (extended multiplexing); otherwise
    // other tools refuse the message.
    QSet<QPair<uint32_t, QString>> named;
    for (const DbcSignalMultiplexValue& value : m_database.signalMultiplexValues)
        named.insert(qMakePair(value.messageId & 0x1FFFFFFFu, value.signalName));
    for (const DbcMessage& message : m_database.messages) {
        QStringList switches;
        bool everySwitchedNamed = true, anySwitched = false;
        for (const DbcSignal& signal : message.signalList) {
            if (signal.isMultiplexor && !signal.isMultiplexed)
                switches.append(signal.name);
            if (signal.isMultiplexed) {
                anySwitched = true;
                everySwitchedNamed = everySwitchedNamed && named.contains(qMakePair(message.id, signal.name));
            }
        }
        if (switches.size() < 2 || (anySwitched && everySwitchedNamed))
            continue;
        const int position = m_headerPositions.value(message.name, -1);
        warn(position, message.name,
             QStringLiteral("Message %1 (%2) has %3 switches (M) that no other switch selects: %4, and no "
                            "SG_MUL_VAL_ says which one selects each signal; other tools refuse such a message")
                 .arg(message.name)
                 .arg(message.id)
                 .arg(switches.size())
                 .arg(switches.join(QStringLiteral(", "))));
    }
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
