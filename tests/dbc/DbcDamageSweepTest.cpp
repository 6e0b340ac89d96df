// Published databases, one statement damaged at a time, must read as the same
// file without that statement reads: a damaged statement costs only itself.
// The damages, each a row of the table below:
//   - a word deleted (one the statement's grammar needs: deleting an optional
//     one, a receiver or a node of a list, leaves a valid statement);
//   - the word before its first text deleted (likewise);
//   - a comment's object deleted (the name, or a message's id, before its
//     text) and its text cut to two words: `CM_ SG_ 400 "long text";`;
//   - its ';' deleted;
//   - a stray quote put before a word;
//   - a text's closing quote deleted;
//   - a text's opening quote deleted;
//   - its ';' replaced by another printable character;
//   - a text's opening or closing quote doubled;
//   - its statement word deleted;
//   - a signal's empty unit left one quote;
//   - a message written on one line (its header and signal lines joined, the
//     line breaks taken out put after it), one of its signals damaged: its
//     SG_ or ':' deleted, or its unit's closing quote;
//   - two damages of the kinds above, in two statements on lines of their
//     own: compared with the file without both, each named once;
//   - each damage but the two, with a comment beside the statement that
//     holds a quote, a ';', an escaped quote and a whole statement: a line
//     or block comment, or one over lines, after the statement, inside it or
//     on the next line (the file with the comment, undamaged, must read as
//     the file itself; it is then the original).
// Each damaged file is compared, fact by fact (DbcTest::modelDifferences),
// with the file where the statement is blanked out, its line breaks kept so
// that every line keeps its number (see lostFacts for which facts count).
// Its warnings and error, by line and text, are compared with those of that
// file and of the original: it must give exactly one more, on a line of the
// damaged statement. A statement no section reads (EV_, SIG_GROUP_, ...) is
// named only where a quote makes it malformed, so a word or ';' deleted from
// one needs no warning. And it may hold less than the original, never more:
// a name or value that neither the original nor the file without the
// statement holds is made up (see madeUp for the few the damaged statement
// writes itself).
//
// The files: every DBC file in tests/data/dbc (published databases, copied
// as their authors wrote them) that loads. To explore, HX_DBC_SWEEP_DIR names
// other folders (':' between them), HX_DBC_SWEEP_SEED another seed,
// HX_DBC_SWEEP_CASES the cases per damage and HX_DBC_SWEEP_SHOWN the failing
// cases a row prints; HX_DBC_SWEEP_ALL=1 checks every row in full, also what
// is not yet expected to hold.

#include "DbcTestUtil.h"

#include "dbc/DbcParser.h"
#include "dbc/DbcStatementScanner.h"
#include "tests/support/DamageSweep.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using HxTest::envInt;
using HxTest::lineOf;
using HxTest::linesOf;

using Common::DbcStatementScanner;
using Kind = DbcStatementScanner::Kind;

constexpr uint32_t kSeed = 20261216;
constexpr int kCasesPerDamage = 80;
constexpr int kFailuresShown = 5;
constexpr int kFactsShown = 8;

enum class Damage {
    WordDeleted,
    WordBeforeTextDeleted,
    CommentObjectCut,
    SemicolonDeleted,
    StrayQuote,
    ClosingQuoteDeleted,
    OpeningQuoteDeleted,
    SemicolonReplaced,
    QuoteDoubled,
    StatementWordDeleted,
    UnitLeftOneQuote,
    OneLineMessageSignal,
    TwoDamages,
};

// The damages one statement takes, of which two damages draw theirs.
constexpr Damage kSingleDamages[] = {
    Damage::WordDeleted,        Damage::WordBeforeTextDeleted, Damage::CommentObjectCut,
    Damage::SemicolonDeleted,   Damage::StrayQuote,            Damage::ClosingQuoteDeleted,
    Damage::OpeningQuoteDeleted, Damage::SemicolonReplaced,    Damage::QuoteDoubled,
    Damage::StatementWordDeleted, Damage::UnitLeftOneQuote,
};

struct DamageRow {
    Damage damage;
    const char* name;
    // The switches, one for each half of the check. A half not yet expected
    // to hold still runs and prints what fails; the row is then skipped with
    // that summary (HX_DBC_SWEEP_ALL=1 checks both halves of every row).
    bool factsHold; // no fact of another statement lost or changed
    bool namedOnce; // one new warning, naming a line of the damaged statement
    bool noneMadeUp = true; // no name or value the original does not hold
    // The statement has a comment beside it before it is damaged (see
    // besideComment).
    bool besideComment = false;
};

const DamageRow kRows[] = {
    {Damage::WordDeleted, "a word deleted", true, true},
    {Damage::WordBeforeTextDeleted, "the word before its first text deleted", true, true},
    {Damage::CommentObjectCut, "a comment's object deleted, its text cut to two words", true, true},
    {Damage::SemicolonDeleted, "its ';' deleted", true, true},
    {Damage::StrayQuote, "a stray quote before a word", true, true},
    {Damage::ClosingQuoteDeleted, "a text's closing quote deleted", true, true},
    {Damage::OpeningQuoteDeleted, "a text's opening quote deleted", true, true},
    {Damage::SemicolonReplaced, "its ';' replaced by another printable character", true, true},
    {Damage::QuoteDoubled, "a text's opening or closing quote doubled", true, true},
    {Damage::StatementWordDeleted, "its statement word deleted", true, true},
    {Damage::UnitLeftOneQuote, "a signal's empty unit left one quote", true, true},
    {Damage::OneLineMessageSignal, "a signal of a message written on one line damaged", true, true},
    {Damage::TwoDamages, "two statements damaged", true, true},
};

// Each damage but two at once, the statement with a comment beside it that
// holds a quote, a ';', an escaped quote and a whole statement (see
// kCommentedStatements): each form (a line comment, a block comment, one
// over lines) in each place (after the statement, inside it, on the next
// line) in turn.
const DamageRow kBesideCommentRows[] = {
    {Damage::SemicolonDeleted, "its ';' deleted, beside a comment", true, true, true, true},
    {Damage::UnitLeftOneQuote, "a signal's empty unit left one quote, beside a comment", true, true, true, true},
    {Damage::ClosingQuoteDeleted, "a text's closing quote deleted, beside a comment", true, true, true, true},
    {Damage::SemicolonReplaced, "its ';' replaced, beside a comment", true, true, true, true},
    {Damage::WordDeleted, "a word deleted, beside a comment", true, true, true, true},
    {Damage::OneLineMessageSignal, "a signal of a message on one line damaged, beside a comment", true, true, true, true},
};

// The same, not yet expected to hold: the reader takes statements out of a
// comment beside the damage, or names the damaged statement once for each
// of its lines that a comment parts. Checked in full where run
// (--gtest_also_run_disabled_tests, or this list moved into the one above).
const DamageRow kBesideCommentRowsNotYet[] = {
    {Damage::WordBeforeTextDeleted, "the word before its first text deleted, beside a comment", true, true, true, true},
    {Damage::CommentObjectCut, "a comment's object deleted, its text cut, beside a comment", true, true, true, true},
    {Damage::StrayQuote, "a stray quote before a word, beside a comment", true, true, true, true},
    {Damage::OpeningQuoteDeleted, "a text's opening quote deleted, beside a comment", true, true, true, true},
    {Damage::QuoteDoubled, "a text's quote doubled, beside a comment", true, true, true, true},
    {Damage::StatementWordDeleted, "its statement word deleted, beside a comment", true, true, true, true},
};

// What a ';' may be replaced by: every printable ASCII character but the
// blank and the ';' itself.
QString replacementsOfSemicolon() {
    QString characters;
    for (char c = '!'; c <= '~'; ++c)
        if (c != ';')
            characters += QLatin1Char(c);
    return characters;
}

// ------------------------------------------------------------ the files

// As the program reads a file: UTF-8 when the bytes are valid UTF-8, else
// Windows-1252; line ends evened out as the reader does first, so that the
// scan's positions are the reader's.
QString decoded(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        text = QTextCodec::codecForName("windows-1252")->toUnicode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A word, a quoted text or the ';' of a statement, [begin, end) in the file.
struct Piece {
    enum Type { Word, Text, Semicolon } type;
    int begin;
    int end;
    QString value; // a word as written, a text's value
};

struct StatementInFile {
    Kind kind;
    int start;
    int end;
    std::vector<Piece> pieces;
    // The message a signal line belongs to: the id of the header before it.
    QString messageOfSignal;
};

struct Reading {
    bool loaded = false;
    DbcDatabase database;
    // Every warning, and the error of a load that failed: (line, text).
    std::vector<std::pair<int, QString>> problems;
};

struct DbcFile {
    QString name;
    QString text;
    Reading original;
    std::vector<StatementInFile> statements;
};

bool isSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\f')
        || c == QLatin1Char('\v');
}

