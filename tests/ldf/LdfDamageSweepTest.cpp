// Published LIN descriptions, one statement damaged at a time, must read as
// the same file without that statement reads: a damaged statement costs only
// itself. A statement is a header item, an item of a section ("A: 8, 0, M;",
// "F1 delay 10 ms;", "logical_value, 0, \"off\";") or the head of a block
// ("F1: 0x10, M, 2 {", "Frames {"), whose file without it lacks the whole
// block. The damages, each a row of the table below:
//   - a word deleted (one the statement's grammar needs: deleting an item of
//     a name list, or the only word, leaves a valid statement or none);
//   - its ';' deleted;
//   - a stray '"', '{', '}' or ';' put before or after a word (a ';' before
//     the statement or right after its last word only makes an empty one);
//   - a line break put inside a text;
//   - one of those four marks put before a text, before a number or sign,
//     or before a signal's initial value;
//   - an extra '}' right before a block's own '}' (the block is the
//     statement), a '{' deleted (of a block, an array or a command's
//     arguments), a ',' deleted, a digit of a number made a letter, a
//     section's name misspelt (a letter deleted; the section is the
//     statement); a frame's identifier, length or signal offset made no
//     number fails the load, as the format's rules say, so such a file may
//     be refused, named by the frame or signal and the word the damage made;
//   - an unknown section holding blocks put in before a section: nothing of
//     the file may go, and the section put in is named once;
//   - a block's '}' moved one line down onto the next block's head
//     ("E2 { }", E2's items after it), or deleted where the next block's
//     head follows it: of a section, of a block that holds no blocks (a
//     frame's signals, a table, an encoding) or of a node's block. The
//     block ends before that head, and the lost or moved '}' is named once;
//   - such a '}' moved down past the next head and one or two of its items,
//     each alone on its line ("E2 {", "logical_value, 0, \"x\"; }"): the
//     block ends before that head, and the items after the '}' stay with the
//     block they are written in;
//   - a block's '}' alone on its line moved up to the end of the line before
//     its last item, both lines holding an item alone ("F1; }", "F2;" after
//     it): the damaged statement runs to that item, which may cost itself;
//   - an unknown section put in among the items of a section or a frame
//     that holds no blocks: one statement by its braces, named once;
//   - an extra '}' right after the ';' of a statement in a node's attribute
//     block: it costs nothing but its naming;
//   - two of the damages above, each in a statement of its own on lines of
//     its own: each may cost its statement and is named once;
//   - a '}' put in right before a statement's ';', after its last word or
//     text, with and without a blank; a schedule command's '}' moved past
//     its delay, before the entry's ';' (on its line, with and without a
//     blank, or alone on the next line): the block goes on after it, so
//     it costs the statement at most, named once.
// Each damaged file is compared, field by field (LdfTest::modelFields), with
// the file with the statement blanked out (its line breaks kept, so that
// every line keeps its number): it must load wherever that file loads, and
// keep its fields (see lostFacts for which count). Where that file does not
// load (a signal a frame places, a frame head, the master, the protocol
// version), each row draws such cases apart: the damaged file is then
// compared with the original, and may differ in the statement's own facts
// only (see OwnFacts); or it is refused for the reasons that file is (the
// statement's object did not read, and a frame that places it, or a table
// that polls it, fails the load as the format's rules say). Its warnings and
// errors are compared with those of that file (or of the original alone)
// and of the original: it must give exactly one more, naming the damaged
// statement; two messages for one statement ("Missing ';'" and "Invalid
// statement") count as two; compared with the original, a message about the
// statement's lost objects ("Signal A not found for frame F") is what the
// loss costs, not another naming. The reader's messages name a statement by
// its text ("Missing ';' at the end of: A: 8, 0, M") or by its line ("Stray
// '}' on line 12 skipped"); a message names the damaged statement when the
// text it quotes is a part of it (or holds it whole), or the line it gives
// is one of it. A statement the reader does not read (one of Signal_groups,
// a node's wakeup_time) needs naming only where a quote or brace is put in it.
//
// The files: every LDF file in tests/data/ldf (published descriptions,
// copied as their authors wrote them) that loads. To explore,
// HX_LDF_SWEEP_DIR names other folders (':' between them),
// HX_LDF_SWEEP_SEED another seed, HX_LDF_SWEEP_CASES the cases per damage and
// HX_LDF_SWEEP_SHOWN the failing cases a row prints; HX_LDF_SWEEP_ALL=1
// checks every row in full, also what is not yet expected to hold, and
// HX_LDF_SWEEP_STRICT_NEW=1 the rows that await mends of the reader (see
// DamageRow::awaitsReaderMend).

#include "LdfModelFields.h"

#include "common/log/HxLog.h"
#include "ldf/LdfLoader.h"
#include "ldf/LdfParser.h"
#include "ldf/LdfText.h"
#include "tests/support/DamageSweep.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using HxTest::envInt;
using HxTest::lineOf;
using HxTest::linesOf;

constexpr uint32_t kSeed = 20261216;
constexpr int kCasesPerDamage = 60;
constexpr int kFailuresShown = 5;
constexpr int kFactsShown = 8;

enum class Damage {
    WordDeleted,
    SemicolonDeleted,
    StrayQuote,
    StrayOpeningBrace,
    StrayClosingBrace,
    StraySemicolon,
    LineBreakInText,
    StrayMarkBeforeText,
    StrayMarkBeforeNumber,
    StrayMarkBeforeInitialValue,
    ExtraClosingBrace,
    OpeningBraceDeleted,
    CommaDeleted,
    DigitMadeLetter,
    SectionNameMisspelt,
    UnknownSectionInserted,
    TwoDamages,
    ClosingBraceMovedDown,
    ClosingBraceDeletedBeforeBlock,
    UnknownSectionNested,
    ExtraClosingBraceInNode,
    ClosingBraceBeforeSemicolon,
    CommandClosingAfterDelay,
    ClosingBraceMovedPastItems,
    ClosingBraceMovedUp,
};

// Which cases a row draws: those whose file without the statement loads
// (compared with that file), or those whose file without it is refused
// (compared with the original; see lostFactsAgainstOriginal).
enum class Without { Loads, Refused };

struct DamageRow {
    Damage damage;
    Without without;
    const char* name;
    // The switches, one for each half of the check. A half not yet expected
    // to hold still runs and prints what fails; the row is then skipped with
    // that summary (HX_LDF_SWEEP_ALL=1 checks both halves of every row).
    bool factsHold; // loads, and no field of another statement lost or changed
    bool namedOnce; // one new message, naming the damaged statement
    // A half that does not hold yet because of faults of the reader being
    // mended: HX_LDF_SWEEP_STRICT_NEW=1 checks it, so that the row can be
    // switched on once the mends are in.
    bool awaitsReaderMend = false;
};

const DamageRow kRows[] = {
    {Damage::WordDeleted, Without::Loads, "a word deleted", true, true},
    {Damage::SemicolonDeleted, Without::Loads, "its ';' deleted", true, true},
    {Damage::StrayQuote, Without::Loads, "a stray '\"' before or after a word", true, true},
    {Damage::StrayOpeningBrace, Without::Loads, "a stray '{' before or after a word", true, true},
    {Damage::StrayClosingBrace, Without::Loads, "a stray '}' before or after a word", true, true},
    {Damage::StraySemicolon, Without::Loads, "a stray ';' before or after a word", true, true},
    {Damage::LineBreakInText, Without::Loads, "a line break inside a text", true, true},
    {Damage::StrayMarkBeforeText, Without::Loads, "a stray mark before a text", true, true},
    {Damage::StrayMarkBeforeNumber, Without::Loads, "a stray mark before a number or sign", true, true},
    {Damage::StrayMarkBeforeInitialValue, Without::Loads, "a stray mark before a signal's initial value", true, true},
    {Damage::WordDeleted, Without::Refused, "a word deleted", true, true},
    {Damage::SemicolonDeleted, Without::Refused, "its ';' deleted", true, true},
    {Damage::StrayQuote, Without::Refused, "a stray '\"' before or after a word", true, true},
    {Damage::StrayOpeningBrace, Without::Refused, "a stray '{' before or after a word", true, true},
    {Damage::StrayClosingBrace, Without::Refused, "a stray '}' before or after a word", true, true},
    {Damage::StraySemicolon, Without::Refused, "a stray ';' before or after a word", true, true},
    {Damage::LineBreakInText, Without::Refused, "a line break inside a text", true, true},
    {Damage::StrayMarkBeforeText, Without::Refused, "a stray mark before a text", true, true},
    {Damage::StrayMarkBeforeNumber, Without::Refused, "a stray mark before a number or sign", true, true},
    {Damage::StrayMarkBeforeInitialValue, Without::Refused, "a stray mark before a signal's initial value", true, true},
    {Damage::ExtraClosingBrace, Without::Loads, "an extra '}' before a block's '}'", true, true},
    {Damage::OpeningBraceDeleted, Without::Loads, "a '{' deleted", true, true},
    {Damage::CommaDeleted, Without::Loads, "a ',' deleted", true, true},
    {Damage::DigitMadeLetter, Without::Loads, "a digit made a letter", true, true},
    {Damage::SectionNameMisspelt, Without::Loads, "a section's name misspelt", true, true},
    {Damage::UnknownSectionInserted, Without::Loads, "an unknown section holding blocks put in", true, true},
    {Damage::TwoDamages, Without::Loads, "two damages in one file", true, true},
    {Damage::ExtraClosingBrace, Without::Refused, "an extra '}' before a block's '}'", true, true},
    {Damage::OpeningBraceDeleted, Without::Refused, "a '{' deleted", true, true},
    {Damage::CommaDeleted, Without::Refused, "a ',' deleted", true, true},
    {Damage::DigitMadeLetter, Without::Refused, "a digit made a letter", true, true},
    {Damage::SectionNameMisspelt, Without::Refused, "a section's name misspelt", true, true},
    {Damage::ClosingBraceMovedDown, Without::Loads, "a block's '}' moved down onto the next block's head", true, true},
    {Damage::ClosingBraceDeletedBeforeBlock, Without::Loads, "a block's '}' deleted, a block after it", true, true},
    {Damage::UnknownSectionNested, Without::Loads, "an unknown section put in among a known one's items", true, true},
    {Damage::ExtraClosingBraceInNode, Without::Loads, "an extra '}' after a ';' in a node's block", true, true},
    {Damage::ClosingBraceMovedDown, Without::Refused, "a block's '}' moved down onto the next block's head", true, true},
    {Damage::ClosingBraceDeletedBeforeBlock, Without::Refused, "a block's '}' deleted, a block after it", true, true},
    {Damage::ExtraClosingBraceInNode, Without::Refused, "an extra '}' after a ';' in a node's block", true, true},
    {Damage::ClosingBraceBeforeSemicolon, Without::Loads, "a '}' before a statement's ';'", true, true},
    {Damage::CommandClosingAfterDelay, Without::Loads, "a command's '}' moved after its delay", true, true},
    {Damage::ClosingBraceBeforeSemicolon, Without::Refused, "a '}' before a statement's ';'", true, true},
    {Damage::ClosingBraceMovedPastItems, Without::Loads,
     "a block's '}' moved down past the next head and its first items", true, true},
    {Damage::ClosingBraceMovedPastItems, Without::Refused,
     "a block's '}' moved down past the next head and its first items", true, true},
    {Damage::ClosingBraceMovedUp, Without::Loads, "a block's '}' moved up past its last item", true, true},
    {Damage::ClosingBraceMovedUp, Without::Refused, "a block's '}' moved up past its last item", true, true},
};

// The damages a file with two damages draws from, each for a statement of
// its own.
const Damage kTwoDamageKinds[] = {
    Damage::WordDeleted,          Damage::SemicolonDeleted,      Damage::StrayQuote,
    Damage::StrayOpeningBrace,    Damage::StrayClosingBrace,     Damage::StraySemicolon,
    Damage::LineBreakInText,      Damage::StrayMarkBeforeText,   Damage::StrayMarkBeforeNumber,
    Damage::StrayMarkBeforeInitialValue,
};

const char* damageName(Damage damage) {
    for (const DamageRow& row : kRows)
        if (row.damage == damage)
            return row.name;
    return "";
}

bool isSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

bool isPunctuation(QChar c) {
    return c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char(',')
        || c == QLatin1Char(':') || c == QLatin1Char('=') || c == QLatin1Char('"');
}

