#pragma once
// Where every statement of a DBC text begins and ends, and where its quoted
// texts do: one forward pass by one set of rules, which every section reader
// takes its statements from.
//
// - A statement starts at a line's start after blanks, or after a ";" that
//   stands outside any text; its first word names its kind. A statement word
//   anywhere else (inside a text, in the NS_ list) opens nothing.
// - A statement ends at its own ";" outside texts; without one (the forms
//   that have none, or one left out) where the next line opens a statement,
//   a comment excepted: its text decides where it ends.
// - A text opens at '"'; "\"" and "\\" are escapes; it ends at the next
//   unescaped '"'. A comment's text may run over any line. Any other text
//   runs into a line that opens a statement only where reading it on to its
//   closing quote makes the statement whole and what follows that quote is
//   what the kind puts after such a text (";" after an attribute's value, a
//   number and a text or ";" after a value description, the receivers after
//   a unit, ...): our writer writes a line break in a text as it is, and the
//   lines inside the text then open nothing.
// - A block comment ("/*" up to the next "*/") counts only outside texts,
//   and there as white space, its line breaks as line breaks; inside a text
//   it is text. The parser blanks those the scan found.
// - Where those readings leave a statement unreadable (a text left open, or
//   for a comment anything but ";" after its text) and reading every "\"" as
//   a text's last character (a backslash) followed by its closing quote makes
//   it whole, that reading stands: a Windows path such as "C:\temp\".
//   Otherwise the first one does, except that a comment then falls back to
//   ending its text at the next '";'.

#include <QString>
#include <QStringRef>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace Common {

class DbcStatementScanner {
public:
    enum class Kind : uint8_t {
        Other, // a statement no section reader reads (EV_, SIG_GROUP_, ...)
        Version,
        NewSymbols,
        BitTiming,
        Nodes,
        Message,
        Signal,
        Transmitters,
        Comment,
        AttributeDefinition,
        AttributeDefault,
        AttributeValue,
        ValueTable,
        ValueDescriptions,
        SignalValueType,
        MultiplexValues,
    };

    enum class Reading : uint8_t {
        AsWritten,     // the escapes as written
        FinalBackslash, // a "\" before a closing quote kept as the text's last character
        CommentUpToQuoteAndSemicolon, // a comment's text ends at the next '";'
        Unreadable,    // no reading makes it whole: read as written (a comment: not at all)
    };

    struct Statement {
        Kind kind = Kind::Other;
        Reading reading = Reading::AsWritten;
        bool terminated = false; // ended by its own ";"
        int start = 0;           // its first word
        int end = 0;             // just past its ";", or where the next statement's line starts
        int textOpen = -1;       // a comment: the quotes of its text, -1 when it has none
        int textClose = -1;
        // FinalBackslash: the backslashes read as a text's last character.
        std::vector<int> finalBackslashes;
    };

    explicit DbcStatementScanner(const QString& content);

    const std::vector<Statement>& statements() const { return m_statements; }
    std::vector<Statement> takeStatements() { return std::move(m_statements); }
    // Each block comment outside texts, [start, end), in order.
    const std::vector<std::pair<int, int>>& blockComments() const { return m_blockComments; }
    // Turns the block comments into blanks in the content that was scanned,
    // its line breaks kept, so that every position and line number stays.
    void blankBlockComments(QString& content) const;
    // Characters looked at by the scan: it stays linear in the content's size.
    qint64 steps() const { return m_steps; }

    // The statement as its pattern reads it: with the FinalBackslash reading
    // the kept backslashes are doubled, so that the usual escapes read the
    // text as the scan did.
    static QString text(const QString& content, const Statement& statement);
    // The first line of the statement, trimmed, a line break inside one of
    // its texts not ending it: a signal line, and how a warning names a
    // statement.
    static QStringRef firstLine(const QString& content, const Statement& statement);
    // True when the statement is its keyword alone (an entry of a symbol
    // list written outside it).
    static bool isBareKeyword(const QString& content, const Statement& statement);
    // Start of the first line in [from, to) that opens a statement, or -1.
    static int firstStatementLine(const QString& content, int from, int to);
    // The closing quote of the text opening at `openQuote` of `text`, or -1.
    static int closingQuote(const QStringRef& text, int openQuote);

private:
    // AcrossLines: Escapes, a text running on into a line that opens a
    // statement where what follows its closing quote fits.
    enum class Mode : uint8_t { Escapes, AcrossLines, FinalBackslash, LineTexts };
    struct Pass {
        int end = 0;
        bool terminated = false;
        bool textLeftOpen = false;
        int escapedQuotes = 0;
        bool followedTrail = false;
        bool commentWhole = false;
        int textOpen = -1;
        int textClose = -1;
        // The line break inside a text where the next line opens a statement
        // and the reading stopped, -1 when it did not stop there.
        int leftOpenAt = -1;
        std::vector<int> finalBackslashes;
        // AcrossLines: the closing quotes of the texts that ran into a line
        // opening a statement.
        std::vector<int> landings;
        std::vector<std::pair<int, int>> blockComments;
        // Having followed the trail from this closing quote on, its block
        // comments after it are this reading's too (-1: not followed).
        int trailCommentsAfter = -1;
    };