// The pieces of a statement as the scan read it: its texts where the scan
// found them, comments passed over, words between. False when a text of the
// scan does not stand where the walk comes to it.
bool piecesOf(const QString& content, const DbcStatementScanner& scan, const DbcStatementScanner::Statement& statement,
              std::vector<Piece>& pieces) {
    const auto& comments = scan.blockComments();
    auto comment = std::lower_bound(comments.begin(), comments.end(), std::make_pair(statement.start, -1));
    int text = statement.firstText;
    const int textsEnd = statement.firstText + statement.textCount;
    auto commentAt = [&](int i) {
        while (comment != comments.end() && comment->first < i)
            ++comment;
        return comment != comments.end() && comment->first == i ? comment->second : -1;
    };
    auto lineCommentAt = [&](int i) {
        return content.at(i) == QLatin1Char('/') && i + 1 < statement.end && content.at(i + 1) == QLatin1Char('/');
    };
    int i = statement.start;
    while (i < statement.end) {
        const QChar c = content.at(i);
        if (isSpace(c)) {
            ++i;
        } else if (const int past = commentAt(i); past >= 0) {
            i = past;
        } else if (lineCommentAt(i)) {
            const int lineEnd = content.indexOf(QLatin1Char('\n'), i);
            i = lineEnd < 0 ? statement.end : lineEnd;
        } else if (text < textsEnd && scan.texts()[size_t(text)].open == i) {
            const auto& read = scan.texts()[size_t(text++)];
            pieces.push_back({Piece::Text, read.open, read.close + 1, read.value});
            i = read.close + 1;
        } else if (c == QLatin1Char(';')) {
            pieces.push_back({Piece::Semicolon, i, i + 1, QStringLiteral(";")});
            ++i;
        } else {
            int end = i + 1;
            while (end < statement.end && !isSpace(content.at(end)) && content.at(end) != QLatin1Char(';')
                   && !(text < textsEnd && scan.texts()[size_t(text)].open == end) && commentAt(end) < 0
                   && !lineCommentAt(end))
                ++end;
            pieces.push_back({Piece::Word, i, end, content.mid(i, end - i)});
            i = end;
        }
    }
    return text == textsEnd;
}

std::vector<StatementInFile> statementsOf(const QString& content) {
    const DbcStatementScanner scan(content);
    std::vector<StatementInFile> statements;
    QString message;
    for (const auto& statement : scan.statements()) {
        StatementInFile read{statement.kind, statement.start, statement.end, {}, {}};
        if (!piecesOf(content, scan, statement, read.pieces) || read.pieces.empty())
            continue;
        if (statement.kind == Kind::Message && read.pieces.size() > 1)
            message = read.pieces[1].value;
        if (statement.kind == Kind::Signal)
            read.messageOfSignal = message;
        statements.push_back(std::move(read));
    }
    return statements;
}

Reading read(const QString& text, const QString& name) {
    HxTest::LogCapture quiet;
    Common::DbcParser parser;
    Reading reading;
    reading.loaded = parser.loadText(text, name);
    reading.database = std::move(parser.database());
    for (const Common::DbcDiagnostic& warning : parser.warnings())
        reading.problems.emplace_back(warning.line, warning.text);
    if (!reading.loaded)
        reading.problems.emplace_back(parser.error().line, parser.error().text);
    return reading;
}

// The published files: every DBC file of the folders that loads.
std::vector<DbcFile> loadCorpus(const QStringList& folders) {
    std::vector<DbcFile> files;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            if (!name.endsWith(QLatin1String(".dbc"), Qt::CaseInsensitive))
                continue;
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            DbcFile dbc;
            dbc.name = name;
            dbc.text = decoded(file.readAll());
            dbc.original = read(dbc.text, name);
            if (!dbc.original.loaded)
                continue;
            dbc.statements = statementsOf(dbc.text);
            files.push_back(std::move(dbc));
        }
    }
    return files;
}

// HX_DBC_SWEEP_DIR may name several folders, ':' between them.
QStringList corpusFolders() {
    return HxTest::sweepFolders("HX_DBC_SWEEP_DIR", QStringLiteral("dbc"));
}

const std::vector<DbcFile>& corpus() {
    static const std::vector<DbcFile> files = loadCorpus(corpusFolders());
    return files;
}

// ------------------------------------------------------------ damages

bool isObjectWord(const QString& word) {
    return word == QLatin1String("BU_") || word == QLatin1String("BO_") || word == QLatin1String("SG_")
        || word == QLatin1String("EV_");
}

QString keywordOf(const StatementInFile& statement) {
    QString word = statement.pieces.front().value;
    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    return word;
}

// Whether deleting the word leaves a statement its grammar still allows, or
// nothing at all: a node or symbol of a list, a message's transmitter (the
// writer writes a message no node sends without one), a further transmitter,
// a signal's switch mark or receivers (or its name, where a switch mark
// follows), a definition's object word, a value description's message id,
// one switch range of several.
bool isOptionalWord(const StatementInFile& statement, size_t index) {
    const auto& pieces = statement.pieces;
    if (pieces.size() == 1)
        return true;
    if (index == 0)
        return false;
    const QString keyword = keywordOf(statement);
    auto colonBefore = [&](size_t i) {
        for (size_t k = 0; k < i; ++k)
            if (pieces[k].value == QLatin1String(":") || (k == 0 && pieces[k].value.endsWith(QLatin1Char(':'))))
                return true;
        return false;
    };
    if (keyword == QLatin1String("BU_") || keyword == QLatin1String("NS_") || keyword == QLatin1String("BO_TX_BU_"))
        return colonBefore(index);
    if (keyword == QLatin1String("BO_")) {
        // The transmitter follows the size, which follows the ':'.
        for (size_t k = 1; k < index; ++k)
            if (pieces[k].value.endsWith(QLatin1Char(':')))
                return index >= k + 2;
        return false;
    }
    if (keyword == QLatin1String("SG_")) {
        // Without its name, a switched signal is named by its switch mark.
        const bool switched = pieces.size() > 2 && pieces[2].value != QLatin1String(":");
        const bool textBefore = std::any_of(pieces.begin(), pieces.begin() + long(index),
                                            [](const Piece& p) { return p.type == Piece::Text; });
        return textBefore || (switched && index <= 2);
    }
    if (keyword == QLatin1String("BA_DEF_"))
        return index == 1 && isObjectWord(pieces[1].value);
    // Without its message id, a value description is one of an environment
    // variable.
    if (keyword == QLatin1String("VAL_"))
        return index == 1;
    if (keyword == QLatin1String("SG_MUL_VAL_")) {
        if (index < 4)
            return false;
        const auto ranges = std::count_if(pieces.begin() + 4, pieces.end(),
                                          [](const Piece& p) { return p.type == Piece::Word; });
        return ranges > 1;
    }
    return false;
}

struct DamagedFile {
    QString text;
    int from = 0; // the damaged statement, [from, to) in `text`
    int to = 0;
};

QString spliced(const QString& text, int begin, int end, const QString& with) {
    return text.left(begin) + with + text.mid(end);
}

DamagedFile deleted(const QString& text, const StatementInFile& statement, const Piece& piece) {
    return {spliced(text, piece.begin, piece.end, QString()), statement.start,
            statement.end - (piece.end - piece.begin)};
}

// The first two words of a text, when it has two and they hold no quote or
// backslash; empty otherwise.
QString firstTwoWords(const QString& value) {
    const QStringList words = value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return QString();
    const QString two = words[0] + QLatin1Char(' ') + words[1];
    return two.contains(QLatin1Char('"')) || two.contains(QLatin1Char('\\')) ? QString() : two;
}