// ------------------------------------------------------------ statements

// A word, a quoted text, a punctuation mark or the ';' of a statement,
// [begin, end) in the file.
struct Piece {
    enum Type { Word, Text, Mark, Semicolon } type;
    int begin;
    int end;
    QString value;
};

struct StatementInFile {
    int begin = 0;
    int end = 0;        // past its ';', or past the '}' of a block
    int headEnd = 0;    // a block's '{'; `end` for an item
    bool block = false;
    QString kind;       // where it stands, for the tallies: "Frames block head", "Node_attributes configured_NAD"
    QString section;    // the section it is (the head of) or stands in; empty for a header item
    QStringList path;   // the blocks it stands in: {"Node_attributes", "S1"}
    std::vector<Piece> pieces; // of an item, or of a block's head
};

// The sections whose items are blocks ("F1: ... { ... }"); in every other
// section, and inside those blocks, braces belong to an item up to its ';'
// (signal arrays, schedule commands). A node's block in Node_attributes
// holds blocks again (configurable_frames).
bool holdsBlocks(const QStringList& path) {
    static const QStringList sectionsOfBlocks = {
        QStringLiteral("Frames"), QStringLiteral("Diagnostic_frames"), QStringLiteral("Node_attributes"),
        QStringLiteral("Schedule_tables"), QStringLiteral("Signal_encoding_types")};
    if (path.isEmpty())
        return true;
    if (path.size() == 1)
        return sectionsOfBlocks.contains(path.front());
    return path.size() == 2 && path.front() == QLatin1String("Node_attributes");
}

std::vector<Piece> piecesOf(const QString& content, int from, int to) {
    std::vector<Piece> pieces;
    int i = from;
    while (i < to) {
        const QChar c = content.at(i);
        if (isSpace(c)) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            int close = content.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0 || close >= to)
                close = to - 1;
            pieces.push_back({Piece::Text, i, close + 1, content.mid(i, close + 1 - i)});
            i = close + 1;
        } else if (c == QLatin1Char(';')) {
            pieces.push_back({Piece::Semicolon, i, i + 1, QStringLiteral(";")});
            ++i;
        } else if (isPunctuation(c)) {
            pieces.push_back({Piece::Mark, i, i + 1, QString(c)});
            ++i;
        } else {
            int end = i + 1;
            while (end < to && !isSpace(content.at(end)) && !isPunctuation(content.at(end)))
                ++end;
            pieces.push_back({Piece::Word, i, end, content.mid(i, end - i)});
            i = end;
        }
    }
    return pieces;
}

QString firstWord(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces)
        if (piece.type == Piece::Word)
            return piece.value;
    return QString();
}

QString kindOf(const QStringList& path, const StatementInFile& statement) {
    const QString word = firstWord(statement.pieces);
    if (path.isEmpty())
        return statement.block ? QStringLiteral("section head") : QStringLiteral("header ") + word;
    const QString section = path.front();
    if (statement.block)
        return path.size() == 1 ? section + QStringLiteral(" block head") : word + QStringLiteral(" block head");
    if (path.size() == 1)
        return section == QLatin1String("Nodes") ? section + QLatin1Char(' ') + word : section;
    if (section == QLatin1String("Node_attributes") || section == QLatin1String("Signal_encoding_types"))
        return path.size() == 2 ? section + QLatin1Char(' ') + word : path.back() + QStringLiteral(" item");
    return section + QStringLiteral(" item");
}

// The end of a text that opens at `open`, or of the range.
int textEnd(const QString& content, int open, int to) {
    const int close = content.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 || close >= to ? to : close + 1;
}

// The '}' that closes the '{' at `open`, or -1.
int closingBrace(const QString& content, int open, int to) {
    int depth = 0;
    for (int i = open; i < to; ++i) {
        const QChar c = content.at(i);
        if (c == QLatin1Char('"'))
            i = textEnd(content, i, to) - 1;
        else if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && --depth == 0)
            return i;
    }
    return -1;
}

// The statements of [from, to) of a comment-free text, at the level `path`
// names, and those of the blocks among them.
void collectStatements(const QString& content, int from, int to, const QStringList& path,
                       std::vector<StatementInFile>& out) {
    const bool blocks = holdsBlocks(path);
    int i = from;
    while (i < to) {
        if (isSpace(content.at(i))) {
            ++i;
            continue;
        }
        StatementInFile statement;
        statement.begin = i;
        int depth = 0;
        int end = -1;
        for (int k = i; k < to && end < 0; ++k) {
            const QChar c = content.at(k);
            if (c == QLatin1Char('"')) {
                k = textEnd(content, k, to) - 1;
            } else if (c == QLatin1Char('{') && blocks) {
                const int close = closingBrace(content, k, to);
                if (close < 0)
                    return; // published files close their blocks; nothing to sweep past one that does not
                statement.block = true;
                statement.headEnd = k;
                end = close + 1;
            } else if (c == QLatin1Char('{')) {
                ++depth;
            } else if (c == QLatin1Char('}') && depth > 0) {
                --depth;
            } else if (c == QLatin1Char('}')) {
                return; // a stray '}' at this level: not a published file's form
            } else if (c == QLatin1Char(';') && depth == 0) {
                end = k + 1;
            }
        }
        if (end < 0)
            return; // an item left without its ';' at the end: not swept
        statement.end = end;
        if (!statement.block)
            statement.headEnd = end;
        statement.pieces = piecesOf(content, statement.begin, statement.headEnd);
        statement.kind = kindOf(path, statement);
        const QString name = firstWord(statement.pieces);
        statement.section = !path.isEmpty() ? path.front() : statement.block ? name : QString();
        statement.path = path;
        if (!statement.pieces.empty())
            out.push_back(statement);
        if (statement.block)
            collectStatements(content, statement.headEnd + 1, statement.end - 1, path + QStringList{name}, out);
        i = end;
    }
}

// The sections of the grammar that the reader has no use for.
bool isUnreadSection(const QString& section) {
    return section == QLatin1String("composite") || section == QLatin1String("Signal_groups")
        || section == QLatin1String("Dynamic_frames") || section == QLatin1String("Diagnostic_addresses");
}

bool isGrammarSection(const QString& section) {
    static const QStringList sections = {
        QStringLiteral("Nodes"), QStringLiteral("Signals"), QStringLiteral("Diagnostic_signals"),
        QStringLiteral("Frames"), QStringLiteral("Sporadic_frames"), QStringLiteral("Event_triggered_frames"),
        QStringLiteral("Diagnostic_frames"), QStringLiteral("Node_attributes"), QStringLiteral("Schedule_tables"),
        QStringLiteral("Signal_encoding_types"), QStringLiteral("Signal_representation"),
        QStringLiteral("composite"), QStringLiteral("Signal_groups"), QStringLiteral("Dynamic_frames"),
        QStringLiteral("Diagnostic_addresses")};
    return sections.contains(section);
}

// Damages that the reader must name even in a statement it does not read:
// they move where a block ends, or make a section it does not know.
bool namedEvenUnread(Damage damage) {
    return damage == Damage::StrayQuote || damage == Damage::StrayOpeningBrace || damage == Damage::StrayClosingBrace
        || damage == Damage::StrayMarkBeforeText || damage == Damage::StrayMarkBeforeNumber
        || damage == Damage::StrayMarkBeforeInitialValue || damage == Damage::ExtraClosingBrace
        || damage == Damage::OpeningBraceDeleted || damage == Damage::SectionNameMisspelt
        || damage == Damage::UnknownSectionInserted || damage == Damage::ClosingBraceMovedDown
        || damage == Damage::ClosingBraceDeletedBeforeBlock || damage == Damage::UnknownSectionNested
        || damage == Damage::ExtraClosingBraceInNode || damage == Damage::ClosingBraceBeforeSemicolon
        || damage == Damage::CommandClosingAfterDelay || damage == Damage::ClosingBraceMovedPastItems
        || damage == Damage::ClosingBraceMovedUp;
}

// ------------------------------------------------------------ readings

struct Reading {
    bool loaded = false;
    LdfTest::ModelFields fields;
    std::vector<QString> problems; // every warning and error
};

// Schedule tables and their entries are given by place in modelFields; here
// a table is named by its name (and which of that name it is) and an entry by
// its frame, or its command with its arguments (and which entry of that it
// is), so that a table or entry missing does not move every later one.
LdfTest::ModelFields keyedByName(const LdfTest::ModelFields& fields) {
    static const QRegularExpression table(QStringLiteral("^schedule table #(\\d+) ('[^']*')( entry #(\\d+))? (.*)$"));
    // The frame of each entry, and the place each entry and table takes.
    QHash<QString, QString> entryFrame; // "table#entry" -> frame, or command and arguments
    for (const auto& field : fields) {
        const QRegularExpressionMatch m = table.match(field.first);
        if (!m.hasMatch() || m.capturedLength(4) == 0 || field.second.isEmpty())
            continue;
        const QString entry = m.captured(1) + QLatin1Char('#') + m.captured(4);
        if (m.captured(5) == QLatin1String("frame"))
            entryFrame.insert(entry, field.second);
        else if (m.captured(5) == QLatin1String("command") || m.captured(5) == QLatin1String("arguments"))
            entryFrame[entry] += QLatin1Char(' ') + field.second;
    }
    QHash<QString, QString> tableKey, entryKey;
    QHash<QString, int> tablesOfName, entriesOfFrame;
    LdfTest::ModelFields out;
    out.reserve(fields.size());
    for (const auto& field : fields) {
        const QRegularExpressionMatch m = table.match(field.first);
        if (!m.hasMatch()) {
            out.push_back(field);
            continue;
        }
        const QString index = m.captured(1);
        if (!tableKey.contains(index))
            tableKey.insert(index, QStringLiteral("schedule table %1 #%2").arg(m.captured(2)).arg(tablesOfName[m.captured(2)]++));
        QString key = tableKey.value(index);
        if (m.capturedLength(4) > 0) {
            const QString entry = index + QLatin1Char('#') + m.captured(4);
            if (!entryKey.contains(entry)) {
                const QString frame = entryFrame.value(entry);
                const QString ofFrame = key + QLatin1Char(' ') + frame;
                entryKey.insert(entry, QStringLiteral(" entry %1 #%2").arg(frame).arg(entriesOfFrame[ofFrame]++));
            }
            key += entryKey.value(entry);
        }
        out.emplace_back(key + QLatin1Char(' ') + m.captured(5), field.second);
    }
    return out;
}

// As the program reads a file: the parser class its version chooses.
Reading read(const QString& text, const QString& name) {
    HxTest::LogCapture capture;
    const Common::LdfText scanned(text);
    std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(detectLdfProtocolVersion(scanned)));
    Reading reading;
    reading.loaded = parser->loadText(scanned, name);
    if (reading.loaded)
        reading.fields = keyedByName(LdfTest::modelFields(*parser));
    for (const auto& line : capture.lines())
        if (line.first >= Common::LogWarning)
            reading.problems.push_back(QString::fromStdString(line.second));
    return reading;
}

struct LdfFile {
    QString name;
    QString text; // line ends as "\n"
    Reading original;
    std::vector<StatementInFile> statements;
};

std::vector<LdfFile> loadCorpus(const QStringList& folders) {
    std::vector<LdfFile> files;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            if (!name.endsWith(QLatin1String(".ldf"), Qt::CaseInsensitive))
                continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            LdfFile ldf;
            ldf.name = name;
            ldf.text = Common::LdfParser::decodeFileBytes(file.readAll(), QString());
            ldf.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            ldf.text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            ldf.original = read(ldf.text, name);
            if (!ldf.original.loaded)
                continue;
            // Statements are found in the text with its comments blanked, as
            // the reader sees it; positions are those of the file.
            collectStatements(Common::LdfText(ldf.text).content(), 0, ldf.text.size(), {}, ldf.statements);
            files.push_back(std::move(ldf));
        }
    }
    return files;
}

// HX_LDF_SWEEP_DIR may name several folders, ':' between them.
QStringList corpusFolders() {
    return HxTest::sweepFolders("HX_LDF_SWEEP_DIR", QStringLiteral("ldf"));
}

const std::vector<LdfFile>& corpus() {
    static const std::vector<LdfFile> files = loadCorpus(corpusFolders());
    return files;
}

// ------------------------------------------------------------ damages

bool isMark(const Piece& piece, char mark) {
    return piece.type == Piece::Mark && piece.value == QLatin1Char(mark);
}

