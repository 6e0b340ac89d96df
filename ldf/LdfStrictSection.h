#pragma once
// Part of LdfText's scan: whether a section reads whole as the grammar
// writes it.
// Private to ldf/.

#include "ldf/LdfGrammarWords.h"
#include "ldf/LdfTextEnds.h"
#include "ldf/LdfUnclosedComments.h"

#include <QString>

#include <utility>
#include <vector>

namespace Common::ldfscan {

// Reads a section as the grammar writes it, every "{", "}" and ";" at its
// place, before any rule for damaged text is asked: where the section reads
// whole so, its marks are taken as written, whatever their layout ("}F2:",
// "}Signals {", a name that is a word of the grammar elsewhere). The rules
// for stray marks are for the sections that do not read whole. Of the
// sections it does not know, it reads none.
class StrictSection {
public:
    StrictSection(const QChar* d, int n, TextEnds& texts) : m_d(d), m_n(n), m_texts(texts) {}

    // From the "{" at `open` of the section named [nameAt, nameEnd): just
    // past its "}" where it reads whole and what follows can only begin
    // another section or a header item (or ends the file), so no "}" of a
    // damaged statement is taken for its end; else -1.
    int end(int nameAt, int nameEnd, int open);
    // From the "{" at `open` of a block (a frame's signals, a node's
    // attributes, a table, an encoding, a configuration) of the section named
    // [nameAt, nameEnd): just past its "}" where the block reads whole and
    // the next block's head or the section's "}" follows; else -1. For a
    // section that does not read whole, each block that does.
    int blockEnd(int nameAt, int nameEnd, int open);
    // What the last reading returned.
    int end() const { return m_end; }
    // Whether the name at [at, end) is a section's the reading knows.
    static bool isSection(const QChar* d, int at, int end) { return kindOf(d, at, end) != Kind::Unknown; }
    // Whether a block's head of the section named [nameAt, nameEnd) begins
    // with the name at [at, end) followed by `next`: a frame's or a group's
    // with ":", a node's, a table's or an encoding's with "{" (never a
    // block's own statement: "configurable_frames {", "AssignNAD {").
    static bool beginsBlockHead(const QChar* d, int nameAt, int nameEnd, int at, int end, ushort next) {
        switch (kindOf(d, nameAt, nameEnd)) {
        case Kind::Frames: return next == ':';
        case Kind::NodeAttributes: return next == '{' && !isWordAt(d, at, end, QLatin1String("configurable_frames"));
        case Kind::ScheduleTables: return next == '{' && !isCommandKeyword(d, at, end);
        case Kind::Encodings: return next == '{';
        default: return false;
        }
    }
    // Characters its readings walked.
    qint64 charactersWalked() const { return m_walked; }
    // What the last reading found, in order: "//" comments to their line's
    // end, "/* */" comments, texts. (Those after the section's end were
    // met looking past it.)
    const std::vector<std::pair<int, int>>& lineComments() const { return m_lineComments; }
    const std::vector<std::pair<int, int>>& blockComments() const { return m_blockComments; }
    const std::vector<std::pair<int, int>>& texts() const { return m_textSpans; }
    // The "{" and "}" of the reading's level and of each inside it, by the
    // "{" (where it read whole).
    const std::vector<std::pair<int, int>>& levels() const { return m_levels; }
    // How far the last reading walked: a section that begins before it was
    // read by that reading already, so asking again would read its stretch
    // twice.
    int reach() const { return m_token.at; }

private:
    using Kind = SectionKind;
    using Statement = bool (StrictSection::*)();

    // A word, a text, a mark ("{", "}", ";", ",", ":", "="), or 0: the end,
    // or what the grammar has no place for.
    struct Token {
        ushort kind;
        int at;
        int end;
    };

    Kind kindOf(int at, int end) const { return kindOf(m_d, at, end); }
    static Kind kindOf(const QChar* d, int at, int end) { return sectionKind(d, at, end); }

    // A reading from the "{" at `open` in a section of that kind.
    void start(Kind kind, int open);
    // The statements of a reading from the "{" at `open`, then what follows
    // them as `followedRight` asks. Its tokens lie end to end, so it walked
    // from past that "{" to the end of the last.
    template <typename FollowedRight>
    int read(Statement statement, int open, FollowedRight followedRight) {
        m_end = body(statement) && followedRight() ? m_closedAt + 1 : -1;
        m_walked += m_token.end - (open + 1);
        return m_end;
    }

    // The statements of a block of a section of that kind.
    static Statement blockStatementOf(Kind kind);

    static Statement statementOf(Kind kind);