// The damages of one kind a statement can take: the damaged file of each.
std::vector<DamagedFile> damagesOf(Damage damage, const QString& text, const StatementInFile& statement) {
    std::vector<DamagedFile> out;
    const auto& pieces = statement.pieces;
    const auto firstText = std::find_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.type == Piece::Text; });
    switch (damage) {
    case Damage::WordDeleted:
        for (size_t i = 0; i < pieces.size(); ++i)
            if (pieces[i].type == Piece::Word && !isOptionalWord(statement, i))
                out.push_back(deleted(text, statement, pieces[i]));
        break;
    case Damage::WordBeforeTextDeleted:
        if (firstText != pieces.end() && firstText != pieces.begin() && (firstText - 1)->type == Piece::Word
            && !isOptionalWord(statement, size_t(firstText - pieces.begin() - 1)))
            out.push_back(deleted(text, statement, *(firstText - 1)));
        break;
    case Damage::CommentObjectCut: {
        if (statement.kind != Kind::Comment || firstText == pieces.end() || firstText - pieces.begin() < 3
            || !isObjectWord(pieces[1].value) || (firstText - 1)->type != Piece::Word)
            break;
        const QString two = firstTwoWords(firstText->value);
        if (two.isEmpty())
            break;
        // The line breaks the cut takes out go after the statement, so that
        // every later line keeps its number.
        const Piece& object = *(firstText - 1);
        const QString cut = text.mid(object.begin, firstText->end - object.begin);
        const QString before = text.mid(object.end, firstText->begin - object.end);
        const QString breaks(cut.count(QLatin1Char('\n')) - before.count(QLatin1Char('\n')), QLatin1Char('\n'));
        QString damaged = spliced(text, statement.end, statement.end, breaks);
        damaged = spliced(damaged, object.begin, firstText->end, before + QLatin1Char('"') + two + QLatin1Char('"'));
        const int shrink = (firstText->end - object.begin) - (before.size() + two.size() + 2);
        out.push_back({damaged, statement.start, statement.end - shrink});
        break;
    }
    case Damage::SemicolonDeleted:
        if (pieces.size() > 1 && pieces.back().type == Piece::Semicolon)
            out.push_back(deleted(text, statement, pieces.back()));
        break;
    case Damage::StrayQuote:
        for (const Piece& piece : pieces)
            if (piece.type == Piece::Word)
                out.push_back({spliced(text, piece.begin, piece.begin, QStringLiteral("\"")), statement.start,
                               statement.end + 1});
        break;
    case Damage::ClosingQuoteDeleted:
    case Damage::OpeningQuoteDeleted:
        for (const Piece& piece : pieces) {
            if (piece.type != Piece::Text)
                continue;
            const int quote = damage == Damage::ClosingQuoteDeleted ? piece.end - 1 : piece.begin;
            out.push_back({spliced(text, quote, quote + 1, QString()), statement.start, statement.end - 1});
        }
        break;
    case Damage::SemicolonReplaced:
        if (pieces.size() > 1 && pieces.back().type == Piece::Semicolon) {
            static const QString replacements = replacementsOfSemicolon();
            for (const QChar c : replacements)
                out.push_back({spliced(text, pieces.back().begin, pieces.back().end, QString(c)), statement.start,
                               statement.end});
        }
        break;
    case Damage::QuoteDoubled:
        for (const Piece& piece : pieces)
            if (piece.type == Piece::Text)
                for (const int quote : {piece.begin, piece.end - 1})
                    out.push_back({spliced(text, quote, quote, QStringLiteral("\"")), statement.start,
                                   statement.end + 1});
        break;
    case Damage::StatementWordDeleted:
        if (pieces.size() > 1 && pieces.front().type == Piece::Word)
            out.push_back(deleted(text, statement, pieces.front()));
        break;
    case Damage::UnitLeftOneQuote:
        if (statement.kind == Kind::Signal && firstText != pieces.end() && firstText->end - firstText->begin == 2)
            for (const int quote : {firstText->begin, firstText->begin + 1})
                out.push_back({spliced(text, quote, quote + 1, QString()), statement.start, statement.end - 1});
        break;
    case Damage::OneLineMessageSignal: // the file is the message's one line (see oneLineMessage)
        if (statement.kind != Kind::Signal)
            break;
        out.push_back(deleted(text, statement, pieces.front()));
        for (const Piece& piece : pieces)
            if (piece.value == QLatin1String(":")) {
                out.push_back(deleted(text, statement, piece));
                break;
            }
        if (firstText != pieces.end())
            out.push_back({spliced(text, firstText->end - 1, firstText->end, QString()), statement.start,
                           statement.end - 1});
        break;
    case Damage::TwoDamages: // drawn from the single damages (see twoDamaged)
        break;
    }
    return out;
}

// The file with the statement blanked out, its line breaks kept.
QString without(const QString& text, const StatementInFile& statement) {
    QString out = text;
    for (int i = statement.start; i < statement.end; ++i)
        if (out.at(i) != QLatin1Char('\n'))
            out[i] = QLatin1Char(' ');
    return out;
}

// The text with the signal lines that follow `header` blanked as well.
QString withoutSignalsOf(const QString& text, const DbcFile& file, const StatementInFile& header) {
    QString out = text;
    for (size_t k = size_t(&header - file.statements.data()) + 1;
         k < file.statements.size() && file.statements[k].kind == Kind::Signal; ++k)
        out = without(out, file.statements[k]);
    return out;
}

// ------------------------------------------------------------ facts

// One line of DbcTest::modelDifferences, as a fact: the object it is about
// (`place`: "message M (0x64) signal A", "node E1", "database") and the
// fact itself (`key`: the place and field, or the place, list and item).
struct Fact {
    QString place;
    QString key;
    bool invented = false; // an item of a list that only the file read second holds
    bool objectItem = false; // an item of a list of objects (not of attributes)
    QString line;
};

std::vector<Fact> factsOf(const QStringList& differences) {
    static const QString kExpected = QStringLiteral(": expected ");
    static const QString kLost = QStringLiteral(": lost ");
    static const QString kInvented = QStringLiteral(": invented ");
    std::vector<Fact> facts;
    for (const QString& line : differences) {
        const int expected = line.indexOf(kExpected);
        const int lost = line.indexOf(kLost);
        const int invented = line.indexOf(kInvented);
        int list = lost >= 0 && (invented < 0 || lost < invented) ? lost : invented;
        if (list >= 0 && (expected < 0 || list < expected)) {
            const QString prefix = line.left(list);
            const int colon = prefix.lastIndexOf(QLatin1String(": "));
            const QString where = colon < 0 ? QString() : prefix.left(colon);
            const QString listName = colon < 0 ? prefix : prefix.mid(colon + 2);
            const bool isInvented = list == invented;
            const QString items = line.mid(list + (isInvented ? kInvented : kLost).size());
            for (const QString& item : items.split(QStringLiteral(", "))) {
                const QString place = where.isEmpty() ? item : where + QLatin1Char(' ') + item;
                facts.push_back({place, prefix + QStringLiteral(": ") + item, isInvented,
                                 !listName.startsWith(QLatin1String("attribute")), line});
            }
            continue;
        }
        const QString key = expected >= 0 ? line.left(expected) : line;
        const int colon = key.lastIndexOf(QLatin1String(": "));
        facts.push_back({colon < 0 ? key : key.left(colon), key, false, false, line});
    }
    return facts;
}

bool within(const QString& place, const QString& object) {
    return place.startsWith(object)
        && (place.size() == object.size() || place.at(object.size()) == QLatin1Char(' ')
            || place.at(object.size()) == QLatin1Char(':'));
}

QString escaped(const QString& text) {
    return QRegularExpression::escape(text);
}

QString messageIdPattern(const QString& writtenId) {
    bool ok = false;
    const qulonglong id = writtenId.toULongLong(&ok);
    if (!ok)
        return QStringLiteral("(?!)");
    return QStringLiteral("0x(?:%1|%2)")
        .arg(QString::number(id, 16), QString::number(id & 0x1FFFFFFFu, 16));
}