// Whether deleting the word at `index` leaves a statement its grammar still
// allows (or none): the only word, or an item of a list of names (slaves,
// subscribers, a sporadic or event-triggered frame's frames, a
// representation's signals, fault state signals), which leaves an empty item
// the list reads past.
bool isOptionalWord(const StatementInFile& statement, size_t index) {
    const auto& p = statement.pieces;
    const auto words = std::count_if(p.begin(), p.end(), [](const Piece& piece) { return piece.type == Piece::Word; });
    if (words == 1)
        return true;
    const bool listItem = index > 0 && (isMark(p[index - 1], ',') || isMark(p[index - 1], ':') || isMark(p[index - 1], '='))
        && index + 1 < p.size() && (isMark(p[index + 1], ',') || p[index + 1].type == Piece::Semicolon);
    if (!listItem)
        return false;
    const QString kind = statement.kind;
    if (kind == QLatin1String("Nodes Slaves") || kind == QLatin1String("Sporadic_frames")
        || kind == QLatin1String("Signal_representation")
        || kind == QLatin1String("Node_attributes fault_state_signals"))
        return true;
    // A signal's subscribers follow its size, initial value and publisher.
    if (kind == QLatin1String("Signals") || kind == QLatin1String("Diagnostic_signals")) {
        int commas = 0;
        for (size_t k = 0; k < index; ++k)
            commas += isMark(p[k], ',') ? 1 : 0;
        const bool array = std::any_of(p.begin(), p.end(), [](const Piece& piece) { return isMark(piece, '{'); });
        return !array && commas >= 3;
    }
    // An event-triggered frame's frames follow its id, its first number.
    if (kind == QLatin1String("Event_triggered_frames"))
        return std::any_of(p.begin(), p.begin() + long(index),
                           [](const Piece& piece) { return piece.type == Piece::Word && piece.value.front().isDigit(); });
    return false;
}

struct DamagedFile {
    QString text;
    int from = 0; // the damaged statement, [from, to) in `text`
    int to = 0;
    // A "," lost between two numbers joins them into one ("8,0" read as
    // "80"): a signal's size may grow past what its frame holds, and the
    // frame's rules then refuse the file.
    bool mayRefuse = false;
    // An item the damage moved out of its block, by its first word: what its
    // loss costs is said of it ("Response error signal A not found in frames").
    QString movedOut;
};

QString spliced(const QString& text, int begin, int end, const QString& with) {
    return text.left(begin) + with + text.mid(end);
}

DamagedFile deleted(const QString& text, const StatementInFile& statement, const Piece& piece) {
    return {spliced(text, piece.begin, piece.end, QString()), statement.begin,
            statement.end - (piece.end - piece.begin)};
}

DamagedFile inserted(const QString& text, const StatementInFile& statement, int at, const QString& what) {
    return {spliced(text, at, at, what), statement.begin, statement.end + int(what.size())};
}

// Whether a '//' comment follows the position on its line.
bool commentFollowsOnLine(const QString& text, int position) {
    const int lineEnd = text.indexOf(QLatin1Char('\n'), position);
    const int comment = text.indexOf(QLatin1String("//"), position);
    return comment >= 0 && (lineEnd < 0 || comment < lineEnd);
}

// Whether the block ends where the next block's head stands once its '}' is
// lost: a section, a block that holds no blocks (a frame's signals, a
// table, an encoding), or a node's block.
bool endsAtNextHead(const StatementInFile& statement) {
    static const QStringList sectionsOfLeaves = {QStringLiteral("Frames"), QStringLiteral("Diagnostic_frames"),
                                                 QStringLiteral("Schedule_tables"),
                                                 QStringLiteral("Signal_encoding_types"),
                                                 QStringLiteral("Node_attributes")};
    if (!statement.block)
        return false;
    if (statement.path.isEmpty())
        return isGrammarSection(firstWord(statement.pieces));
    return statement.path.size() == 1 && sectionsOfLeaves.contains(statement.path.front());
}

// Where the block's '}' is its line's last token and the next line is the
// next block's head alone ("E2 {", "Signal_representation {"): the '{' of
// that head, else -1.
int nextHeadOpening(const QString& text, const StatementInFile& statement) {
    const int close = statement.end - 1;
    const int lineEnd = text.indexOf(QLatin1Char('\n'), close);
    if (lineEnd < 0 || !text.mid(close + 1, lineEnd - close - 1).trimmed().isEmpty())
        return -1;
    int nextEnd = text.indexOf(QLatin1Char('\n'), lineEnd + 1);
    if (nextEnd < 0)
        nextEnd = int(text.size());
    const QString line = text.mid(lineEnd + 1, nextEnd - lineEnd - 1);
    const QString head = line.trimmed();
    if (!head.endsWith(QLatin1Char('{')) || head.count(QLatin1Char('{')) != 1 || head.contains(QLatin1Char('}'))
        || head.contains(QLatin1Char(';')) || head.contains(QLatin1Char('"')) || head.contains(QLatin1Char('/')))
        return -1;
    if (statement.path.isEmpty() && !isGrammarSection(head.left(head.size() - 1).trimmed()))
        return -1;
    return lineEnd + 1 + int(line.indexOf(QLatin1Char('{')));
}

// A '}' put in between a statement's last word (or text) and its ';', with
// and without a blank before it ("50 ms };", "50 ms};"): its block goes on
// after it, so it costs the statement at most.
void closingBraceBeforeSemicolon(const QString& text, const StatementInFile& statement, std::vector<DamagedFile>& out) {
    const auto& pieces = statement.pieces;
    if (statement.block || pieces.size() < 2 || pieces.back().type != Piece::Semicolon)
        return;
    const Piece& last = pieces[pieces.size() - 2];
    if (last.type != Piece::Word && last.type != Piece::Text)
        return;
    for (const char* brace : {" }", "}"})
        out.push_back(inserted(text, statement, last.end, QString::fromLatin1(brace)));
}

// A schedule command's '}' moved from before its "delay" to after it, before
// the entry's ';': on the delay's line, with and without a blank, or alone
// on the next line ("AssignNAD { S delay 10 ms };").
void commandClosingAfterDelay(const QString& text, const StatementInFile& statement, std::vector<DamagedFile>& out) {
    const auto& pieces = statement.pieces;
    if (statement.block || statement.path.size() != 2 || statement.path.front() != QLatin1String("Schedule_tables")
        || pieces.size() < 4 || pieces.back().type != Piece::Semicolon || pieces[pieces.size() - 2].type != Piece::Word)
        return;
    const auto close = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return isMark(p, '}'); });
    if (close == pieces.end() || close + 1 == pieces.end() || close[1].value != QLatin1String("delay"))
        return;
    const QString without = spliced(text, close->begin, close->end, QString());
    const int lastEnd = pieces[pieces.size() - 2].end - 1; // in `without`
    for (const char* brace : {" }", "}", "\n    }"}) {
        const QString what = QString::fromLatin1(brace);
        out.push_back({spliced(without, lastEnd, lastEnd, what), statement.begin, statement.end - 1 + int(what.size())});
    }
}

// The line [begin, end) of `content` (comments blanked): the ";" of the
// one item it holds alone, no brace in it, else -1.
int itemLineSemicolon(const QString& content, int begin, int end) {
    const QString line = content.mid(begin, end - begin);
    const QString item = line.trimmed();
    if (!item.endsWith(QLatin1Char(';')) || item.count(QLatin1Char(';')) != 1 || item.contains(QLatin1Char('{'))
        || item.contains(QLatin1Char('}')))
        return -1;
    return begin + int(line.lastIndexOf(QLatin1Char(';')));
}

// A block's '}' moved down past the next block's head (alone on its line,
// as for the '}' moved onto it) and one or two of its items, each alone on
// its line: put after the last item's ';' ("E2 {", "logical_value, 0,
// \"x\"; }"); the block's own line keeps its blanks.
void movedPastItems(const QString& text, const StatementInFile& statement, std::vector<DamagedFile>& out) {
    const int opening = endsAtNextHead(statement) ? nextHeadOpening(text, statement) : -1;
    if (opening < 0)
        return;
    const QString content = Common::LdfText(text).content();
    const QString without = spliced(text, statement.end - 1, statement.end, QString());
    int lineEnd = int(text.indexOf(QLatin1Char('\n'), opening));
    for (int items = 1; items <= 2 && lineEnd >= 0; ++items) {
        int nextEnd = int(text.indexOf(QLatin1Char('\n'), lineEnd + 1));
        if (nextEnd < 0)
            nextEnd = int(text.size());
        const int semicolon = itemLineSemicolon(content, lineEnd + 1, nextEnd);
        if (semicolon < 0)
            return;
        // (The ';' moves up by the '}' taken out before it.)
        out.push_back(
            {spliced(without, semicolon, semicolon, QStringLiteral(" }")), statement.begin, statement.end - 1});
        lineEnd = nextEnd < text.size() ? nextEnd : -1;
    }
}

// A block's '}' alone on its line, moved up to the end of the line before
// its last item ("F1; }", "F2;" after it), where both lines hold an item
// alone: the last item then stands after the block, and may cost itself
// (the statement the damage spans runs to that item's ';').
void movedUp(const QString& text, const StatementInFile& statement, std::vector<DamagedFile>& out) {
    if (!statement.block || isUnreadSection(statement.section))
        return;
    const int close = statement.end - 1;
    const int closeLine = int(text.lastIndexOf(QLatin1Char('\n'), close));
    if (closeLine < 0 || !text.mid(closeLine + 1, close - closeLine - 1).trimmed().isEmpty())
        return;
    const QString content = Common::LdfText(text).content();
    const int lastLine = int(text.lastIndexOf(QLatin1Char('\n'), closeLine - 1));
    const int beforeLine = lastLine > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), lastLine - 1)) : -1;
    if (lastLine < 0 || beforeLine < 0 || beforeLine < statement.headEnd)
        return;
    const int last = itemLineSemicolon(content, lastLine + 1, closeLine);
    const int before = itemLineSemicolon(content, beforeLine + 1, lastLine);
    if (last < 0 || before < 0)
        return;
    const QString without = spliced(text, close, close + 1, QString());
    out.push_back({spliced(without, before + 1, before + 1, QStringLiteral(" }")), statement.begin, last + 3, false,
                   firstWord(piecesOf(content, lastLine + 1, last))});
}

