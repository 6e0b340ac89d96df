#pragma once
// Where every statement of a DBC text begins and ends, and where its quoted
// texts do: one forward pass by one set of rules, which every section reader
// takes its statements from.
//
// - A statement starts at a line's start after blanks, or after a ";" that
//   stands outside any text; its first word names its kind. A statement word
//   anywhere else (inside a text, in the NS_ list) opens nothing.
// - A statement ends at its own ";" outside texts; without one (the forms
//   that have none, or one left out) where the next line opens a statement.
// - A text opens at '"'; "\"" and "\\" are escapes; it ends at the next
//   unescaped '"'. A comment's text may run over any line; any other text
//   never runs into a line that opens a statement.
// - Where that reading leaves a statement unreadable (a text left open, or no
//   ";" where its kind needs one, or for a comment anything but ";" after its
//   text) and reading every "\"" as a text's last character (a backslash)
//   followed by its closing quote makes it whole, that second reading stands:
//   a Windows path such as "C:\temp\". Otherwise the first one does, except
//   that a comment then falls back to ending its text at the next '";'.

#include <QString>
#include <QStringRef>
#include <cstdint>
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
    // Characters looked at by the scan: it stays linear in the content's size.
    qint64 steps() const { return m_steps; }

    // The statement as its pattern reads it: with the FinalBackslash reading
    // the kept backslashes are doubled, so that the usual escapes read the
    // text as the scan did.
    static QString text(const QString& content, const Statement& statement);
    // The first line of the statement, trimmed: how a warning names it.
    static QStringRef firstLine(const QString& content, const Statement& statement);
    // True when the statement is its keyword alone (an entry of a symbol
    // list written outside it).
    static bool isBareKeyword(const QString& content, const Statement& statement);
    // Start of the first line in [from, to) that opens a statement, or -1.
    static int firstStatementLine(const QString& content, int from, int to);
    // The closing quote of the text opening at `openQuote` of `text`, or -1.
    static int closingQuote(const QStringRef& text, int openQuote);

private:
    enum class Mode : uint8_t { Escapes, FinalBackslash, LineTexts };
    struct Pass {
        int end = 0;
        bool terminated = false;
        bool textLeftOpen = false;
        int escapedQuotes = 0;
        bool followedTrail = false;
        bool commentWhole = false;
        int textOpen = -1;
        int textClose = -1;
        std::vector<int> finalBackslashes;
    };

    void readStatement(Statement& statement, int bodyStart);
    Pass read(Kind kind, int from, Mode mode);
    // The closing quote of a text, or -1 with `pass.end` where the text was
    // left open (a line that opens a statement, or the content's end).
    int readText(Kind kind, int openQuote, bool anyLine, Mode mode, Pass& pass);
    bool whole(Kind kind, const Pass& pass) const;
    // True (with the rest of `pass` taken from the trail) when the text that
    // closed at `closingQuote` closed there in the trail's reading too.
    bool followTrail(int closingQuote, Pass& pass) const;
    bool lineOpensStatement(int lineStart, Kind current);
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
    int m_searchedFrom = -1;
    int m_foundQuote = -1;
    int m_exhaustedFrom = -1;
};

} // namespace Common