// The objects a statement is about, whose facts may differ when it is
// damaged: as patterns on a fact's place or key.
std::vector<QRegularExpression> ownObjects(const StatementInFile& statement) {
    std::vector<QString> patterns;
    const auto& p = statement.pieces;
    auto value = [&](size_t i) { return i < p.size() ? p[i].value : QString(); };
    auto message = [&](const QString& id) {
        patterns.push_back(QStringLiteral("^message \\S* \\(%1\\)").arg(messageIdPattern(id)));
    };
    auto signal = [&](const QString& id, const QString& name) {
        patterns.push_back(
            QStringLiteral("^message \\S* \\(%1\\) signal %2(?=$|[ :])").arg(messageIdPattern(id), escaped(name)));
        patterns.push_back(QStringLiteral("^(?:value type|switch values) of \\d+ %1(?=$|[ :])").arg(escaped(name)));
    };
    auto node = [&](const QString& name) { patterns.push_back(QStringLiteral("^node %1(?=$|[ :])").arg(escaped(name))); };
    auto objectOf = [&](size_t at) { // the object word at `at`, its id or name after it
        const QString word = value(at);
        if (word == QLatin1String("BO_"))
            message(value(at + 1));
        else if (word == QLatin1String("SG_"))
            signal(value(at + 1), value(at + 2));
        else if (word == QLatin1String("BU_"))
            node(value(at + 1));
        return isObjectWord(word);
    };
    switch (statement.kind) {
    case Kind::Version:
        patterns.push_back(QStringLiteral("^database: version"));
        break;
    case Kind::NewSymbols:
        patterns.push_back(QStringLiteral("^database: newSymbols"));
        break;
    case Kind::Nodes:
        // The node list gives the nodes their order too.
        patterns.push_back(QStringLiteral("^nodes: order"));
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i].value != QLatin1String(":"))
                node(p[i].value);
        break;
    case Kind::Message: {
        message(value(1));
        QString name = value(2);
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        patterns.push_back(QStringLiteral("^message %1 \\(").arg(escaped(name)));
        break;
    }
    case Kind::Signal:
        signal(statement.messageOfSignal, value(1));
        break;
    case Kind::Transmitters:
        message(value(1));
        break;
    case Kind::Comment:
        if (!objectOf(1))
            patterns.push_back(QStringLiteral("^database: networkComments"));
        break;
    case Kind::AttributeDefinition:
        patterns.push_back(QStringLiteral("^attribute definition (?:\\S+ )?%1(?=$|[ :])")
                               .arg(escaped(p.size() > 2 && isObjectWord(value(1)) ? value(2) : value(1))));
        break;
    case Kind::AttributeDefault:
        patterns.push_back(QStringLiteral("^attribute definition (?:\\S+ )?%1(?=$|[ :])").arg(escaped(value(1))));
        break;
    case Kind::AttributeValue:
        if (!objectOf(2))
            patterns.push_back(
                QStringLiteral("^database(?:: networkAttributes: | )%1(?=$|[ :])").arg(escaped(value(1))));
        break;
    case Kind::ValueTable:
        patterns.push_back(QStringLiteral("^value table %1(?=$|[ :])").arg(escaped(value(1))));
        break;
    case Kind::ValueDescriptions:
    case Kind::SignalValueType:
    case Kind::MultiplexValues:
        signal(value(1), value(2));
        break;
    case Kind::BitTiming:
    case Kind::Other:
        break;
    }
    std::vector<QRegularExpression> out;
    for (const QString& pattern : patterns)
        out.emplace_back(pattern);
    return out;
}

// The facts in which the damaged file differs from the file without the
// statement (one line of modelDifferences each), but for those that may:
//   - facts of the statement's own objects (ownObjects): the message of a
//     header, a message comment or attribute value, with its signals (and
//     the nodes only its signals make, nodesOnlyMadeBy); the
//     signal of a signal line, comment, value description or attribute
//     value; the node of a comment or value; the nodes of a node list and
//     their order; the definition of an attribute and its default; a value
//     table; the version, symbol list, network comments and attributes;
//   - facts that depend on the statement: every fact that the file without
//     it reads otherwise than the original does (the values of a definition
//     it is, the signal lines that join the message before a header it is),
//     and every fact of an object that one of the two holds and the other
//     does not;
//   - objects (and network comments) that only the damaged file holds:
//     every other statement is in the file without the statement too, so
//     such an object comes from the damaged statement itself. (A text of
//     another statement read as statements costs that statement its text,
//     a fact that counts.)
// A message's receivers that only it names and no node list declares: the
// nodes its signals make, its own objects too (a transmitter makes no node,
// so another message sent by one does not keep it); and where its signals name
// any node no list declares, the order of the nodes, which the first signal
// to name such a node sets.
std::vector<QRegularExpression> nodesOnlyMadeBy(const DbcFile& file, const StatementInFile& header) {
    std::vector<QRegularExpression> out;
    if (header.kind != Kind::Message || header.pieces.size() < 2)
        return out;
    bool ok = false;
    const uint32_t id = header.pieces[1].value.toUInt(&ok);
    if (!ok)
        return out;
    QSet<QString> declared;
    for (const StatementInFile& statement : file.statements)
        if (statement.kind == Kind::Nodes)
            for (const Piece& piece : statement.pieces)
                declared.insert(piece.value);
    QSet<QString> ownReceivers, namedElsewhere;
    for (const DbcMessage& message : file.original.database.messages) {
        QSet<QString>& into = message.id == id ? ownReceivers : namedElsewhere;
        for (const DbcSignal& signal : message.signalList)
            for (const QString& receiver : signal.receivers)
                into.insert(receiver);
    }
    for (const QString& node : ownReceivers) {
        if (declared.contains(node) || node == QLatin1String("Vector__XXX"))
            continue;
        if (out.empty())
            out.emplace_back(QStringLiteral("^nodes: order"));
        if (!namedElsewhere.contains(node))
            out.emplace_back(QStringLiteral("^node %1(?=$|[ :])").arg(escaped(node)));
    }
    return out;
}

QStringList lostFacts(const DbcFile& file, const DbcDatabase& withoutIt, DbcDatabase& damaged,
                      const std::vector<const StatementInFile*>& statements) {
    const DbcDatabase& original = file.original.database;
    // Network comments are one list of many statements' texts: one only the
    // damaged file holds is the damaged statement's own.
    QStringList others = withoutIt.networkComments;
    QStringList kept;
    for (const QString& comment : damaged.networkComments)
        if (others.removeOne(comment))
            kept.append(comment);
    damaged.networkComments = kept;
    const std::vector<Fact> dependent = factsOf(DbcTest::modelDifferences(original, withoutIt));
    QSet<QString> dependentKeys;
    QStringList dependentObjects;
    for (const Fact& fact : dependent) {
        dependentKeys.insert(fact.key);
        if (fact.line.contains(QLatin1String(": lost ")) || fact.line.contains(QLatin1String(": invented ")))
            dependentObjects.append(fact.place);
    }
    std::vector<QRegularExpression> own;
    for (const StatementInFile* statement : statements) {
        for (QRegularExpression& object : ownObjects(*statement))
            own.push_back(std::move(object));
        for (QRegularExpression& node : nodesOnlyMadeBy(file, *statement))
            own.push_back(std::move(node));
    }
    QStringList lost;
    for (const Fact& fact : factsOf(DbcTest::modelDifferences(withoutIt, damaged))) {
        if (dependentKeys.contains(fact.key) || (fact.invented && fact.objectItem))
            continue;
        if (std::any_of(dependentObjects.begin(), dependentObjects.end(),
                        [&](const QString& object) { return within(fact.place, object); }))
            continue;
        if (std::any_of(own.begin(), own.end(), [&](const QRegularExpression& pattern) {
                return pattern.match(fact.place).hasMatch() || pattern.match(fact.key).hasMatch();
            }))
            continue;
        if (!lost.contains(fact.line))
            lost.append(fact.line);
    }
    return lost;
}

// ------------------------------------------------------------ names made up

// What a model holds: every name (node, message, signal, receiver,
// transmitter, value table, attribute definition and value, the key of a
// value description or table entry), each with its place ("message M (0x64)
// signal A receiver E2"), and every value given by such a place (a comment,
// unit, value text, attribute value, ENUM value, network comment).
struct Held {
    QSet<QString> names;
    std::set<std::pair<QString, QString>> values; // (place, value)
};