// The damages of one kind a statement can take: the damaged file of each.
std::vector<DamagedFile> damagesOf(Damage damage, const QString& text, const StatementInFile& statement) {
    std::vector<DamagedFile> out;
    const auto& pieces = statement.pieces;
    // A ';' before the statement, or right after its last word, makes an
    // empty statement: no damage.
    auto strays = [&](const QString& mark) {
        const bool semicolon = mark == QLatin1String(";");
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].type != Piece::Word)
                continue;
            if (!(semicolon && i == 0))
                out.push_back(inserted(text, statement, pieces[i].begin, mark));
            if (!(semicolon && i + 1 < pieces.size() && pieces[i + 1].type == Piece::Semicolon))
                out.push_back(inserted(text, statement, pieces[i].end, mark));
        }
    };
    // Each of the stray marks put right before the piece at `index` (never
    // the statement's first).
    auto marksBefore = [&](size_t index) {
        if (index == 0 || index >= pieces.size())
            return;
        for (const char* mark : {"{", "}", ";", "\""})
            out.push_back(inserted(text, statement, pieces[index].begin, QString::fromLatin1(mark)));
    };
    // A signal's initial value follows the comma after its size: a number,
    // or the "{" of an array (pieces.size() where none is).
    size_t initialValue = pieces.size();
    if (!statement.block && (statement.kind == QLatin1String("Signals")
                             || statement.kind == QLatin1String("Diagnostic_signals"))) {
        const auto comma = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return isMark(p, ','); });
        initialValue = std::min(pieces.size(), size_t(comma - pieces.begin()) + 1);
    }
    switch (damage) {
    case Damage::StrayMarkBeforeText:
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].type == Piece::Text)
                marksBefore(i);
        break;
    case Damage::StrayMarkBeforeNumber: // but an initial value, a damage of its own
        for (size_t i = 0; i < pieces.size(); ++i) {
            const QChar c = pieces[i].type == Piece::Word ? pieces[i].value.front() : QChar();
            if (i != initialValue && (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')))
                marksBefore(i);
        }
        break;
    case Damage::StrayMarkBeforeInitialValue:
        marksBefore(initialValue);
        break;
    case Damage::WordDeleted:
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].type == Piece::Word && !isOptionalWord(statement, i))
                out.push_back(deleted(text, statement, pieces[i]));
        break;
    case Damage::SemicolonDeleted:
        if (!statement.block && pieces.size() > 1 && pieces.back().type == Piece::Semicolon)
            out.push_back(deleted(text, statement, pieces.back()));
        break;
    case Damage::StrayQuote:
        strays(QStringLiteral("\""));
        break;
    case Damage::StrayOpeningBrace:
        strays(QStringLiteral("{"));
        break;
    case Damage::StrayClosingBrace:
        strays(QStringLiteral("}"));
        break;
    case Damage::StraySemicolon:
        strays(QStringLiteral(";"));
        break;
    case Damage::ExtraClosingBrace:
        if (statement.block)
            out.push_back(inserted(text, statement, statement.end - 1, QStringLiteral("}")));
        break;
    case Damage::OpeningBraceDeleted:
        for (const Piece& piece : pieces)
            if (isMark(piece, '{'))
                out.push_back(deleted(text, statement, piece));
        if (statement.block)
            out.push_back({spliced(text, statement.headEnd, statement.headEnd + 1, QString()), statement.begin,
                           statement.end - 1});
        break;
    case Damage::CommaDeleted:
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!isMark(pieces[i], ','))
                continue;
            auto isNumberAt = [&](size_t k) {
                return k < pieces.size() && pieces[k].type == Piece::Word && pieces[k].value.front().isDigit();
            };
            // Left out: a "," without a blank on either side in the list
            // that defines the slaves. Deleted, it joins two names into one
            // ("LSM,CPM" read as "LSMCPM"), a slave no reader can tell from
            // one so named: the damage is a name misspelt, not a "," lost.
            const bool joinsNames = !isNumberAt(i - 1) && pieces[i].begin > 0 && !text.at(pieces[i].begin - 1).isSpace()
                && pieces[i].end < text.size() && !text.at(pieces[i].end).isSpace();
            if (joinsNames && statement.kind == QLatin1String("Nodes Slaves"))
                continue;
            out.push_back(deleted(text, statement, pieces[i]));
            out.back().mayRefuse = i > 0 && isNumberAt(i - 1) && isNumberAt(i + 1);
        }
        break;
    case Damage::DigitMadeLetter:
        // A letter no number holds (not a hexadecimal digit, 'x' or 'e').
        for (const Piece& piece : pieces) {
            const QChar c = piece.type == Piece::Word ? piece.value.front() : QChar();
            if (!(c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')))
                continue;
            for (int at = piece.begin; at < piece.end; ++at)
                if (text.at(at).isDigit())
                    out.push_back({spliced(text, at, at + 1, QStringLiteral("q")), statement.begin, statement.end});
        }
        break;
    case Damage::SectionNameMisspelt:
        if (statement.block && statement.path.isEmpty() && isGrammarSection(firstWord(pieces))) {
            const Piece& name = pieces.front();
            for (int at = name.begin; at < name.end; ++at)
                if (!isGrammarSection(spliced(name.value, at - name.begin, at - name.begin + 1, QString())))
                    out.push_back({spliced(text, at, at + 1, QString()), statement.begin, statement.end - 1});
        }
        break;
    case Damage::UnknownSectionInserted: // a case of its own: see unknownSectionBefore
    case Damage::UnknownSectionNested:   // see unknownSectionAmong
    case Damage::TwoDamages:             // see twoDamages
        break;
    case Damage::ClosingBraceMovedDown:
    case Damage::ClosingBraceDeletedBeforeBlock: {
        const int opening = endsAtNextHead(statement) ? nextHeadOpening(text, statement) : -1;
        if (opening < 0)
            break;
        // (The head's '{' moves up by the '}' taken out before it.)
        const QString without = spliced(text, statement.end - 1, statement.end, QString());
        if (damage == Damage::ClosingBraceDeletedBeforeBlock)
            out.push_back({without, statement.begin, statement.end - 1});
        else
            out.push_back(
                {spliced(without, opening, opening, QStringLiteral(" }")), statement.begin, statement.end - 1});
        break;
    }
    case Damage::ClosingBraceBeforeSemicolon:
        closingBraceBeforeSemicolon(text, statement, out);
        break;
    case Damage::CommandClosingAfterDelay:
        commandClosingAfterDelay(text, statement, out);
        break;
    case Damage::ClosingBraceMovedPastItems:
        movedPastItems(text, statement, out);
        break;
    case Damage::ClosingBraceMovedUp:
        movedUp(text, statement, out);
        break;
    case Damage::ExtraClosingBraceInNode:
        if (!statement.block && statement.path.size() >= 2 && statement.path.front() == QLatin1String("Node_attributes")
            && !pieces.empty() && pieces.back().type == Piece::Semicolon)
            out.push_back(inserted(text, statement, statement.end, QStringLiteral("}")));
        break;
    case Damage::LineBreakInText:
        for (const Piece& piece : pieces) {
            // Left out: a text that a "//" comment follows on its line. The
            // break puts the text's end and closing quote on the next line,
            // where that quote and one in the comment read as a text just as
            // well as a stray quote and a comment: no reader can tell which
            // the author meant, so where the statement ends is a guess.
            if (piece.type != Piece::Text || piece.end - piece.begin < 2 || commentFollowsOnLine(text, piece.end))
                continue;
            // A break anywhere inside: after the opening quote, up to just
            // before the closing one.
            for (int at = piece.begin + 1; at < piece.end; ++at)
                out.push_back(inserted(text, statement, at, QStringLiteral("\n")));
        }
        break;
    }
    return out;
}

// The file with [from, to) blanked out, its line breaks kept.
QString blanked(const QString& text, int from, int to) {
    QString out = text;
    for (int i = from; i < to; ++i)
        if (out.at(i) != QLatin1Char('\n'))
            out[i] = QLatin1Char(' ');
    return out;
}

// ------------------------------------------------------------ facts

// Whether a field lists names (", " between them): slaves, signals of the
// catalogue or of a frame, subscribers, encodings, frame names, configurable
// frames, a schedule command's arguments.
bool isList(const QString& field) {
    static const char* const lists[] = {" slaves", " signals", " subscribers", " encodings", " names", " frames",
                                        " arguments"};
    return std::any_of(std::begin(lists), std::end(lists),
                       [&](const char* list) { return field.endsWith(QLatin1String(list)); });
}

QStringList itemsOf(const QString& list) {
    return list.split(QStringLiteral(", "), Qt::SkipEmptyParts);
}

// The node attributes the reader reads, by the model field each writes.
const QHash<QString, QString>& attributeFields() {
    static const QHash<QString, QString> fields = {
        {QStringLiteral("LIN_protocol"), QStringLiteral("LIN protocol")},
        {QStringLiteral("configured_NAD"), QStringLiteral("configured NAD")},
        {QStringLiteral("initial_NAD"), QStringLiteral("initial NAD")},
        {QStringLiteral("product_id"), QStringLiteral("(?:supplier id|function id|variant)")},
        {QStringLiteral("response_error"), QStringLiteral("response error signal")},
        {QStringLiteral("fault_state_signals"), QStringLiteral("fault state signals")},
        {QStringLiteral("P2_min"), QStringLiteral("P2_min ms")},
        {QStringLiteral("ST_min"), QStringLiteral("ST_min ms")},
        {QStringLiteral("N_As_timeout"), QStringLiteral("N_As_timeout ms")},
        {QStringLiteral("N_Cr_timeout"), QStringLiteral("N_Cr_timeout ms")},
        {QStringLiteral("response_tolerance"), QStringLiteral("response tolerance %")},
    };
    return fields;
}

// The fields a statement writes itself, where the file without it may read
// the same by a default (LIN_speed 19.2 kbps, P2_min 50 ms) or by another
// statement of the same kind (a frame polled twice in a table): what the
// damaged statement puts there is its own value, never another's fact.
QString ownFieldsPattern(const StatementInFile& statement) {
    static const QHash<QString, QString> headerFields = {
        {QStringLiteral("LIN_protocol_version"), QStringLiteral("protocol version")},
        {QStringLiteral("LIN_speed"), QStringLiteral("LIN speed kbps")},
        {QStringLiteral("Channel_name"), QStringLiteral("channel name")},
        {QStringLiteral("LDF_file_revision"), QStringLiteral("file revision")},
        {QStringLiteral("LIN_sig_byte_order_big_endian"), QStringLiteral("big-endian signals")},
    };
    if (statement.block)
        return QString();
    const QString word = firstWord(statement.pieces);
    const QStringList& path = statement.path;
    if (path.isEmpty() && headerFields.contains(word))
        return QStringLiteral("^header %1$").arg(headerFields.value(word));
    if (path.size() == 2 && path.front() == QLatin1String("Node_attributes") && attributeFields().contains(word))
        return QStringLiteral("^slave '%1' %2$").arg(QRegularExpression::escape(path.back()), attributeFields().value(word));
    if (path.size() == 2 && path.front() == QLatin1String("Schedule_tables"))
        return QStringLiteral("^schedule table '%1' #\\d+ entry +%2 ")
            .arg(QRegularExpression::escape(path.back()), QRegularExpression::escape(word));
    return QString();
}

// A physical range is one fact: a later range of the same maximum replaces
// an earlier one whole, so the file without the statement may hold another
// range of that maximum that agrees with it in some fields.
QString rangeOf(const QString& field) {
    static const QRegularExpression range(QStringLiteral("^(.* physical range up to -?\\d+) "));
    return range.match(field).captured(1);
}

// The fields in which the damaged file differs from the file without the
// statement, but for those that may:
//   - the fields the statement writes (ownFieldsPattern);
//   - fields that depend on the statement: those the file without it reads
//     otherwise than the original does (its own object's fields, a default
//     the file then takes, every field of a physical range one of which
//     differs); of a list, the items that the original and the file without
//     the statement share are kept, whatever the statement adds;
//   - fields (and list items) only the damaged file holds: every other
//     statement is in the file without the statement too, so such a field (an
//     object, a signal of a frame, an encoding's value) comes from the
//     damaged statement.
QStringList lostFacts(const Reading& original, const Reading& withoutIt, const Reading& damaged,
                      const StatementInFile& statement) {
    const QString ownPattern = ownFieldsPattern(statement);
    const QRegularExpression own(ownPattern.isEmpty() ? QStringLiteral("(?!)") : ownPattern);
    QHash<QString, QString> before, after;
    for (const auto& field : original.fields)
        before.insert(field.first, field.second);
    for (const auto& field : damaged.fields)
        after.insert(field.first, field.second);
    QSet<QString> dependentRanges;
    for (const auto& field : withoutIt.fields)
        if (before.value(field.first) != field.second && !rangeOf(field.first).isEmpty())
            dependentRanges.insert(rangeOf(field.first));
    QStringList lost;
    for (const auto& field : withoutIt.fields) {
        const auto was = before.constFind(field.first);
        if (was == before.constEnd() || dependentRanges.contains(rangeOf(field.first)) || own.match(field.first).hasMatch())
            continue;
        const auto is = after.constFind(field.first);
        if (isList(field.first)) {
            const QStringList kept = is == after.constEnd() ? QStringList() : itemsOf(is.value());
            const QStringList originals = itemsOf(was.value());
            QStringList missing;
            for (const QString& item : itemsOf(field.second))
                if (originals.contains(item) && !kept.contains(item))
                    missing << item;
            if (!missing.isEmpty())
                lost << QStringLiteral("%1: lost %2").arg(field.first, missing.join(QStringLiteral(", ")));
        } else if (was.value() != field.second) {
            continue;
        } else if (is == after.constEnd()) {
            lost << QStringLiteral("%1: \"%2\" -> (absent)").arg(field.first, field.second);
        } else if (is.value() != field.second) {
            lost << QStringLiteral("%1: \"%2\" -> \"%3\"").arg(field.first, field.second, is.value());
        }
    }
    return lost;
}

// ------------------------------------------------------------ naming

QString collapsed(const QString& text) {
    return text.simplified();
}

// Whether `part` stands in `whole` with a word boundary at each end.
bool containsAsWords(const QString& whole, const QString& part) {
    if (part.isEmpty())
        return false;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int at = whole.indexOf(part); at >= 0; at = whole.indexOf(part, at + 1)) {
        const bool startOk = at == 0 || !isWordChar(part.front()) || !isWordChar(whole.at(at - 1));
        const int past = at + int(part.size());
        const bool endOk = past == whole.size() || !isWordChar(part.back()) || !isWordChar(whole.at(past));
        if (startOk && endOk)
            return true;
    }
    return false;
}