    void readStatement(Statement& statement, int bodyStart);
    Pass read(Kind kind, int from, Mode mode);
    void readOn(Kind kind, int from, Mode mode, Pass& pass);
    // The closing quote of a text, or -1 with `pass.end` where the text was
    // left open (a line that opens a statement, or the content's end).
    int readText(Kind kind, int openQuote, bool anyLine, Mode mode, Pass& pass);
    bool whole(Kind kind, const Pass& pass) const;
    // The first reading, stopped at a text left open before a line that
    // opens a statement, read on across such lines; true when that makes the
    // statement whole.
    bool readAcrossLines(Kind kind, const Pass& first, Pass& across);
    // The closing quote of the text that the line break `lineBreak` stands
    // in, where what follows it fits the kind; otherwise -1 with `pass.end`.
    int crossLines(Kind kind, int lineBreak, Pass& pass);
    // True when what stands at `from`, after the closing quote of a text
    // that ran over a line opening a statement, is what the kind puts there.
    bool fitsAfterText(Kind kind, int from);
    // The first unescaped '"' after the line break `lineBreak` inside a text.
    int closingQuoteAfter(int lineBreak);
    // True (with the rest of `pass` taken from the trail) when the text that
    // closed at `closingQuote` closed there in the trail's reading too.
    bool followTrail(int closingQuote, Pass& pass) const;
    bool lineOpensStatement(int lineStart, Kind current);
    // Just past the "*/" of a block comment that opens at `open`; -1 when
    // none opens there, or no "*/" closes it (then it is no comment).
    int blockCommentEnd(int open);
    // The first position at or after `i` that is no blank and starts no
    // block comment.
    int skipBlanks(int i);
    // End of the word at `i`: white space, ':' or a block comment.
    int wordEndAt(int i);
    // The chosen reading's block comments, in order.
    void keepBlockComments(const Pass& chosen);
    // The first unescaped '"' at or after `from` followed by white space and
    // ";" (-1: none). Starts only move forward, so results are reused and the
    // search stays linear even when no such quote is left.
    int quoteBeforeSemicolon(int from);

    const ushort* m_data;
    int m_size;
    qint64 m_steps = 0;
    std::vector<Statement> m_statements;
    // The first reading of the last statement that only the second reading
    // made whole, as the texts it closed (each with the escaped quotes before
    // it) and where it ended. The next statement starts inside that stretch;
    // once its own first reading closes a text where that one did, it reads
    // on exactly as that one did, so the stretch is not read again and many
    // such statements on one line stay linear.
    struct Trail {
        std::vector<std::pair<int, int>> closes;
        Pass result;
    };
    Trail m_trail;
    std::vector<std::pair<int, int>> m_closes; // of the first reading in progress
    // Every '"' after an even run of backslashes, made at the first reading
    // across lines: a text that holds a line break ends at the first of them
    // after it, found without reading the text again.
    std::vector<int> m_closingQuotes;
    bool m_closingQuotesIndexed = false;
    // (kind, landing) of readings across lines that did not make their
    // statement whole: a later one of the same kind that closes a text there
    // reads on as that one did, so it is not read again.
    std::set<std::pair<int, int>> m_rejectedLandings;
    std::vector<std::pair<int, int>> m_blockComments;
    // The last search for a "*/": from where, and the "*" it found (-1:
    // none up to the end). A later search from inside that stretch has the
    // same answer, so every search stays linear.
    int m_commentSearchedFrom = INT_MAX;
    int m_commentClose = -1;
    int m_searchedFrom = -1;
    int m_foundQuote = -1;
    int m_exhaustedFrom = -1;
};

} // namespace Common