Held heldIn(const DbcDatabase& db) {
    Held held;
    const auto value = [&](const QString& place, const QString& text) {
        if (!text.isEmpty())
            held.values.emplace(place, text);
    };
    const auto attributes = [&](const QString& place, const std::vector<DbcAttributeValue>& values, const char* what) {
        for (const DbcAttributeValue& attribute : values) {
            const QString at = QStringLiteral("%1 %2 %3").arg(place, QLatin1String(what), attribute.name);
            held.names.insert(at);
            value(at, attribute.value);
        }
    };
    const auto entries = [&](const QString& place, const QMap<int32_t, QString>& map) {
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QString at = QStringLiteral("%1 value %2").arg(place).arg(it.key());
            held.names.insert(at);
            value(at, it.value());
        }
    };
    for (const QString& comment : db.networkComments)
        value(QStringLiteral("database comment"), comment);
    attributes(QStringLiteral("database"), db.networkAttributes, "attribute");
    for (const DbcNode& node : db.nodes) {
        const QString place = QStringLiteral("node ") + node.name;
        held.names.insert(place);
        value(place + QStringLiteral(" comment"), node.comment);
        attributes(place, node.attributes, "attribute");
    }
    for (const DbcValueTable& table : db.valueTables) {
        const QString place = QStringLiteral("value table ") + table.name;
        held.names.insert(place);
        entries(place, table.entries);
    }
    for (const DbcAttributeDefinition& definition : db.attributeDefinitions) {
        const QString place = QStringLiteral("attribute definition %1%2")
                                  .arg(definition.objectType.isEmpty() ? QString() : definition.objectType + QLatin1Char(' '),
                                       definition.name);
        held.names.insert(place);
        for (const QString& enumValue : definition.enumValues)
            value(place + QStringLiteral(" enum"), enumValue);
    }
    for (const auto* messages : {&db.messages, &db.specialMessages})
        for (const DbcMessage& message : *messages) {
            const QString place = QStringLiteral("message %1 (0x%2)").arg(message.name).arg(message.id, 0, 16);
            held.names.insert(place);
            value(place + QStringLiteral(" comment"), message.comment);
            if (!message.transmitter.isEmpty())
                held.names.insert(place + QStringLiteral(" transmitter ") + message.transmitter);
            for (const QString& transmitter : message.transmitterList)
                held.names.insert(place + QStringLiteral(" transmitter ") + transmitter);
            attributes(place, message.attributes, "attribute");
            attributes(place, message.attributeDefaults, "attribute default");
            for (const DbcSignal& signal : message.signalList) {
                const QString at = place + QStringLiteral(" signal ") + signal.name;
                held.names.insert(at);
                value(at + QStringLiteral(" comment"), signal.comment);
                value(at + QStringLiteral(" unit"), signal.unit);
                for (const QString& receiver : signal.receivers)
                    held.names.insert(at + QStringLiteral(" receiver ") + receiver);
                entries(at, signal.valueDescriptions);
                attributes(at, signal.attributes, "attribute");
            }
        }
    for (const DbcSignalValueType& type : db.signalValueTypes)
        held.names.insert(QStringLiteral("value type of %1 %2").arg(type.messageId).arg(type.signalName));
    for (const DbcSignalMultiplexValue& values : db.signalMultiplexValues)
        held.names.insert(QStringLiteral("switch values of %1 %2").arg(values.messageId).arg(values.signalName));
    return held;
}

// A damaged statement as the made-up check sees it: its kind of damage and
// its own text in the damaged file (without a comment put beside it).
struct OwnText {
    const StatementInFile* statement;
    Damage damage;
    QString text;
};

// The rules by which a damaged file holds what neither the original nor the
// file without the statement holds, without making it up. Each holds only
// for what the damaged statement itself wrote; nothing else may appear.
//
// A value kept as written: the reader keeps a damaged statement's value as
// its own text writes it, and names it (an attribute value "100k" whose ';'
// became a letter, a comment with a doubled quote, a network comment whose
// object word a quote took into its text). The value must stand in the
// statement's own text, each quote escaped or not (a comment written
// \"filter\"" keeps filter"").
// White space is compared as one blank: a value kept as written may join
// words over lines, or over a comment put between them.
bool keptAsWritten(const QString& value, const std::vector<OwnText>& owns) {
    const QStringList pieces = value.simplified().split(QLatin1Char('"'));
    QStringList escaped;
    for (const QString& piece : pieces)
        escaped.append(QRegularExpression::escape(piece));
    const QRegularExpression written(escaped.join(QLatin1String("\\\\?\"")));
    return std::any_of(owns.begin(), owns.end(), [&](const OwnText& own) {
        return own.text.simplified().contains(written);
    });
}

// A character glued on: a ';' replaced by a printable character ends the
// word before it, which reads with that character (a transmitter "NEOG" of
// "BO_TX_BU_ 823 : K43_PSCM,NEOG"), as its own text writes it.
bool gluedToTheLastWord(const QString& name, const Held& original, const std::vector<OwnText>& owns) {
    return name.size() > 1 && original.names.contains(name.left(name.size() - 1))
        && std::any_of(owns.begin(), owns.end(), [&](const OwnText& own) {
               return own.damage == Damage::SemicolonReplaced
                   && own.text.contains(name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1));
           });
}

// A character standing on its own: a ';' replaced by a printable character
// after a comment put between it and the last word ("BO_TX_BU_ 789 : NEO /*
// ... */ A") reads as one more word of the statement, its own text, never the
// comment's; the reader names the statement for its missing ';'.
bool replacedSemicolonAsAWord(const QString& name, const std::vector<OwnText>& owns) {
    const QString word = name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1);
    return word.size() == 1 && std::any_of(owns.begin(), owns.end(), [&](const OwnText& own) {
               return own.damage == Damage::SemicolonReplaced
                   && own.text.simplified().endsWith(QLatin1Char(' ') + word);
           });
}

// The network's own attribute: an attribute value that lost its object word
// ("BA_ \"A\" 376 0;") is, in the grammar, an attribute of the network; the
// reader keeps it so and names it. The attribute is the statement's own.
bool networkAttributeOfItsOwn(const QString& name, const std::vector<OwnText>& owns) {
    return std::any_of(owns.begin(), owns.end(), [&](const OwnText& own) {
        const auto& pieces = own.statement->pieces;
        return own.statement->kind == Kind::AttributeValue && pieces.size() > 1 && pieces[1].type == Piece::Text
            && name == QStringLiteral("database attribute ") + pieces[1].value;
    });
}

// What the damaged file holds that neither the original nor the file
// without the damaged statements holds, but for what the rules above allow.
QStringList madeUp(const DbcDatabase& original, const DbcDatabase& withoutIt, const DbcDatabase& damaged,
                   const std::vector<OwnText>& owns) {
    const Held before = heldIn(original), without = heldIn(withoutIt), read = heldIn(damaged);
    QStringList out;
    for (const QString& name : read.names)
        if (!before.names.contains(name) && !without.names.contains(name) && !gluedToTheLastWord(name, before, owns)
            && !replacedSemicolonAsAWord(name, owns) && !networkAttributeOfItsOwn(name, owns))
            out.append(name);
    for (const auto& value : read.values)
        if (!before.values.count(value) && !without.values.count(value) && !keptAsWritten(value.second, owns))
            out.append(value.first + QLatin1Char(' ') + DbcTest::printable(value.second));
    out.sort();
    return out;
}

// ------------------------------------------------------------ compound cases

// The file with the message of the signal `signalIndex` written on one line:
// its header and signal lines joined by blanks, the line breaks taken out
// put after its last signal, so that every statement keeps its place and
// every later line its number. Null where the message holds a line comment
// or a text over lines, or is on one line already.
std::unique_ptr<DbcFile> oneLineMessage(const DbcFile& file, size_t signalIndex) {
    const auto& statements = file.statements;
    size_t header = signalIndex;
    while (header > 0 && statements[header].kind == Kind::Signal)
        --header;
    if (statements[header].kind != Kind::Message)
        return nullptr;
    size_t last = signalIndex;
    while (last + 1 < statements.size() && statements[last + 1].kind == Kind::Signal)
        ++last;
    const int from = statements[header].start;
    const int to = statements[last].end;
    const QString message = file.text.mid(from, to - from);
    const int breaks = message.count(QLatin1Char('\n'));
    if (breaks == 0 || message.contains(QLatin1String("//")))
        return nullptr;
    for (size_t k = header; k <= last; ++k)
        for (const Piece& piece : statements[k].pieces)
            if (piece.type == Piece::Text && file.text.mid(piece.begin, piece.end - piece.begin).contains(QLatin1Char('\n')))
                return nullptr;
    auto relaid = std::make_unique<DbcFile>();
    relaid->name = file.name;
    relaid->text = file.text.left(from) + QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))
        + QString(breaks, QLatin1Char('\n')) + file.text.mid(to);
    relaid->original = read(relaid->text, file.name);
    if (!relaid->original.loaded)
        return nullptr;
    relaid->statements = statements; // each where it was: only blanks changed
    return relaid;
}