// Whether a message names the statement [from, to) of the damaged file: by
// one of its lines, or by giving after a ": " a part of its text or a text
// that holds it whole (without one of its quotes where the message left a
// stray one out: as written, so that a stray quote beside a "" still names
// it), or between single quotes a part of it that holds a name or number (a
// quoted '}' names a character, not a statement).
// `content` is the damaged file with its comments blanked, as the reader
// quotes statements.
bool namesStatement(const QString& problem, const QString& content, int from, int to) {
    static const QRegularExpression line(QStringLiteral("\\bline (\\d+)\\b"));
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const int firstLine = lineOf(content, from);
    const int lastLine = lineOf(content, std::max(from, to - 1));
    for (auto it = line.globalMatch(problem); it.hasNext();) {
        const int n = it.next().captured(1).toInt();
        if (n >= firstLine && n <= lastLine)
            return true;
    }
    const QString statement = collapsed(content.mid(from, to - from));
    // A stray quote left out is quoted with the statement read without it,
    // which may be any one of its quotes.
    QStringList readings{statement};
    if (problem.startsWith(QLatin1String("Stray '\"' left out of: ")))
        for (int at = statement.indexOf(QLatin1Char('"')); at >= 0; at = statement.indexOf(QLatin1Char('"'), at + 1))
            readings << QString(statement).remove(at, 1);
    // A statement's text after a ": " (the statement's own colons make
    // several, so each is tried) may be of punctuation alone (the '";' a
    // line break leaves); one read with the statements after it holds it.
    for (int colon = problem.indexOf(QLatin1String(": ")); colon >= 0;
         colon = problem.indexOf(QLatin1String(": "), colon + 1)) {
        QString tail = problem.mid(colon + 2);
        if (tail.endsWith(QLatin1Char('\'')))
            tail.chop(1);
        tail = collapsed(tail);
        for (const QString& reading : readings)
            if (containsAsWords(reading, tail) || containsAsWords(tail, reading))
                return true;
    }
    for (auto it = quoted.globalMatch(problem); it.hasNext();) {
        const QString part = collapsed(it.next().captured(1));
        const bool holdsName = std::any_of(part.begin(), part.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (holdsName && containsAsWords(statement, part))
            return true;
    }
    return false;
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_.]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured(0);
    return words;
}

// Whether a message names a damaged statement by the object it makes (its
// first word) and a word the damage made: "Signal A has invalid offset q in
// frame F" names "A, q;" damaged from "A, 0;".
bool namesObjectAndDamage(const QString& problem, const QString& object, const QStringList& damageWords) {
    return !object.isEmpty() && containsAsWords(problem, object)
        && std::any_of(damageWords.begin(), damageWords.end(),
                       [&](const QString& word) { return word != object && containsAsWords(problem, word); });
}

// Where the file without the statement does not load (a signal a frame
// places, a frame head, the master, the protocol version), the damaged file
// is compared with the original, and the statement's own facts are those of
// the objects it makes: the fields named after them, its items in lists, the
// fields whose value is their name; a section's head makes its section's
// objects, the master statement the master and what its times make (the
// slaves' times, a dialect's frame periods), a node's protocol the dialect's
// attributes it keeps, a header item its own field.
class OwnFacts {
public:
    explicit OwnFacts(const StatementInFile& statement) {
        const QString ownPattern = ownFieldsPattern(statement);
        QStringList patterns;
        if (!ownPattern.isEmpty())
            patterns << ownPattern;
        const QStringList& path = statement.path;
        QStringList words;
        for (const Piece& piece : statement.pieces)
            if (piece.type == Piece::Word)
                words << piece.value;
        const QString first = words.value(0);
        if (path.isEmpty() && statement.block) {
            patterns << sectionFields(first);
        } else if (path.size() == 1 && path.front() == QLatin1String("Nodes")) {
            // The slaves take the master's times, and a dialect's response
            // times, and the periods they raise, are made of them.
            if (first == QLatin1String("Master"))
                patterns << QStringLiteral("^master ") << QStringLiteral("^slave '[^']*' (time base|jitter) ms$")
                         << QStringLiteral("^(diagnostic )?frame '[^']*' period ms$");
            // The master's name, or the slaves' names.
            m_names = first == QLatin1String("Master") ? words.mid(1, 1) : words.mid(1);
        } else if (path.size() == 2 && path.front() == QLatin1String("Node_attributes")
                   && first == QLatin1String("LIN_protocol")) {
            // The node's protocol decides which of a dialect's attributes it
            // keeps, and its frames take its response tolerance.
            patterns << QStringLiteral("^slave '%1' (response tolerance %|fault state signals)$")
                            .arg(QRegularExpression::escape(path.back()))
                     << QStringLiteral("^frame '[^']*' response tolerance %$");
        } else if (statement.block || path.size() == 1) {
            // A block's head, an item of a section (a signal, a sporadic or
            // event-triggered frame): the object its first word names.
            m_names << first;
            // An event-triggered frame marks the frames it lists as its own.
            if (path.size() == 1 && path.front() == QLatin1String("Event_triggered_frames") && words.size() > 1) {
                QStringList listed;
                for (const QString& word : words.mid(1))
                    listed << QRegularExpression::escape(word);
                patterns << QStringLiteral("^frame '(%1)' in event-triggered frame$").arg(listed.join(QLatin1Char('|')));
            }
            if (path.size() == 2 && path.front() == QLatin1String("Node_attributes"))
                patterns << QStringLiteral("^slave '%1' configurable frames$").arg(QRegularExpression::escape(path.back()));
        }
        m_names.removeAll(QString());
        m_keys.setPattern(patterns.isEmpty() ? QStringLiteral("(?!)") : patterns.join(QLatin1Char('|')));
    }

    bool ownsField(const QString& key, const QString& originalValue) const {
        if (m_keys.match(key).hasMatch() || m_names.contains(originalValue))
            return true;
        for (const QString& name : m_names)
            if (key.contains(QLatin1Char('\'') + name + QLatin1Char('\''))
                || key.contains(QStringLiteral(" entry ") + name + QStringLiteral(" #")))
                return true;
        return false;
    }
    bool ownsItem(const QString& item) const { return m_names.contains(item); }
    // Whether a message speaks of one of the objects.
    bool namedIn(const QString& problem) const {
        return std::any_of(m_names.begin(), m_names.end(),
                           [&](const QString& name) { return containsAsWords(problem, name); });
    }

private:
    // The fields a section's objects write.
    static QString sectionFields(const QString& section) {
        static const QHash<QString, QString> fields = {
            {QStringLiteral("Nodes"), QStringLiteral("^(master|nodes|slave '[^']*') ")},
            {QStringLiteral("Signals"), QStringLiteral("^(signal '|catalogue signals$|(diagnostic )?frame '[^']*' signal)")},
            {QStringLiteral("Diagnostic_signals"),
             QStringLiteral("^(signal '|catalogue signals$|(diagnostic )?frame '[^']*' signal)")},
            {QStringLiteral("Frames"), QStringLiteral("^(frames? |schedule table '[^']*' #\\d+ entry )")},
            {QStringLiteral("Diagnostic_frames"), QStringLiteral("^(diagnostic frames? |schedule table '[^']*' #\\d+ entry )")},
            {QStringLiteral("Node_attributes"), QStringLiteral("^slave '[^']*' (?!name$|role$|time base ms$|jitter ms$)")},
            {QStringLiteral("Schedule_tables"), QStringLiteral("^schedule table")},
            {QStringLiteral("Signal_encoding_types"), QStringLiteral("^(encoding '|catalogue encodings$|.* encoding$)")},
            {QStringLiteral("Signal_representation"), QStringLiteral(" encoding$")},
            {QStringLiteral("Sporadic_frames"), QStringLiteral("^sporadic frame")},
            {QStringLiteral("Event_triggered_frames"), QStringLiteral("^event-triggered frame")},
        };
        return fields.value(section);
    }

    QRegularExpression m_keys;
    QStringList m_names;
};

// The fields of the original that the damaged file lost or changed, but for
// the statement's own (see OwnFacts). How many objects a collection holds is
// left to the lists of their names, which are compared item by item.
QStringList lostFactsAgainstOriginal(const Reading& original, const Reading& damaged, const StatementInFile& statement) {
    const OwnFacts own(statement);
    QHash<QString, QString> after;
    for (const auto& field : damaged.fields)
        after.insert(field.first, field.second);
    QStringList lost;
    for (const auto& field : original.fields) {
        if (own.ownsField(field.first, field.second) || field.first.endsWith(QLatin1String(" entries"))
            || field.first == QLatin1String("schedule tables count"))
            continue;
        const auto is = after.constFind(field.first);
        if (isList(field.first)) {
            const QStringList kept = is == after.constEnd() ? QStringList() : itemsOf(is.value());
            QStringList missing;
            for (const QString& item : itemsOf(field.second))
                if (!own.ownsItem(item) && !kept.contains(item))
                    missing << item;
            if (!missing.isEmpty())
                lost << QStringLiteral("%1: lost %2").arg(field.first, missing.join(QStringLiteral(", ")));
        } else if (is == after.constEnd()) {
            lost << QStringLiteral("%1: \"%2\" -> (absent)").arg(field.first, field.second);
        } else if (is.value() != field.second) {
            lost << QStringLiteral("%1: \"%2\" -> \"%3\"").arg(field.first, field.second, is.value());
        }
    }
    return lost;
}

// Whether every one of `part` is among `whole`, as often.
bool isSubset(std::vector<QString> part, std::vector<QString> whole) {
    for (const QString& item : part) {
        const auto it = std::find(whole.begin(), whole.end(), item);
        if (it == whole.end())
            return false;
        whole.erase(it);
    }
    return true;
}

// ------------------------------------------------------------ the sweep

// Whether the reader reads the statement: not one of a section it has no use
// for, nor a node attribute it keeps nothing of (wakeup_time, poweron_time).
// It names no such statement, so one needs naming only where a quote or brace
// put in it moves where its block ends.
bool isRead(const StatementInFile& statement) {
    if (isUnreadSection(statement.section))
        return false;
    const bool nodeAttribute = !statement.block && statement.path.size() == 2
        && statement.path.front() == QLatin1String("Node_attributes");
    return !nodeAttribute || attributeFields().contains(firstWord(statement.pieces));
}

// One damaged statement of a case: the statement (for one put in, one made
// for it), where it stands in the damaged file, and whether the reader must
// name it.
struct DamagedSpan {
    StatementInFile statement;
    int from = 0;
    int to = 0;
    bool mustBeNamed = true;
    bool putIn = false; // not in the file before
    // A frame's number that does not read, or a signal grown past its
    // frame, fails the load, as the format's rules say: the file may then
    // be refused.
    bool mayRefuse = false;
    QStringList damageWords; // words of the damaged statement its original lacks
    QString movedOut;        // see DamagedFile
};

struct DamageCase {
    QString text;
    QString kind; // for the tallies
    std::vector<DamagedSpan> spans;
};

bool isFrameStatement(const StatementInFile& statement) {
    return statement.kind == QLatin1String("Frames item") || statement.kind == QLatin1String("Frames block head")
        || statement.kind == QLatin1String("Diagnostic_frames item")
        || statement.kind == QLatin1String("Diagnostic_frames block head");
}

DamagedSpan spanOf(Damage damage, const StatementInFile& statement, const DamagedFile& damaged) {
    DamagedSpan span{statement, damaged.from, damaged.to, isRead(statement) || namedEvenUnread(damage), false,
                     (damage == Damage::DigitMadeLetter && isFrameStatement(statement)) || damaged.mayRefuse};
    span.movedOut = damaged.movedOut;
    return span;
}

template <typename Random>
std::optional<DamageCase> singleDamage(Damage damage, const LdfFile& file, const StatementInFile& statement,
                                       Random& random) {
    const std::vector<DamagedFile> damages = damagesOf(damage, file.text, statement);
    if (damages.empty())
        return std::nullopt;
    const DamagedFile& damaged = damages[random() % damages.size()];
    return DamageCase{damaged.text, statement.kind, {spanOf(damage, statement, damaged)}};
}