    // (A QString's data ends with a 0, which is neither blank nor in a
    // word: the walks over blanks and words need no test of the end.) It is
    // asked of every token, so the marks are told first and comments, which
    // are rare between tokens, are taken apart from it.
    void advance();
    // From a "/" at `k`: past the comments there and the blanks after each,
    // each kept; `k` where none begins (a "/" has no place).
    int pastComments(int k) {
        const QChar* d = m_d;
        while (k + 1 < m_n && d[k].unicode() == '/') {
            if (d[k + 1].unicode() == '/') {
                const int lineEnd = nextMark<'\n', '\r'>(d, k, m_n);
                m_lineComments.emplace_back(k, lineEnd);
                k = lineEnd;
            } else {
                const int close = d[k + 1].unicode() == '*' ? UnclosedComments::closeAfter(d, k + 2, m_n) : -1;
                if (close < 0)
                    break;
                m_blockComments.emplace_back(k, close);
                k = close;
            }
            while (isBlank(d[k].unicode()))
                ++k;
        }
        return k;
    }

    bool take(ushort kind) {
        if (m_token.kind != kind)
            return false;
        advance();
        return true;
    }
    bool takeOpening() {
        if (m_token.kind != '{')
            return false;
        m_open.push_back(int(m_levels.size()));
        m_levels.emplace_back(m_token.at, -1);
        advance();
        return true;
    }
    bool takeClosing() {
        if (m_token.kind != '}')
            return false;
        closeLevel();
        advance();
        return true;
    }
    // The "}" at the token closes the innermost level open (the reading's own last).
    void closeLevel() {
        if (m_open.empty())
            return;
        m_levels[m_open.back()].second = m_token.at;
        m_open.pop_back();
    }
    bool isWord(QLatin1String word) const {
        return m_token.kind == 'w' && m_token.end - m_token.at == word.size() && isWordAt(m_d, m_token.at, m_token.end, word);
    }
    bool takeWord(QLatin1String word) {
        if (!isWord(word))
            return false;
        advance();
        return true;
    }

    // Statements up to the "}" of the level whose "{" was taken.
    bool body(Statement statement) {
        for (;;) {
            if (m_token.kind == '}') {
                m_closedAt = m_token.at;
                closeLevel();
                advance();
                return true;
            }
            if (m_token.kind == 0 || !(this->*statement)())
                return false;
        }
    }
    // Names: "S1, S2"
    bool words() {
        if (!take('w'))
            return false;
        while (take(','))
            if (!take('w'))
                return false;
        return true;
    }
    // A list's item: words ("5 ms", "0x10"), a text where texts stand, or
    // (`arrays`) initial values in braces.
    bool item(bool arrays) {
        if (take('"'))
            return true;
        if (arrays && takeOpening())
            return words() && takeClosing();
        if (!take('w'))
            return false;
        while (take('w')) {
        }
        return true;
    }
    bool items(bool arrays = false) {
        if (!item(arrays))
            return false;
        while (take(','))
            if (!item(arrays))
                return false;
        return true;
    }

    // "Master: M, 5 ms, 0.1 ms;", "E: S1, S2;", "SF: F1, F2;"
    bool colonList();
    // "A: 8, {0, 0}, M, S;"
    bool signal();
    // "F: 0x10, M, 2 { A, 0; }", "MasterReq: 0x3c { ... }", "G: 16 { A, 0; }"
    bool frame();
    bool placedSignal();
    // "S { LIN_protocol = \"2.1\"; configurable_frames { F1; F2 = 0x12; } }"
    bool nodeBlock();
    bool nodeAttribute();
    bool configurableFrame();
    // "T { F delay 10 ms; AssignNAD { S } delay 10 ms; }"
    bool table();
    bool scheduleEntry();
    // "E { logical_value, 0, \"off\"; physical_value, 0, 200, 0.5, -20, \"deg\"; bcd_value; }"
    bool encoding();
    bool encodingValue();
    // "configuration C { S { S1, S2 } M { M } }"
    bool configuration();
    bool compositeNode();
    // "0x3a, 0x3b;"
    bool identifiers();

    const QChar* m_d;
    const int m_n;
    TextEnds& m_texts;
    bool m_textsOpen = false;
    Token m_token{0, 0, 0};
    int m_closedAt = -1; // the "}" taken last
    int m_end = -1;
    qint64 m_walked = 0;
    std::vector<std::pair<int, int>> m_lineComments;
    std::vector<std::pair<int, int>> m_blockComments;
    std::vector<std::pair<int, int>> m_textSpans;
    std::vector<std::pair<int, int>> m_levels; // the "{" and "}" of each level taken, by the "{"
    std::vector<int> m_open;                   // those of m_levels still open, innermost last
};

} // namespace Common::ldfscan