// ------------------------------------------------------------ a comment beside

// A comment beside a damaged statement stays a comment, whatever the damage
// does to the quotes and ';' around it: the comment holds a quote, a ';', an
// escaped quote and a whole statement, each of which a reading that takes
// the comment apart would make up (a message, a signal, a value table, an
// attribute, a node, a network comment no file holds).
const char* const kCommentedStatements[] = {
    "BO_ 9 Ghost9: 8 E1",
    "SG_ Gsig9 : 0|8@1+ (1,0) [0|255] \"\" E1",
    "VAL_TABLE_ GhostTable9 0 \"Ghost\" ;",
    "BA_DEF_ BO_ \"GhostAttribute9\" INT 0 9;",
    "BU_: GhostNode9",
    "CM_ \"Ghost comment\";",
};

enum class CommentForm { Line, Block, BlockOverLines };
// On the statement's last line after it, between two of its words, or on
// the line after its last.
enum class CommentPlace { After, Inside, NextLine };

QString commentText(CommentForm form, const char* statement) {
    const QString held = QString::fromLatin1(statement);
    switch (form) {
    case CommentForm::Line:
        return QStringLiteral("// \"; \\\"; ") + held;
    case CommentForm::Block:
        return QStringLiteral("/* \"; \\\"; ") + held + QStringLiteral(" */");
    case CommentForm::BlockOverLines:
        return QStringLiteral("/* \";\n\\\";\n") + held + QStringLiteral("\n*/");
    }
    return QString();
}

// The file with `comment` put beside statement `index` (see CommentPlace),
// the statements scanned anew; `index` becomes the statement's index there.
// Null where the statement has no two words to put it between.
template <typename Random>
std::unique_ptr<DbcFile> besideComment(const DbcFile& file, size_t& index, const QString& comment, CommentForm form,
                                       CommentPlace place, Random& random) {
    const StatementInFile& statement = file.statements[index];
    const auto& pieces = statement.pieces;
    // A line comment ends its line: what followed it goes on the next.
    const QString after = form == CommentForm::Line ? QStringLiteral("\n") : QString();
    int at = pieces.back().end;
    QString put;
    switch (place) {
    case CommentPlace::After:
        put = QLatin1Char(' ') + comment + after;
        break;
    case CommentPlace::Inside:
        if (pieces.size() < 2)
            return nullptr;
        at = pieces[random() % (pieces.size() - 1)].end;
        put = QLatin1Char(' ') + comment + (after.isEmpty() ? QStringLiteral(" ") : after);
        break;
    case CommentPlace::NextLine: {
        const int lineEnd = file.text.indexOf(QLatin1Char('\n'), at);
        at = lineEnd < 0 ? file.text.size() : lineEnd + 1;
        put = lineEnd < 0 ? QLatin1Char('\n') + comment : comment + QLatin1Char('\n');
        break;
    }
    }
    auto commented = std::make_unique<DbcFile>();
    commented->name = file.name;
    commented->text = spliced(file.text, at, at, put);
    commented->original = read(commented->text, file.name);
    if (!commented->original.loaded)
        return nullptr;
    commented->statements = statementsOf(commented->text);
    const auto same = std::find_if(commented->statements.begin(), commented->statements.end(),
                                   [&](const StatementInFile& s) { return s.start == statement.start; });
    if (same == commented->statements.end() || same->kind != statement.kind)
        return nullptr;
    index = size_t(same - commented->statements.begin());
    return commented;
}

std::string commentShown(CommentForm form, CommentPlace place) {
    static const char* const forms[] = {"line comment", "block comment", "block comment over lines"};
    static const char* const places[] = {"after it", "inside it", "on the next line"};
    return std::string(", a ") + forms[int(form)] + " " + places[int(place)];
}

// How the file with a comment put in, undamaged, reads otherwise than the
// file itself: its model, and its warnings by text (their lines move).
QStringList readsOtherwiseThan(const Reading& plain, const Reading& commented) {
    QStringList out;
    for (const QString& difference : DbcTest::modelDifferences(plain.database, commented.database))
        out.append(QStringLiteral("undamaged, with the comment: ") + difference);
    std::vector<QString> before, after;
    for (const auto& problem : plain.problems)
        before.push_back(problem.second);
    for (const auto& problem : commented.problems)
        after.push_back(problem.second);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after)
        out.append(QStringLiteral("undamaged, with the comment: its warnings differ"));
    return out;
}

// Whether the statement takes a damage of `damage`.
bool takes(Damage damage, const StatementInFile& statement) {
    if (damage == Damage::TwoDamages)
        return std::any_of(std::begin(kSingleDamages), std::end(kSingleDamages),
                           [&](Damage single) { return !damagesOf(single, QString(), statement).empty(); });
    return !damagesOf(damage, QString(), statement).empty();
}

// One damage of a kind the statement takes, drawn.
template <typename Random>
std::pair<Damage, DamagedFile> drawDamage(const QString& text, const StatementInFile& statement, Random& random) {
    std::vector<Damage> kinds;
    for (const Damage single : kSingleDamages)
        if (!damagesOf(single, QString(), statement).empty())
            kinds.push_back(single);
    const Damage kind = kinds[random() % kinds.size()];
    const std::vector<DamagedFile> damages = damagesOf(kind, text, statement);
    return {kind, damages[random() % damages.size()]};
}

// A damaged statement of a case: the statement, its lines in the damaged
// file, and whether it must be named.
struct DamagedStatement {
    const StatementInFile* statement;
    int from, to; // in the damaged text
    bool needsNaming;
    Damage damage;
};

// Whether the damage puts in or takes out a quote.
bool changesQuotes(Damage damage) {
    switch (damage) {
    case Damage::StrayQuote:
    case Damage::ClosingQuoteDeleted:
    case Damage::OpeningQuoteDeleted:
    case Damage::QuoteDoubled:
    case Damage::UnitLeftOneQuote:
        return true;
    default:
        return false;
    }
}

// The reader names statements that it does not read only where a text or a
// quote in them is malformed.
bool mustBeNamed(Damage damage, const StatementInFile& statement) {
    return changesQuotes(damage) || statement.kind != Kind::Other;
}

// ------------------------------------------------------------ the sweep

std::string shownLines(const QString& text) {
    return DbcTest::printable(text).toStdString();
}

void PrintTo(const DamageRow& row, std::ostream* out) {
    *out << row.name;
}

class DbcDamageSweep : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DbcDamageSweep, DamagedStatementCostsOnlyItself) {
    const DamageRow row = GetParam();
    const std::vector<DbcFile>& files = corpus();
    ASSERT_FALSE(files.empty()) << "no DBC file loads in " << corpusFolders().join(QLatin1Char(' ')).toStdString();
    const uint32_t seed = uint32_t(envInt("HX_DBC_SWEEP_SEED", int(kSeed)));
    const int cases = envInt("HX_DBC_SWEEP_CASES", kCasesPerDamage);
    const bool all = qEnvironmentVariableIntValue("HX_DBC_SWEEP_ALL") == 1;
    std::mt19937 random(seed + uint32_t(row.damage) + (row.besideComment ? 1000u : 0u));

    const auto candidates = HxTest::DamageCandidates::of(files, [&](const DbcFile&, const StatementInFile& s) {
        return takes(row.damage, s);
    });
    ASSERT_FALSE(candidates.empty()) << row.name << ": no statement takes this damage";