// Unknown sections that hold blocks, each in a form of its own: blocks
// alone, on one line; blocks among items; blocks holding blocks.
const char* const kUnknownSections[] = {
    "Vendor_data { X1: 1 { } X2: 2 { } }\n",
    "Vendor_data {\n  v = 1;\n  X1: 1 { a = 1; }\n  w, 2;\n  X2 { b; }\n}\n",
    "Vendor_data {\n  X1 { a = 1; inner { b = 2; } }\n  X2 { inner { } c = 3; }\n  X3 { }\n}\n",
};

// A section's head takes an unknown section put in right before it.
bool takesUnknownSectionBefore(const StatementInFile& statement) {
    return statement.block && statement.path.isEmpty();
}

template <typename Random>
std::optional<DamageCase> unknownSectionBefore(const LdfFile& file, const StatementInFile& before, Random& random) {
    if (!takesUnknownSectionBefore(before))
        return std::nullopt;
    const QString section =
        QString::fromLatin1(kUnknownSections[random() % (sizeof(kUnknownSections) / sizeof(*kUnknownSections))]);
    StatementInFile putIn;
    putIn.begin = before.begin;
    putIn.end = putIn.headEnd = before.begin + int(section.size());
    putIn.block = true;
    putIn.section = firstWord(piecesOf(section, 0, int(section.size())));
    putIn.kind = QStringLiteral("unknown section before ") + before.section;
    DamagedSpan span{putIn, putIn.begin, putIn.end, true, true};
    return DamageCase{spliced(file.text, before.begin, before.begin, section), putIn.kind, {span}};
}

// An unknown section put in among the items of a section or a frame that
// holds no blocks, on a line of its own before an item.
const char* const kNestedSections[] = {
    "Vendor_x { X1: 1 { a, 0; } }\n",
    "Vendor_x {\n  v = 1;\n  X1 { a, 0; }\n}\n",
    "Vendor_x { }\n",
};

bool takesUnknownSectionAmong(const StatementInFile& statement) {
    if (statement.block || statement.path.isEmpty() || isUnreadSection(statement.path.front()))
        return false;
    const QString section = statement.path.front();
    if (statement.path.size() == 1)
        return !holdsBlocks(statement.path);
    return statement.path.size() == 2
        && (section == QLatin1String("Frames") || section == QLatin1String("Diagnostic_frames"));
}

template <typename Random>
std::optional<DamageCase> unknownSectionAmong(const LdfFile& file, const StatementInFile& before, Random& random) {
    if (!takesUnknownSectionAmong(before))
        return std::nullopt;
    const QString section =
        QString::fromLatin1(kNestedSections[random() % (sizeof(kNestedSections) / sizeof(*kNestedSections))]);
    StatementInFile putIn;
    putIn.begin = before.begin;
    putIn.end = putIn.headEnd = before.begin + int(section.size());
    putIn.block = true;
    putIn.section = before.section;
    putIn.path = before.path;
    putIn.kind = QStringLiteral("unknown section among ") + before.kind;
    DamagedSpan span{putIn, putIn.begin, putIn.end, true, true};
    return DamageCase{spliced(file.text, before.begin, before.begin, section), putIn.kind, {span}};
}

bool takesAnyOf(const LdfFile& file, const StatementInFile& statement) {
    return std::any_of(std::begin(kTwoDamageKinds), std::end(kTwoDamageKinds),
                       [&](Damage damage) { return !damagesOf(damage, file.text, statement).empty(); });
}

template <typename Random>
Damage drawDamageOf(const LdfFile& file, const StatementInFile& statement, Random& random) {
    std::vector<Damage> kinds;
    for (Damage damage : kTwoDamageKinds)
        if (!damagesOf(damage, file.text, statement).empty())
            kinds.push_back(damage);
    return kinds[random() % kinds.size()];
}

// The statement drawn and another after it, on lines of its own, each with a
// damage of its own. The later is damaged first, so that the earlier keeps
// its place; the later then moves by what the earlier's damage added.
template <typename Random>
std::optional<DamageCase> twoDamages(const LdfFile& file, const StatementInFile& first, Random& random) {
    if (!takesAnyOf(file, first))
        return std::nullopt;
    const int firstLastLine = lineOf(file.text, first.end - 1);
    std::vector<const StatementInFile*> laters;
    for (const StatementInFile& s : file.statements)
        if (s.begin >= first.end && lineOf(file.text, s.begin) > firstLastLine && takesAnyOf(file, s))
            laters.push_back(&s);
    if (laters.empty())
        return std::nullopt;
    const StatementInFile& second = *laters[random() % laters.size()];
    const Damage firstDamage = drawDamageOf(file, first, random);
    const Damage secondDamage = drawDamageOf(file, second, random);
    const std::vector<DamagedFile> seconds = damagesOf(secondDamage, file.text, second);
    const DamagedFile secondDamaged = seconds[random() % seconds.size()];
    const std::vector<DamagedFile> firsts = damagesOf(firstDamage, secondDamaged.text, first);
    const DamagedFile firstDamaged = firsts[random() % firsts.size()];
    const int moved = int(firstDamaged.text.size() - secondDamaged.text.size());
    const DamagedFile secondMoved{QString(), secondDamaged.from + moved, secondDamaged.to + moved};
    return DamageCase{firstDamaged.text,
                      QString::fromLatin1(damageName(firstDamage)) + QStringLiteral(" + ")
                          + QString::fromLatin1(damageName(secondDamage)),
                      {spanOf(firstDamage, first, firstDamaged), spanOf(secondDamage, second, secondMoved)}};
}

bool takesDamage(Damage damage, const LdfFile& file, const StatementInFile& statement) {
    switch (damage) {
    case Damage::UnknownSectionInserted:
        return takesUnknownSectionBefore(statement);
    case Damage::UnknownSectionNested:
        return takesUnknownSectionAmong(statement);
    case Damage::TwoDamages:
        return takesAnyOf(file, statement);
    default:
        return !damagesOf(damage, file.text, statement).empty();
    }
}

template <typename Random>
std::optional<DamageCase> drawCase(Damage damage, const LdfFile& file, const StatementInFile& statement,
                                   Random& random) {
    std::optional<DamageCase> drawn;
    switch (damage) {
    case Damage::UnknownSectionInserted:
        drawn = unknownSectionBefore(file, statement, random);
        break;
    case Damage::UnknownSectionNested:
        drawn = unknownSectionAmong(file, statement, random);
        break;
    case Damage::TwoDamages:
        drawn = twoDamages(file, statement, random);
        break;
    default:
        drawn = singleDamage(damage, file, statement, random);
        break;
    }
    if (drawn)
        for (DamagedSpan& span : drawn->spans) {
            if (span.putIn)
                continue;
            const QStringList before =
                wordsOf(file.text.mid(span.statement.begin, span.statement.end - span.statement.begin));
            for (const QString& word : wordsOf(drawn->text.mid(span.from, span.to - span.from)))
                if (!before.contains(word))
                    span.damageWords << word;
        }
    return drawn;
}

// The facts of other statements that every damaged statement of the case
// loses alike: a fact only one of them owns is lost for none.
QStringList lostFactsOf(const LdfFile& file, const Reading& withoutIt, const Reading& reading, bool fromOriginal,
                        const std::vector<DamagedSpan>& spans) {
    QStringList lost;
    for (size_t k = 0; k < spans.size(); ++k) {
        const QStringList ofSpan = fromOriginal ? lostFactsAgainstOriginal(file.original, reading, spans[k].statement)
                                                : lostFacts(file.original, withoutIt, reading, spans[k].statement);
        if (k == 0) {
            lost = ofSpan;
            continue;
        }
        QStringList both;
        for (const QString& fact : lost)
            if (ofSpan.contains(fact))
                both << fact;
        lost = both;
    }
    return lost;
}

std::string shown(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\n'), QStringLiteral("\u23CE"));
    return out.toStdString();
}

std::string rowLabel(const DamageRow& row) {
    return std::string(row.name)
        + (row.without == Without::Loads ? ", the file without it loads" : ", the file without it refused");
}

void PrintTo(const DamageRow& row, std::ostream* out) {
    *out << rowLabel(row);
}

class LdfDamageSweep : public ::testing::TestWithParam<DamageRow> {};

