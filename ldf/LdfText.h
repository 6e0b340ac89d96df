#pragma once
// The one forward pass over an LDF text that decides what is a comment, what
// is a quoted text and where each statement begins and ends. Every reader
// takes its statements from here, so a brace, ";" or comment mark inside a
// text, or a comment between two tokens, means the same to all of them.

#include <QString>
#include <QVector>

#include <utility>
#include <vector>

namespace Common {

// One statement: "Name = value;", "a, b, c;" or a block "Head { ... }".
struct LdfStatement {
    // The text before its ";" (or before the "{" of a block), with the blanks
    // outside texts collapsed to one and the ends trimmed.
    QString head;
    int begin = 0;      // first character, in the text it was cut from
    int end = 0;        // just past its ";" or closing "}" (or its last token, its ";" missing)
    int bodyBegin = -1; // a block's text between its braces: [bodyBegin, bodyEnd)
    int bodyEnd = -1;
    bool closed = true; // false: a block whose braces never close
    bool strayBrace = false; // ended by a "}" that closes no block (its head may then be empty)
    bool strayOpening = false; // a "{" alone at the top level, where no section's name stands before it
    bool strayQuote = false;   // holds a quote that opens no text, in a word ("Te\"mp", "0x01\"") or against punctuation: no reader reads it
    bool loneQuote = false;    // held such a quote standing alone (between blanks, ";", braces), left out of its head (which may then be empty)
    bool textsInBody = true;   // whether a quote in a block's body opens a text
    enum class End {
        Terminator,    // its ";" or "}"
        NextStatement, // its ";" is missing: it ends where what follows can only begin the next one
        EndOfText,     // the end of what was split (for a block's statements, its "}")
        BrokenText,    // a line break cut a text of it: its head ends there, and the
                       // rest of the text, its quote and the ";" on the next line are its own
    };
    End ending = End::Terminator;

    bool isBlock() const { return bodyBegin >= 0; }
};

// A block of a known section whose "{" is missing ("E" alone on its line,
// its statements and "}" after it): read as if the "{" stood right after its
// name, its "}" taken as its end rather than as a stray. So are a schedule
// command's arguments ("AssignNAD S} delay 10 ms"), inside their entry.
struct LdfMissingOpening {
    int headEnd; // just past its name (a command's keyword)
    int close;   // its "}"
    bool arguments = false; // a command's arguments, not a block
};

// A block left open where the next block's head stands: inside a block that
// holds no blocks (an encoding, a table, a frame's signals) a head of the
// section's blocks ("E2 {", "F2: 0x11, S, 1 {"), or a section's name and
// "{" inside a section. The levels open end right before that head, where
// the braces never all close or the "}" moved onto that head or past its
// first items: else the name and "{" open a block the grammar does not know,
// inside the one open.
// So are a command's arguments whose "}" is missing, before their "delay".
struct LdfMissingClosing {
    int at;             // the head's first character: where the levels end
    int levels;         // how many end there
    int open;           // the "{" of the outermost of them
    // A "}" after the head's "{" or its first items, its other items after it:
    // the one that moved; or before the head, a section's moved up past its
    // last items; for a command's arguments, their "}" after their "delay",
    // before the entry's ";".
    int misplaced = -1;
    bool arguments = false; // a command's arguments, ended before the "delay" of their entry (at)
};

// What a "{" means at the level being split.
enum class LdfBraces {
    EndStatement,    // "Head { ... }" is a statement of its own: sections, frames, node blocks, tables
    InsideStatement, // braces belong to the statement up to its ";": signal arrays, schedule commands
};

class LdfText {
public:
    LdfText() = default;
    explicit LdfText(const QString& fileText);