    QElapsedTimer timer;
    timer.start();
    HxTest::SweepTally tally;
    std::map<QString, HxTest::SweepTally> byKeyword;
    HxTest::SweepFailures failures(row.factsHold || all, row.namedOnce || all,
                                   envInt("HX_DBC_SWEEP_SHOWN", kFailuresShown), row.noneMadeUp || all);
    int notDrawn = 0; // a message that cannot be put on one line, no second statement found
    for (int c = 0; c < cases; ++c) {
        const auto [fileIndex, drawnIndex] = candidates.draw(random);
        size_t statementIndex = drawnIndex;
        // The file the damage is made in: a message on one line is one of its
        // own, and so is the file with a comment put beside the statement.
        std::unique_ptr<DbcFile> relaid;
        if (row.damage == Damage::OneLineMessageSignal) {
            relaid = oneLineMessage(files[fileIndex], statementIndex);
            if (!relaid) {
                ++notDrawn;
                continue;
            }
        }
        QString comment;
        QStringList readsOtherwise; // the file with the comment, undamaged, against the file itself
        // Each form in each place in turn.
        const auto form = CommentForm(c % 3);
        const auto place = CommentPlace(c / 3 % 3);
        if (row.besideComment) {
            const DbcFile& plain = relaid ? *relaid : files[fileIndex];
            comment = commentText(form, kCommentedStatements[random() % std::size(kCommentedStatements)]);
            std::unique_ptr<DbcFile> commented = besideComment(plain, statementIndex, comment, form, place, random);
            if (!commented || !takes(row.damage, commented->statements[statementIndex])
                || (row.damage == Damage::OneLineMessageSignal && place == CommentPlace::Inside
                    && form == CommentForm::Line)) {
                ++notDrawn;
                continue;
            }
            readsOtherwise = readsOtherwiseThan(plain.original, commented->original);
            relaid = std::move(commented);
        }
        const DbcFile& file = relaid ? *relaid : files[fileIndex];
        const StatementInFile& statement = file.statements[statementIndex];
        const QString keyword = keywordOf(statement);
        HxTest::SweepTally& ofKeyword = byKeyword[keyword];

        std::vector<DamagedStatement> damagedStatements;
        QString damagedText, withoutText = without(file.text, statement);
        std::vector<std::pair<int, QString>> expectedProblems = file.original.problems;
        if (row.damage == Damage::TwoDamages) {
            // A second statement of the same file, on lines of its own with a
            // whole statement between them (two damaged neighbours may read as
            // one malformed stretch, named once), and not a signal of a damaged
            // header, which the header's warning names with it; the later one
            // damaged first, so that the earlier keeps its place.
            const StatementInFile* other = nullptr;
            const auto signalOf = [](const StatementInFile& header, const StatementInFile& signal) {
                return header.kind == Kind::Message && signal.kind == Kind::Signal && header.pieces.size() > 1
                    && signal.messageOfSignal == header.pieces[1].value;
            };
            for (int attempt = 0; attempt < 20 && !other; ++attempt) {
                const size_t index = random() % file.statements.size();
                const StatementInFile& candidate = file.statements[index];
                const bool apart = (index + 1 < statementIndex
                                    && lineOf(file.text, std::max(candidate.start, candidate.end - 1))
                                        < lineOf(file.text, statement.start))
                    || (statementIndex + 1 < index
                        && lineOf(file.text, std::max(statement.start, statement.end - 1))
                            < lineOf(file.text, candidate.start));
                if (apart && !signalOf(candidate, statement) && !signalOf(statement, candidate)
                    && takes(Damage::TwoDamages, candidate))
                    other = &candidate;
            }
            if (!other) {
                ++notDrawn;
                continue;
            }
            const StatementInFile& first = other->start < statement.start ? *other : statement;
            const StatementInFile& second = other->start < statement.start ? statement : *other;
            const auto [secondKind, secondDamage] = drawDamage(file.text, second, random);
            auto [firstKind, firstDamage] = drawDamage(secondDamage.text, first, random);
            // A quote put in or taken out in each may make one text of the
            // lines between, which reads whole as written: no damage to name.
            for (int attempt = 0; attempt < 20 && changesQuotes(firstKind) && changesQuotes(secondKind); ++attempt)
                std::tie(firstKind, firstDamage) = drawDamage(secondDamage.text, first, random);
            if (changesQuotes(firstKind) && changesQuotes(secondKind)) {
                ++notDrawn;
                continue;
            }
            // What each damage makes of the other statement (a comment of a
            // node whose list is gone) is the other's, as in the file without it.
            for (const StatementInFile* alone : {&first, &second})
                for (const auto& problem : read(without(file.text, *alone), file.name).problems)
                    expectedProblems.push_back(problem);
            // A header not understood takes its signal lines with it: what
            // the file without that whole message and the other statement
            // gives (a transmitter named only as a receiver in those lines,
            // whose node list is the other) is theirs too.
            if (first.kind == Kind::Message || second.kind == Kind::Message) {
                QString withoutBoth = without(without(file.text, first), second);
                for (const StatementInFile* header : {&first, &second})
                    if (header->kind == Kind::Message)
                        withoutBoth = withoutSignalsOf(withoutBoth, file, *header);
                for (const auto& problem : read(withoutBoth, file.name).problems)
                    expectedProblems.push_back(problem);
            }
            const int shift = firstDamage.text.size() - secondDamage.text.size();
            damagedText = firstDamage.text;
            damagedStatements.push_back(
                {&first, firstDamage.from, firstDamage.to, mustBeNamed(firstKind, first), firstKind});
            damagedStatements.push_back({&second, secondDamage.from + shift, secondDamage.to + shift,
                                         mustBeNamed(secondKind, second), secondKind});
            withoutText = without(without(file.text, first), second);
        } else {
            const std::vector<DamagedFile> damages = damagesOf(row.damage, file.text, statement);
            const DamagedFile& damaged = damages[random() % damages.size()];
            damagedText = damaged.text;
            damagedStatements.push_back(
                {&statement, damaged.from, damaged.to, mustBeNamed(row.damage, statement), row.damage});
        }

        const Reading withoutIt = read(withoutText, file.name);
        if (!withoutIt.loaded) {
            ++tally.skipped;
            ++ofKeyword.skipped;
            continue;
        }
        ++tally.cases;
        ++ofKeyword.cases;
        Reading reading = read(damagedText, file.name);

        HxTest::DamageOutcome outcome;
        std::vector<const StatementInFile*> own;
        for (const DamagedStatement& damaged : damagedStatements)
            own.push_back(damaged.statement);
        std::vector<OwnText> owns;
        for (const DamagedStatement& damaged : damagedStatements)
            owns.push_back({damaged.statement, damaged.damage,
                            comment.isEmpty() ? damagedText.mid(damaged.from, damaged.to - damaged.from)
                                              : damagedText.mid(damaged.from, damaged.to - damaged.from).remove(comment)});
        outcome.madeUp = madeUp(file.original.database, withoutIt.database, reading.database, owns);
        outcome.lost = readsOtherwise + lostFacts(file, withoutIt.database, reading.database, own);
        std::vector<QStringList> namings(damagedStatements.size());
        for (const auto& problem : HxTest::newProblems(expectedProblems, withoutIt.problems, reading.problems)) {
            const QString shownProblem = QStringLiteral("line %1: %2").arg(problem.first).arg(problem.second);
            bool named = false;
            for (size_t k = 0; k < damagedStatements.size() && !named; ++k) {
                const DamagedStatement& damaged = damagedStatements[k];
                if (problem.first >= lineOf(damagedText, damaged.from)
                    && problem.first <= lineOf(damagedText, std::max(damaged.from, damaged.to - 1))) {
                    namings[k].append(shownProblem);
                    named = true;
                }
            }
            if (named)
                outcome.namings.append(shownProblem);
            else
                outcome.namedElsewhere.append(shownProblem);
        }
        std::string lines;
        for (size_t k = 0; k < damagedStatements.size(); ++k) {
            const DamagedStatement& damaged = damagedStatements[k];
            const int firstLine = lineOf(damagedText, damaged.from);
            const int lastLine = lineOf(damagedText, std::max(damaged.from, damaged.to - 1));
            // A statement the original (or the file without the other damaged
            // statement) names already (a value description of a signal the
            // message lacks) is named when the damaged file names it so
            // again: the reader need not read further to refuse it.
            const auto namedAlready = [&] {
                return std::any_of(expectedProblems.begin(), expectedProblems.end(), [&](const auto& problem) {
                    return problem.first >= firstLine && problem.first <= lastLine
                        && std::find(reading.problems.begin(), reading.problems.end(), problem) != reading.problems.end();
                });
            };
            outcome.unnamed = outcome.unnamed || (damaged.needsNaming && namings[k].isEmpty() && !namedAlready());
            outcome.namedMore = outcome.namedMore || namings[k].size() > 1;
            lines += (lines.empty() ? "" : ", ") + std::to_string(firstLine) + "-" + std::to_string(lastLine);
        }
        for (HxTest::SweepTally* t : {&tally, &ofKeyword})
            t->count(outcome, !reading.loaded);
        std::string* out = failures.reportFor(outcome);
        if (!out)
            continue;
        *out += "\n" + file.name.toStdString() + " line " + std::to_string(lineOf(damagedText, damagedStatements[0].from))
            + ", " + keyword.toStdString() + " statement" + (comment.isEmpty() ? "" : commentShown(form, place)) + ":";
        for (const DamagedStatement& damaged : damagedStatements)
            *out += "\n  before: " + shownLines(linesOf(file.text, damaged.statement->start, damaged.statement->end))
                + "\n  after:  " + shownLines(linesOf(damagedText, damaged.from, damaged.to));
        HxTest::appendDamageOutcome(*out, outcome, " on its lines (" + lines + ")", kFactsShown);
    }
    const qint64 ms = timer.elapsed();