TEST_P(LdfDamageSweep, DamagedStatementCostsOnlyItself) {
    const DamageRow row = GetParam();
    const std::vector<LdfFile>& files = corpus();
    ASSERT_FALSE(files.empty()) << "no LDF file loads in " << corpusFolders().join(QLatin1Char(' ')).toStdString();
    const uint32_t seed = uint32_t(envInt("HX_LDF_SWEEP_SEED", int(kSeed)));
    const int cases = envInt("HX_LDF_SWEEP_CASES", kCasesPerDamage);
    const bool all = qEnvironmentVariableIntValue("HX_LDF_SWEEP_ALL") == 1;
    std::mt19937 random(seed + uint32_t(row.damage));

    const auto candidates = HxTest::DamageCandidates::of(files, [&](const LdfFile& file, const StatementInFile& s) {
        return takesDamage(row.damage, file, s);
    });
    ASSERT_FALSE(candidates.empty()) << row.name << ": no statement takes this damage";

    QElapsedTimer timer;
    timer.start();
    HxTest::SweepTally tally;
    std::map<QString, HxTest::SweepTally> byKind;
    const bool strict = all || (row.awaitsReaderMend && qEnvironmentVariableIntValue("HX_LDF_SWEEP_STRICT_NEW") == 1);
    HxTest::SweepFailures failures(row.factsHold || strict, row.namedOnce || strict,
                                   envInt("HX_LDF_SWEEP_SHOWN", kFailuresShown));
    int againstOriginal = 0; // compared with the original
    int refusedWithout = 0;  // refused as the file without the statement is
    int drawn = 0;
    // Draws of the other rows' cases are drawn again, up to twenty times the cases.
    for (; tally.cases < cases && drawn < 20 * cases; ++drawn) {
        const auto [fileIndex, statementIndex] = candidates.draw(random);
        const LdfFile& file = files[fileIndex];
        const std::optional<DamageCase> drawnCase =
            drawCase(row.damage, file, file.statements[statementIndex], random);
        if (!drawnCase)
            continue;
        const DamageCase& damaged = *drawnCase;

        // Blanked in the damaged file, so that a line break the damage put in
        // moves the lines of both alike.
        QString withoutText = damaged.text;
        for (const DamagedSpan& span : damaged.spans)
            withoutText = blanked(withoutText, span.from, span.to);
        const Reading withoutIt = read(withoutText, file.name);
        if (withoutIt.loaded != (row.without == Without::Loads))
            continue;
        HxTest::SweepTally& ofKind = byKind[damaged.kind];
        ++tally.cases;
        ++ofKind.cases;
        const Reading reading = read(damaged.text, file.name);
        // Where the file without the statement is refused, and the damaged
        // file is refused for the same reasons, the statement's object did
        // not read, and the file fails as the grammar's rules say it must
        // without it (a frame placing a signal no statement defines, a table
        // polling a frame no head defines).
        const bool refusedAsWithout = !withoutIt.loaded && !reading.loaded
            && isSubset(HxTest::newProblems(file.original.problems, file.original.problems, withoutIt.problems),
                        reading.problems);
        const bool fromOriginal = !withoutIt.loaded && !refusedAsWithout;
        const Reading& reference = fromOriginal ? file.original : withoutIt;
        againstOriginal += fromOriginal ? 1 : 0;
        refusedWithout += refusedAsWithout ? 1 : 0;

        const bool refusedByRule = !reading.loaded
            && std::any_of(damaged.spans.begin(), damaged.spans.end(), [](const DamagedSpan& span) { return span.mayRefuse; });
        HxTest::DamageOutcome outcome;
        if (!reading.loaded && !refusedAsWithout && !refusedByRule)
            outcome.lost << QStringLiteral("the file is refused");
        else if (reading.loaded)
            outcome.lost = lostFactsOf(file, withoutIt, reading, fromOriginal, damaged.spans);
        const QString damagedContent = Common::LdfText(damaged.text).content();
        std::vector<QStringList> namingsOf(damaged.spans.size());
        const std::vector<QString> newProblems =
            HxTest::newProblems(file.original.problems, reference.problems, reading.problems);
        const auto quotesADamagedStatement = [&](const QString& problem) {
            return std::any_of(damaged.spans.begin(), damaged.spans.end(), [&](const DamagedSpan& span) {
                return namesStatement(problem, damagedContent, span.from, span.to);
            });
        };
        // Where the format's rules refuse the file for what the damage made
        // ("8,0" read as an 80-bit signal), and a message quotes the damaged
        // statement, the rule's own messages are what the damage costs, not
        // more namings: the refusal, and the check of the value that led to it
        // ("Signal A has 80 bits; frame F cannot be encoded with it").
        const bool ruleSpeaks = refusedByRule && std::any_of(newProblems.begin(), newProblems.end(), quotesADamagedStatement);
        for (const QString& problem : newProblems) {
            if (ruleSpeaks && !quotesADamagedStatement(problem)
                && (problem == reading.problems.back() || std::any_of(damaged.spans.begin(), damaged.spans.end(), [&](const DamagedSpan& span) {
                        return span.mayRefuse && namesObjectAndDamage(problem, firstWord(span.statement.pieces), span.damageWords);
                    })))
                continue;
            // A message that names two of them (a section's text holds a
            // statement alike) names the one of fewer characters.
            std::optional<size_t> namedSpan;
            for (size_t k = 0; k < damaged.spans.size(); ++k) {
                const DamagedSpan& span = damaged.spans[k];
                const bool names = namesStatement(problem, damagedContent, span.from, span.to)
                    || namesObjectAndDamage(problem, firstWord(span.statement.pieces), span.damageWords);
                if (names && (!namedSpan || span.to - span.from < damaged.spans[*namedSpan].to - damaged.spans[*namedSpan].from))
                    namedSpan = k;
            }
            const bool named = namedSpan.has_value();
            if (named)
                namingsOf[*namedSpan] << problem;
            // Compared with the original, or beside another damaged
            // statement, what the loss of the statement's objects costs the
            // statements that use them is said too.
            if (named)
                outcome.namings << problem;
            else if (!((fromOriginal || damaged.spans.size() > 1) && std::any_of(damaged.spans.begin(), damaged.spans.end(), [&](const DamagedSpan& span) {
                           return OwnFacts(span.statement).namedIn(problem)
                               || (!span.movedOut.isEmpty() && containsAsWords(problem, span.movedOut));
                       })))
                outcome.namedElsewhere << problem;
        }
        // A statement the original names already is named when the damaged
        // file names it so again.
        const auto namedAlready = [&](const DamagedSpan& span) {
            return std::any_of(reading.problems.begin(), reading.problems.end(), [&](const QString& problem) {
                return std::find(file.original.problems.begin(), file.original.problems.end(), problem)
                    != file.original.problems.end()
                    && (fromOriginal ? namesStatement(problem, damagedContent, span.from, span.to)
                                     : std::find(withoutIt.problems.begin(), withoutIt.problems.end(), problem)
                            == withoutIt.problems.end());
            });
        };
        for (size_t k = 0; k < damaged.spans.size(); ++k) {
            const DamagedSpan& span = damaged.spans[k];
            outcome.unnamed = outcome.unnamed || (span.mustBeNamed && namingsOf[k].isEmpty() && !namedAlready(span));
            outcome.namedMore = outcome.namedMore || namingsOf[k].size() > 1;
        }
        for (HxTest::SweepTally* t : {&tally, &ofKind})
            t->count(outcome, !reading.loaded && !refusedAsWithout && !refusedByRule);
        std::string* out = failures.reportFor(outcome);
        if (!out)
            continue;
        *out += "\n" + file.name.toStdString() + ", " + damaged.kind.toStdString()
            + (fromOriginal ? " (compared with the original)" : "") + ":";
        for (const DamagedSpan& span : damaged.spans) {
            const StatementInFile& statement = span.statement;
            *out += "\n  line " + std::to_string(lineOf(damaged.text, span.from)) + " before: "
                + (span.putIn ? std::string("(nothing)") : shown(linesOf(file.text, statement.begin, statement.headEnd)))
                + "\n  after:  "
                + shown(linesOf(damaged.text, span.from, span.to - (statement.end - statement.headEnd)));
        }
        HxTest::appendDamageOutcome(*out, outcome, std::string(), kFactsShown);
    }
    const qint64 ms = timer.elapsed();

    std::string summary = rowLabel(row) + ": " + std::to_string(tally.cases) + " damaged files ("
        + std::to_string(files.size()) + " files, seed " + std::to_string(seed) + ", " + std::to_string(ms)
        + " ms): " + std::to_string(tally.refused) + " refused, " + std::to_string(tally.losing)
        + " lose fields of other statements (refused included), " + std::to_string(tally.unnamed) + " not named, "
        + std::to_string(tally.namedMore) + " named more than once, " + std::to_string(tally.elsewhere)
        + " with new messages naming something else";
    if (row.without == Without::Refused)
        summary += "; compared with the original: " + std::to_string(againstOriginal) + ", refused as the file without"
            " the statement is: " + std::to_string(refusedWithout);
    summary += "; " + std::to_string(drawn) + " draws";
    std::string perKind;
    for (const auto& [kind, t] : byKind)
        if (t.losing + t.unnamed + t.namedMore + t.elsewhere + t.skipped > 0)
            perKind += "\n  " + kind.toStdString() + ": " + std::to_string(t.cases) + " cases, "
                + std::to_string(t.refused) + " refused, " + std::to_string(t.losing) + " losing, "
                + std::to_string(t.unnamed) + " not named, " + std::to_string(t.namedMore) + " named more, "
                + std::to_string(t.elsewhere) + " elsewhere, " + std::to_string(t.skipped) + " left out";
    std::cout << "[ sweep    ] " << summary << perKind << std::endl;

    failures.expectHeld(rowLabel(row).c_str(), tally, summary);
}

std::string rowName(const ::testing::TestParamInfo<DamageRow>& info) {
    static const char* const names[] = {"WordDeleted",         "SemicolonDeleted",      "StrayQuote",
                                        "StrayOpeningBrace",   "StrayClosingBrace",     "StraySemicolon",
                                        "LineBreakInText",     "StrayMarkBeforeText",   "StrayMarkBeforeNumber",
                                        "StrayMarkBeforeInitialValue", "ExtraClosingBrace",    "OpeningBraceDeleted",
                                        "CommaDeleted",        "DigitMadeLetter",       "SectionNameMisspelt",
                                        "UnknownSectionInserted", "TwoDamages",  "ClosingBraceMovedDown",
                                        "ClosingBraceDeletedBeforeBlock", "UnknownSectionNested",
                                        "ExtraClosingBraceInNode", "ClosingBraceBeforeSemicolon",
                                        "CommandClosingAfterDelay", "ClosingBraceMovedPastItems",
                                        "ClosingBraceMovedUp"};
    return std::string(names[int(info.param.damage)])
        + (info.param.without == Without::Loads ? "" : "_WithoutItRefused");
}

INSTANTIATE_TEST_SUITE_P(PublishedFiles, LdfDamageSweep, ::testing::ValuesIn(kRows), rowName);

// The sweep's own rule: what counts as a fact of another statement lost. The
// original, the file without the statement and the damaged file are given
// as fields; the statement by its text and the blocks it stands in.
struct LostFactCase {
    const char* name;
    const char* statement;
    QStringList path;
    LdfTest::ModelFields original, withoutIt, damaged;
    QStringList lost;
};

StatementInFile statementFrom(const char* text, const QStringList& path) {
    StatementInFile statement;
    const QString content = QString::fromUtf8(text);
    statement.end = statement.headEnd = int(content.size());
    statement.pieces = piecesOf(content, 0, statement.end);
    statement.path = path;
    return statement;
}

Reading readingOf(const LdfTest::ModelFields& fields) {
    Reading reading;
    reading.loaded = true;
    reading.fields = fields;
    return reading;
}

TEST(LdfDamageSweepRule, CountsOnlyFactsOfOtherStatementsAsLost) {
    const QStringList encoding = {QStringLiteral("Signal_encoding_types"), QStringLiteral("E")};
    const QStringList frame = {QStringLiteral("Frames"), QStringLiteral("F")};
    const QString p2 = QStringLiteral("slave 'S1' P2_min ms"), st = QStringLiteral("slave 'S1' ST_min ms");
    const QString value3 = QStringLiteral("encoding 'E' logical value 3 text");
    const QString signalsOfF = QStringLiteral("frame 'F' signals");
    const QString speed = QStringLiteral("header LIN speed kbps");
    const QString nad = QStringLiteral("slave 'S1' configured NAD");
    const LostFactCase cases[] = {
        {"another statement's value changed", "logical_value, 3, \"x\";", encoding,
         {{p2, "50"}, {st, "0"}}, {{p2, "50"}, {st, "0"}}, {{p2, "50"}, {st, "20"}},
         {QStringLiteral("slave 'S1' ST_min ms: \"0\" -> \"20\"")}},
        {"another statement's field gone", "logical_value, 3, \"x\";", encoding,
         {{p2, "50"}, {st, "0"}}, {{p2, "50"}, {st, "0"}}, {{p2, "50"}},
         {QStringLiteral("slave 'S1' ST_min ms: \"0\" -> (absent)")}},
        {"a field only the damaged statement makes", "logical_value, 3, \"x\";", encoding,
         {{p2, "50"}, {value3, "x"}}, {{p2, "50"}}, {{p2, "50"}, {value3, "x\\"}}, {}},
        {"a field the file without the statement reads otherwise", "logical_value, 3, \"x\";", encoding,
         {{value3, "x"}}, {{value3, "y"}}, {{value3, "z"}}, {}},
        {"a list keeps the items of others, not the statement's", "A, 0;", frame,
         {{signalsOfF, "A, B"}}, {{signalsOfF, "B"}}, {{signalsOfF, "A"}},
         {QStringLiteral("frame 'F' signals: lost B")}},
        {"a list item the statement reads otherwise", "A, 0;", frame,
         {{signalsOfF, "A, B"}}, {{signalsOfF, "B"}}, {{signalsOfF, "A2, B"}}, {}},
        {"a default the file without it takes is the statement's own value", "LIN_speed = kbps;", {},
         {{speed, "19.2"}}, {{speed, "19.2"}}, {{speed, "10.4"}}, {}},
        {"a node attribute owns its field, not the node's others", "configured_NAD = 0x01;",
         {QStringLiteral("Node_attributes"), QStringLiteral("S1")},
         {{nad, "1"}, {p2, "50"}}, {{nad, "0"}, {p2, "50"}}, {{nad, "1"}},
         {QStringLiteral("slave 'S1' P2_min ms: \"50\" -> (absent)")}},
    };
    for (const LostFactCase& c : cases) {
        const QStringList lost = lostFacts(readingOf(c.original), readingOf(c.withoutIt), readingOf(c.damaged),
                                           statementFrom(c.statement, c.path));
        EXPECT_EQ(lost.join(QLatin1Char('\n')).toStdString(), c.lost.join(QLatin1Char('\n')).toStdString()) << c.name;
    }
}


// With two damaged statements, a field either of them owns is its own, and
// any other field changed is lost.
TEST(LdfDamageSweepRule, TwoDamagedStatementsEachOwnTheirFields) {
    const QString speed = QStringLiteral("header LIN speed kbps");
    const QString nad = QStringLiteral("slave 'S1' configured NAD");
    const QString p2 = QStringLiteral("slave 'S1' P2_min ms");
    LdfFile file;
    file.original = readingOf({{speed, "19.2"}, {nad, "1"}, {p2, "50"}});
    const Reading withoutThem = readingOf({{speed, "19.2"}, {nad, "0"}, {p2, "50"}});
    std::vector<DamagedSpan> spans(2);
    spans[0].statement = statementFrom("LIN_speed = 10.4 kbps;", {});
    spans[1].statement = statementFrom("configured_NAD = 0x01;", {QStringLiteral("Node_attributes"), QStringLiteral("S1")});
    EXPECT_TRUE(lostFactsOf(file, withoutThem, readingOf({{speed, "10.4"}, {nad, "2"}, {p2, "50"}}), false, spans).isEmpty());
    EXPECT_EQ(lostFactsOf(file, withoutThem, readingOf({{speed, "10.4"}, {nad, "2"}, {p2, "20"}}), false, spans),
              QStringList{QStringLiteral("slave 'S1' P2_min ms: \"50\" -> \"20\"")});
}