    // The file's text with every comment turned into blanks (line breaks
    // kept, so two words stay apart) and every line end as "\n": positions and
    // line numbers are those of the file.
    const QString& content() const { return m_content; }
    // The 1-based line of a position of content(), in any order: the line
    // breaks are indexed once, on first need.
    int lineOf(int position) const;
    // Header items and sections. A header item whose ";" is missing ends
    // where the next item's keyword or a section's name begins
    // (End::NextStatement). A "{" opens a section only after its name: one
    // with none before it is a statement of its own (strayOpening), so it
    // cannot take the rest of the file into a block.
    const QVector<LdfStatement>& topLevel() const { return m_topLevel; }
    // Where each "{", "}" or ";" stands that the grammar does not put at its
    // place, inside a section or a header item (a section that reads whole
    // as the grammar writes it holds none, whatever its layout; the rules
    // below are for those that do not): a "{" that opens no level
    // (see LdfBraceOpenings.h and braceMayOpen in LdfStrayMarks.h), a "}"
    // inside a statement or one too many (see closesTooMuch in LdfText.cpp),
    // a ";" between a block's name and its "{". The splits leave each out, in
    // order.
    const QVector<int>& strays() const { return m_strays; }
    // The blocks whose "{" is missing (see LdfMissingOpening), in order.
    const QVector<LdfMissingOpening>& missingOpenings() const { return m_missingOpenings; }
    // The blocks left open before the next block's head, in order.
    const QVector<LdfMissingClosing>& missingClosings() const { return m_missingClosings; }
    // The first section of that name, or null.
    const LdfStatement* section(const QString& name) const;
    // Whether the scan read the block whole as the grammar writes it, every
    // mark at its place: any split of its body then gives its statements.
    bool readWhole(const LdfStatement& block) const;
    QString body(const LdfStatement& block) const;
    // A block's statements. A quote opens no text in a section whose
    // statements hold none (frames, signals, nodes, schedules), nor right
    // after a word or a text anywhere: standing alone it is left out of its
    // statement's head, which is marked loneQuote; else (in a word, of which
    // it is part, or against punctuation) its statement is marked strayQuote.
    // A block left open ends where the scan found the next head (see
    // missingClosings); a section the grammar does not know, standing among
    // statements whose braces are their own, is a block statement of its own.
    QVector<LdfStatement> statements(const LdfStatement& block, LdfBraces braces) const;
    // The "//" comment of a statement: the first one inside it, or else one
    // after its end on the same line that starts before `limit` (the next
    // statement). Empty without one.
    QString lineComment(const LdfStatement& statement, int limit) const;
    // Characters the scan has walked: the text once, the stretch of each
    // search for a comment's end, the range of every split of it (the top
    // level and each statements()) and the steps of each split's search among
    // the stray marks the first pass found. It grows in proportion to the text
    // unless a reader walks a stretch again for each item it reads, so tests
    // can check a load's growth without a clock. The static forms below count
    // nothing. statements() adds to it: an LdfText is read by one thread.
    qint64 charactersVisited() const { return m_charactersVisited; }

    // Splits [from, to) of a comment-free text into statements; blank ones
    // (";;") are left out, a stray "}" never. A statement whose ";" is
    // missing ends before a name that no statement of the grammar could
    // continue with (see LdfStatementSoFar.h), however its tokens are laid
    // out, or at the end of a line where a text of it is left open or closes
    // only for want of a closing quote on that line (see LdfTextEnds.h).
    static QVector<LdfStatement> split(const QString& text, int from, int to, LdfBraces braces);
    static QVector<LdfStatement> split(const QString& text, LdfBraces braces) {
        return split(text, 0, text.size(), braces);
    }
    // [from, to) with the blanks outside texts collapsed to one, ends trimmed.
    static QString normalised(const QString& text, int from, int to);
    // Splits at the commas outside texts; each part trimmed.
    static QStringList fields(const QString& text);
    // The items of a list ("S1, S2"): its fields without the empty ones.
    static QStringList listItems(const QString& text);
    // Whether a statement's head begins with a header item's keyword.
    static bool isHeaderItem(const QString& head);
    // Whether `text` is one whole quoted text, closed where every reader
    // closes it ("say \"hi\"", "C:\"), not two ("a" "b") or one left open.
    static bool isText(const QString& text);
    // A text's content without its double quotes; other text unchanged.
    static QString unquoted(const QString& text);

private:
    struct Comment {
        int at;
        QString text;
    };
    QString m_content;
    mutable std::vector<int> m_lineBreaks; // of the content, once lineOf is asked
    mutable bool m_lineBreaksIndexed = false;
    QVector<Comment> m_comments;
    // Where each text the scan met begins and ends, in order: every later
    // split of the content takes a text's end from here, so each text is
    // read once.
    QVector<QPair<int, int>> m_texts;
    QVector<LdfStatement> m_topLevel;
    QVector<int> m_strays;
    QVector<LdfMissingOpening> m_missingOpenings;
    QVector<LdfMissingClosing> m_missingClosings;
    // The "{" of each section the grammar does not know that stands inside a
    // known one ("Vendor_x { ... }" among signals), in order: read by its
    // braces alone, it is one statement of its level.
    QVector<int> m_nestedSections;
    // Where the scan found a "{", "}" or ";" the grammar does not put
    // there, in order: every split of the content takes them from here.
    QVector<int> m_strayMarks;
    // The "{" and "}" of each level the scan read whole (see
    // LdfStrictSection.h), by the "{": a split meeting one takes the "}" as
    // its level's end rather than walk to it.
    std::vector<std::pair<int, int>> m_wholeLevels;
    mutable qint64 m_charactersVisited = 0;
};

} // namespace Common