    std::string summary = std::string(row.name) + ": " + std::to_string(tally.cases) + " damaged files ("
        + std::to_string(files.size()) + " files, seed " + std::to_string(seed) + ", " + std::to_string(ms)
        + " ms): " + std::to_string(tally.losing) + " lose facts of other statements, " + std::to_string(tally.unnamed)
        + " not named, " + std::to_string(tally.namedMore) + " named more than once, " + std::to_string(tally.elsewhere)
        + " with new problems on other lines, " + std::to_string(tally.madeUp) + " make up names or values";
    if (tally.skipped > 0)
        summary += "; " + std::to_string(tally.skipped) + " left out: the file without the statement does not load";
    if (notDrawn > 0)
        summary += "; " + std::to_string(notDrawn) + " drawn without a case (a message not put on one line, no second "
                                                      "statement on lines of its own)";
    std::string perKeyword;
    for (const auto& [keyword, t] : byKeyword)
        if (t.losing + t.unnamed + t.namedMore + t.elsewhere + t.madeUp > 0)
            perKeyword += "\n  " + keyword.toStdString() + ": " + std::to_string(t.cases) + " cases, "
                + std::to_string(t.losing) + " losing, " + std::to_string(t.unnamed) + " not named, "
                + std::to_string(t.namedMore) + " named more, " + std::to_string(t.elsewhere) + " elsewhere, "
                + std::to_string(t.madeUp) + " making up";
    std::cout << "[ sweep    ] " << summary << perKeyword << std::endl;

    failures.expectHeld(row.name, tally, summary);
}

// The sweep's own rule: a node that only a damaged header's signals name as
// receiver is that message's own, though another message names it as its
// transmitter (a transmitter makes no node).
TEST(DbcDamageSweepRule, ANodeOnlyTheSkippedMessagesReceiversMakeIsItsOwn) {
    DbcFile file;
    file.name = QStringLiteral("rule.dbc");
    file.text = QStringLiteral("VERSION \"\"\nNS_ :\nBS_:\nBU_: E1\n"
                               "BO_ 100 L: 8 E1\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" E1\n"
                               "BO_ 200 M: 8 E1\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n"
                               "BO_ 300 N: 8 X\n SG_ C : 0|8@1+ (1,0) [0|0] \"\" E1\n");
    file.original = read(file.text, file.name);
    ASSERT_TRUE(file.original.loaded);
    file.statements = statementsOf(file.text);
    const auto header = std::find_if(file.statements.begin(), file.statements.end(), [](const StatementInFile& s) {
        return s.kind == Kind::Message && s.pieces.size() > 1 && s.pieces[1].value == QLatin1String("200");
    });
    ASSERT_NE(header, file.statements.end());
    const DamagedFile damaged = deleted(file.text, *header, header->pieces.front());
    const Reading withoutIt = read(without(file.text, *header), file.name);
    Reading reading = read(damaged.text, file.name);
    EXPECT_EQ(lostFacts(file, withoutIt.database, reading.database, {&*header}).join(QLatin1Char('\n')).toStdString(), "");
}

// The sweep's own rule: a ';' replaced by a character after a comment put
// before it reads as a word of the statement's own, not made up; any other
// new transmitter is.
TEST(DbcDamageSweepRule, AReplacedSemicolonStandingAsAWordIsTheStatementsOwn) {
    const QString text = DbcTest::smallNetwork("", "E1", "E2") + QStringLiteral("BO_TX_BU_ 100 : E1,E2;\n");
    const Reading original = read(text, QStringLiteral("rule.dbc"));
    ASSERT_TRUE(original.loaded);
    const std::vector<StatementInFile> statements = statementsOf(text);
    const auto senders = std::find_if(statements.begin(), statements.end(), [&](const StatementInFile& s) {
        return text.mid(s.start, 9) == QLatin1String("BO_TX_BU_");
    });
    ASSERT_NE(senders, statements.end());
    const Reading withoutIt = read(without(text, *senders), QStringLiteral("rule.dbc"));
    const QString damaged = QString(text).replace(QLatin1String("E1,E2;"), QLatin1String("E1,E2 /* \"; */ A"));
    const std::vector<OwnText> owns{{&*senders, Damage::SemicolonReplaced, QStringLiteral("BO_TX_BU_ 100 : E1,E2  A")}};
    const Reading reading = read(damaged, QStringLiteral("rule.dbc"));
    EXPECT_EQ(madeUp(original.database, withoutIt.database, reading.database, owns).join(QLatin1Char('\n')).toStdString(),
              "");
    const std::vector<OwnText> otherDamage{{&*senders, Damage::WordDeleted, owns[0].text}};
    EXPECT_NE(madeUp(original.database, withoutIt.database, reading.database, otherDamage).join(QLatin1Char('\n')).toStdString(),
              "");
}

// The sweep's own rule: what only the damaged file holds is made up, a
// name or a value, but for a value the damaged statement writes itself.
TEST(DbcDamageSweepRule, WhatOnlyTheDamagedFileHoldsIsMadeUpButAValueItsStatementWrites) {
    const QString text = DbcTest::smallNetwork("", "E1", "E2")
        + QStringLiteral("BA_DEF_ BO_ \"Cycle\" INT 0 1000;\nBA_ \"Cycle\" BO_ 100 10;\nCM_ BO_ 200 \"old\";\n");
    const Reading original = read(text, QStringLiteral("rule.dbc"));
    ASSERT_TRUE(original.loaded);
    const std::vector<StatementInFile> statements = statementsOf(text);
    const auto value = std::find_if(statements.begin(), statements.end(),
                                    [](const StatementInFile& s) { return s.kind == Kind::AttributeValue; });
    ASSERT_NE(value, statements.end());
    const Reading withoutIt = read(without(text, *value), QStringLiteral("rule.dbc"));
    QString damaged = text;
    damaged.replace(QLatin1String("BO_ 100 10;"), QLatin1String("BO_ 100 10k"));
    const std::vector<OwnText> owns{{&*value, Damage::SemicolonReplaced, QStringLiteral("BA_ \"Cycle\" BO_ 100 10k")}};
    EXPECT_EQ(madeUp(original.database, withoutIt.database, read(damaged, QStringLiteral("rule.dbc")).database, owns)
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              "");
    damaged.replace(QLatin1String("\"old\""), QLatin1String("\"new\""));
    damaged += QStringLiteral("BO_ 9 Ghost9: 8 E1\n");
    EXPECT_EQ(madeUp(original.database, withoutIt.database, read(damaged, QStringLiteral("rule.dbc")).database, owns)
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              "message Ghost9 (0x9)\nmessage Ghost9 (0x9) transmitter E1\nmessage N (0xc8) comment \"new\"");
}

std::string rowName(const ::testing::TestParamInfo<DamageRow>& info) {
    static const char* const names[] = {"WordDeleted",          "WordBeforeTextDeleted", "CommentObjectCut",
                                        "SemicolonDeleted",     "StrayQuote",            "ClosingQuoteDeleted",
                                        "OpeningQuoteDeleted",  "SemicolonReplaced",     "QuoteDoubled",
                                        "StatementWordDeleted", "UnitLeftOneQuote",      "OneLineMessageSignal",
                                        "TwoDamages"};
    return (info.param.besideComment ? "BesideComment" : "") + std::string(names[int(info.param.damage)]);
}

INSTANTIATE_TEST_SUITE_P(PublishedFiles, DbcDamageSweep, ::testing::ValuesIn(kRows), rowName);
INSTANTIATE_TEST_SUITE_P(PublishedFilesBesideComment, DbcDamageSweep, ::testing::ValuesIn(kBesideCommentRows), rowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_PublishedFilesBesideCommentNotYet, DbcDamageSweep,
                         ::testing::ValuesIn(kBesideCommentRowsNotYet), rowName);

} // namespace