// Compared with the original, where the file without the statement does
// not load: what counts as a fact of another statement lost.
TEST(LdfDamageSweepRule, ComparedWithTheOriginalOnlyTheStatementsObjectsMayGo) {
    const QStringList signalsSection = {QStringLiteral("Signals")};
    const QStringList nodes = {QStringLiteral("Nodes")};
    const LdfTest::ModelFields frame = {{"frame 'F' signals", "A, B"},
                                        {"frame 'F' signal 'A' bit offset", "0"},
                                        {"frame 'F' signal 'B' bit offset", "8"},
                                        {"signal 'A' size", "8"},
                                        {"slave 'S' response error signal", "A"}};
    const LdfTest::ModelFields timed = {{"master time base ms", "5"},
                                        {"slave 'S' time base ms", "5"},
                                        {"frame 'F' period ms", "12"},
                                        {"slave 'S' configured NAD", "1"},
                                        {"frame 'F' publisher", "M"}};
    const struct {
        const char* name;
        const char* statement;
        QStringList path;
        LdfTest::ModelFields original, damaged;
        QStringList lost;
    } cases[] = {
        {"a signal takes its placements, its list items and the fields naming it", "A: 8, 0, M, S;", signalsSection,
         frame, {{"frame 'F' signals", "B"}, {"frame 'F' signal 'B' bit offset", "8"}}, {}},
        {"another signal's placement moved", "A: 8, 0, M, S;", signalsSection, frame,
         {{"frame 'F' signals", "B"}, {"frame 'F' signal 'B' bit offset", "9"}},
         {QStringLiteral("frame 'F' signal 'B' bit offset: \"8\" -> \"9\"")}},
        {"another signal lost from a list", "A: 8, 0, M, S;", signalsSection, frame,
         {{"frame 'F' signal 'B' bit offset", "8"}}, {QStringLiteral("frame 'F' signals: lost B")}},
        {"the master's times make the slaves' times and the periods", "Master: M, 5 ms;", nodes, timed,
         {{"master time base ms", "0"}, {"slave 'S' time base ms", "0"}, {"frame 'F' period ms", "10"},
          {"slave 'S' configured NAD", "1"}, {"frame 'F' publisher", "M"}},
         {}},
        {"but not a slave's NAD", "Master: M, 5 ms;", nodes, timed,
         {{"master time base ms", "5"}, {"slave 'S' time base ms", "5"}, {"frame 'F' period ms", "12"},
          {"slave 'S' configured NAD", "2"}, {"frame 'F' publisher", "M"}},
         {QStringLiteral("slave 'S' configured NAD: \"1\" -> \"2\"")}},
    };
    for (const auto& c : cases) {
        const QStringList lost =
            lostFactsAgainstOriginal(readingOf(c.original), readingOf(c.damaged), statementFrom(c.statement, c.path));
        EXPECT_EQ(lost.join(QLatin1Char('\n')).toStdString(), c.lost.join(QLatin1Char('\n')).toStdString()) << c.name;
    }
}

// The sweep's own damages: each changes its statement alone (or puts a
// section in between two), in the forms each names.
TEST(LdfDamageSweepRule, EachDamageChangesItsStatementAlone) {
    LdfFile file;
    file.name = QStringLiteral("small.ldf");
    file.text = QStringLiteral("LIN_protocol_version = \"2.1\";\n"
                               "Signals {\n  A: 8, 0, M, S;\n  B: 16, {1, 2}, M;\n}\n"
                               "Signal_encoding_types {\n  E {\n    logical_value, 0, \"off\";\n  }\n}\n");
    collectStatements(Common::LdfText(file.text).content(), 0, int(file.text.size()), {}, file.statements);
    const auto statement = [&](const char* begins) -> const StatementInFile& {
        return *std::find_if(file.statements.begin(), file.statements.end(), [&](const StatementInFile& s) {
            return file.text.mid(s.begin).startsWith(QLatin1String(begins));
        });
    };
    const struct {
        Damage damage;
        const char* statement;
        const char* damaged; // one of the forms it takes
    } forms[] = {
        {Damage::ExtraClosingBrace, "E {", "E {\n    logical_value, 0, \"off\";\n  }}"},
        {Damage::OpeningBraceDeleted, "E {", "E \n    logical_value, 0, \"off\";\n  }"},
        {Damage::OpeningBraceDeleted, "B:", "B: 16, 1, 2}, M;"},
        {Damage::CommaDeleted, "A:", "A: 8, 0, M S;"},
        {Damage::DigitMadeLetter, "B:", "B: 16, {1, q}, M;"},
        {Damage::SectionNameMisspelt, "Signals", "Signls {\n  A: 8, 0, M, S;\n  B: 16, {1, 2}, M;\n}"},
        {Damage::ClosingBraceDeletedBeforeBlock, "Signals", "Signals {\n  A: 8, 0, M, S;\n  B: 16, {1, 2}, M;\n"},
        {Damage::ClosingBraceMovedDown, "Signals", "Signals {\n  A: 8, 0, M, S;\n  B: 16, {1, 2}, M;\n"},
    };
    for (const auto& form : forms) {
        const StatementInFile& s = statement(form.statement);
        QStringList made;
        for (const DamagedFile& damaged : damagesOf(form.damage, file.text, s))
            made << damaged.text.mid(damaged.from, damaged.to - damaged.from);
        EXPECT_TRUE(made.contains(QString::fromUtf8(form.damaged)))
            << form.statement << ": " << made.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_TRUE(damagesOf(Damage::SectionNameMisspelt, file.text, statement("E {")).empty()); // a block, no section

    // Outside its damaged statements, every case is the file as it was.
    std::mt19937 random(7);
    for (const DamageRow& row : kRows)
        for (const StatementInFile& s : file.statements) {
            if (!takesDamage(row.damage, file, s))
                continue;
            for (int draw = 0; draw < 8; ++draw) {
                const std::optional<DamageCase> drawn = drawCase(row.damage, file, s, random);
                if (!drawn)
                    continue;
                QString damagedRest = drawn->text, originalRest = file.text;
                for (auto span = drawn->spans.rbegin(); span != drawn->spans.rend(); ++span) {
                    damagedRest.remove(span->from, span->to - span->from);
                    if (!span->putIn)
                        originalRest.remove(span->statement.begin, span->statement.end - span->statement.begin);
                }
                // A '}' moved down stands after the next head's '{': the one
                // change outside its statement.
                if (row.damage == Damage::ClosingBraceMovedDown)
                    damagedRest.remove(damagedRest.indexOf(QLatin1String("{ }"), drawn->spans.front().from) + 1, 2);
                EXPECT_EQ(damagedRest.toStdString(), originalRest.toStdString())
                    << row.name << ", " << drawn->kind.toStdString();
            }
        }
}

// A block's '}' moved past the next head and one or two of its items: the
// two forms, the block's own line keeping its blanks; and one moved up past
// its block's last item.
TEST(LdfDamageSweepRule, ABlocksClosingBraceMovesPastTheNextHeadsItemsOrUpPastItsLast) {
    const QString text = QStringLiteral("Signal_encoding_types {\n  E {\n    logical_value, 0, \"off\";\n  }\n"
                                        "  E2 {\n    logical_value, 0, \"a\";\n    logical_value, 1, \"b\";\n  }\n}\n");
    std::vector<StatementInFile> statements;
    collectStatements(Common::LdfText(text).content(), 0, int(text.size()), {}, statements);
    const auto e = std::find_if(statements.begin(), statements.end(),
                                [&](const StatementInFile& s) { return text.mid(s.begin).startsWith(QLatin1String("E {")); });
    ASSERT_NE(e, statements.end());
    const QString head = QStringLiteral("Signal_encoding_types {\n  E {\n    logical_value, 0, \"off\";\n  \n  E2 {\n");
    const QStringList expected = {
        head + "    logical_value, 0, \"a\"; }\n    logical_value, 1, \"b\";\n  }\n}\n",
        head + "    logical_value, 0, \"a\";\n    logical_value, 1, \"b\"; }\n  }\n}\n",
    };
    QStringList made;
    for (const DamagedFile& damaged : damagesOf(Damage::ClosingBraceMovedPastItems, text, *e)) {
        made << damaged.text;
        EXPECT_EQ(damaged.text.mid(damaged.from, damaged.to - damaged.from).toStdString(),
                  "E {\n    logical_value, 0, \"off\";\n  ");
    }
    EXPECT_EQ(made, expected);

    // Moved up past E2's last value: the statement runs to that value.
    const auto e2 = std::find_if(statements.begin(), statements.end(),
                                 [&](const StatementInFile& s) { return text.mid(s.begin).startsWith(QLatin1String("E2 {")); });
    ASSERT_NE(e2, statements.end());
    const std::vector<DamagedFile> up = damagesOf(Damage::ClosingBraceMovedUp, text, *e2);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].text.toStdString(), "Signal_encoding_types {\n  E {\n    logical_value, 0, \"off\";\n  }\n"
                                        "  E2 {\n    logical_value, 0, \"a\"; }\n    logical_value, 1, \"b\";\n  \n}\n");
    EXPECT_EQ(up[0].text.mid(up[0].from, up[0].to - up[0].from).toStdString(),
              "E2 {\n    logical_value, 0, \"a\"; }\n    logical_value, 1, \"b\";");
    EXPECT_EQ(up[0].movedOut.toStdString(), "logical_value");
    EXPECT_TRUE(damagesOf(Damage::ClosingBraceMovedUp, text, *e).empty()); // one item: none moves out
}

// The sweep's rule for a message naming the damaged statement: by one of its
// lines, or by quoting a part of its text or a text that holds it whole.
TEST(LdfDamageSweepRule, NamesTheStatementByItsLineOrText) {
    const QString content = QStringLiteral("Signals {\n  A: 8, 0, M;\n  AB: 1, 0, M;\n}\n");
    const int from = int(content.indexOf(QLatin1String("A:")));
    const int to = int(content.indexOf(QLatin1Char(';'), from)) + 1;
    const struct {
        const char* message;
        bool names;
    } cases[] = {
        {"Stray '}' on line 2 skipped", true},
        {"Stray '}' on line 3 skipped", false},
        {"Missing ';' at the end of: A: 8, 0, M", true},
        {"Invalid number '8' in statement 'A: 8, 0, M'", true},
        {"Invalid signal format: A: 8, 0, M; AB: 1, 0, M", true},
        {"Invalid signal format: B: 1, 0, M", false},   // a word of another statement
        {"Stray '}' skipped", false},                   // a quoted mark names no statement
        {"Signal A not found for frame F", false},      // a name outside quotes is not the statement's text
        {"Unmatched braces in section 'Signals'", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesStatement(QString::fromUtf8(c.message), content, from, to), c.names) << c.message;
    // A stray quote left out: the message quotes the statement read without it.
    const QString quoted = QStringLiteral("Signals {\n  D: 16, \"{1, 2}, M;\n}\n");
    const int quotedFrom = int(quoted.indexOf(QLatin1String("D:")));
    const int quotedTo = int(quoted.indexOf(QLatin1Char(';'), quotedFrom)) + 1;
    EXPECT_TRUE(namesStatement(QStringLiteral("Stray '\"' left out of: D: 16, {1, 2}, M"), quoted, quotedFrom, quotedTo));
    EXPECT_FALSE(namesStatement(QStringLiteral("Invalid signal format: D: 16, {1, 2}, M"), quoted, quotedFrom, quotedTo));
    // By its object and a word the damage made.
    const QStringList made = {QStringLiteral("q")};
    EXPECT_TRUE(namesObjectAndDamage(QStringLiteral("Signal A has invalid offset q in frame F"), QStringLiteral("A"), made));
    EXPECT_FALSE(namesObjectAndDamage(QStringLiteral("Signal AB has invalid offset q in frame F"), QStringLiteral("A"), made));
    EXPECT_FALSE(namesObjectAndDamage(QStringLiteral("Signal A has invalid offset 0 in frame F"), QStringLiteral("A"), made));
    // Compared as written: the empty text beside the stray quote keeps its quotes.
    const QString besideEmpty = QStringLiteral("Channel_name = \"\"\";\n");
    const int besideEmptyTo = int(besideEmpty.indexOf(QLatin1Char(';'))) + 1;
    EXPECT_TRUE(namesStatement(QStringLiteral("Stray '\"' left out of: Channel_name = \"\""), besideEmpty, 0,
                               besideEmptyTo));
    EXPECT_FALSE(namesStatement(QStringLiteral("Stray '\"' left out of: Channel_name = \"x\""), besideEmpty, 0,
                                besideEmptyTo));
}

} // namespace
