#include "ldf/LdfText.h"

#include <QStringList>

#include <algorithm>

namespace Common {

namespace {

bool isLineEnd(ushort c) { return c == '\n' || c == '\r'; }

bool isBlank(ushort c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isWordChar(ushort c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Index just past the text that opens at `at` with a double quote. A text
// has no escapes and never spans lines: one left open ends at its line's end,
// so a stray quote cannot hide the rest of the file.
int textEnd(const QChar* d, int at, int to) {
    int i = at + 1;
    while (i < to && d[i].unicode() != '"' && !isLineEnd(d[i].unicode()))
        ++i;
    return i < to && d[i].unicode() == '"' ? i + 1 : i;
}

} // namespace

LdfText::LdfText(const QString& fileText) : m_content(fileText) {
    const QChar* d = fileText.constData();
    const int n = fileText.size();
    QChar* out = nullptr; // the copy is made on the first change only
    auto write = [&](int at, char c) {
        if (!out)
            out = m_content.data();
        out[at] = QLatin1Char(c);
    };
    // Once no "*/" follows, an opening "/*" can never close: it stays as
    // text, and no further search is made (keeps the pass linear).
    bool blockEndAhead = true;
    int i = 0;
    while (i < n) {
        const ushort c = d[i].unicode();
        if (c == '"') {
            i = textEnd(d, i, n);
        } else if (c == '\r') {
            // "\r\n" becomes " \n" and a lone "\r" a "\n": one line end each,
            // and every position stays where it was.
            write(i, i + 1 < n && d[i + 1].unicode() == '\n' ? ' ' : '\n');
            ++i;
        } else if (c == '/' && i + 1 < n && d[i + 1].unicode() == '/') {
            int j = i + 2;
            while (j < n && !isLineEnd(d[j].unicode()))
                ++j;
            m_comments.append({i, fileText.mid(i + 2, j - i - 2).trimmed()});
            for (int k = i; k < j; ++k)
                write(k, ' ');
            i = j;
        } else if (c == '/' && blockEndAhead && i + 1 < n && d[i + 1].unicode() == '*') {
            const int close = fileText.indexOf(QLatin1String("*/"), i + 2);
            if (close < 0) {
                blockEndAhead = false;
                ++i;
                continue;
            }
            for (int k = i; k < close + 2; ++k) {
                const ushort b = d[k].unicode();
                if (b == '\n')
                    continue;
                write(k, b == '\r' && !(k + 1 < n && d[k + 1].unicode() == '\n') ? '\n' : ' ');
            }
            i = close + 2;
        } else {
            ++i;
        }
    }

    // A top-level block whose head has more than its name lacks the ";" of
    // the statement before it: that statement ends at the name.
    for (LdfStatement& s : split(m_content, LdfBraces::EndStatement)) {
        const int nameAt = s.head.lastIndexOf(QLatin1Char(' ')) + 1;
        const bool nameIsAWord = std::all_of(s.head.constBegin() + nameAt, s.head.constEnd(),
                                             [](QChar c) { return isWordChar(c.unicode()); });
        if (!s.isBlock() || nameAt == 0 || !nameIsAWord) {
            m_topLevel.append(s);
            continue;
        }
        int nameStart = s.bodyBegin - 1; // the "{"
        while (nameStart > s.begin && isBlank(m_content.at(nameStart - 1).unicode()))
            --nameStart;
        while (nameStart > s.begin && isWordChar(m_content.at(nameStart - 1).unicode()))
            --nameStart;
        LdfStatement before;
        before.head = s.head.left(nameAt - 1);
        before.begin = s.begin;
        before.end = nameStart;
        before.terminated = false;
        m_topLevel.append(before);
        s.head = s.head.mid(nameAt);
        s.begin = nameStart;
        m_topLevel.append(s);
    }
}

const LdfStatement* LdfText::section(const QString& name) const {
    for (const LdfStatement& s : m_topLevel)
        if (s.isBlock() && s.head == name)
            return &s;
    return nullptr;
}

QString LdfText::body(const LdfStatement& block) const {
    return block.isBlock() ? m_content.mid(block.bodyBegin, block.bodyEnd - block.bodyBegin) : QString();
}

QVector<LdfStatement> LdfText::statements(const LdfStatement& block, LdfBraces braces) const {
    return block.isBlock() ? split(m_content, block.bodyBegin, block.bodyEnd, braces) : QVector<LdfStatement>();
}

QString LdfText::lineComment(const LdfStatement& statement, int limit) const {
    const auto it = std::lower_bound(m_comments.begin(), m_comments.end(), statement.begin,
                                     [](const Comment& c, int at) { return c.at < at; });
    if (it == m_comments.end())
        return QString();
    if (it->at < statement.end)
        return it->text;
    if (it->at >= limit)
        return QString();
    for (int i = statement.end; i < it->at; ++i)
        if (m_content.at(i) == QLatin1Char('\n'))
            return QString();
    return it->text;
}

QVector<LdfStatement> LdfText::split(const QString& text, int from, int to, LdfBraces braces) {
    const QChar* d = text.constData();
    const bool blocksEnd = braces == LdfBraces::EndStatement;
    QVector<LdfStatement> result;
    int i = from;
    for (;;) {
        while (i < to && isBlank(d[i].unicode()))
            ++i;
        if (i >= to)
            return result;
        LdfStatement s;
        s.begin = i;
        int headEnd = -1;
        int depth = 0;
        bool done = false;
        while (i < to && !done) {
            const ushort c = d[i].unicode();
            if (c == '"') {
                i = textEnd(d, i, to);
                continue;
            }
            if (c == ';' && depth == 0) {
                headEnd = i;
                s.end = ++i;
                done = true;
            } else if (c == '{') {
                if (depth == 0 && blocksEnd) {
                    headEnd = i;
                    s.bodyBegin = i + 1;
                }
                ++depth;
                ++i;
            } else if (c == '}' && depth == 0) {
                // A stray closing brace ends what stands before it.
                headEnd = i;
                s.end = ++i;
                done = true;
            } else if (c == '}') {
                --depth;
                if (depth == 0 && blocksEnd) {
                    s.bodyEnd = i;
                    s.end = ++i;
                    done = true;
                } else {
                    ++i;
                }
            } else {
                ++i;
            }
        }
        if (!done) {
            s.end = to;
            s.terminated = false;
            if (s.isBlock()) {
                s.bodyEnd = to;
                s.closed = false;
            } else {
                headEnd = to;
            }
        }
        s.head = normalised(text, s.begin, headEnd);
        if (!s.head.isEmpty() || s.isBlock())
            result.append(s);
    }
}

QString LdfText::normalised(const QString& text, int from, int to) {
    const QChar* d = text.constData();
    QString out;
    out.reserve(to - from);
    bool blank = false;
    int i = from;
    while (i < to) {
        const ushort c = d[i].unicode();
        if (isBlank(c)) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && !out.isEmpty())
            out.append(QLatin1Char(' '));
        blank = false;
        // A whole word, or a whole text, in one copy.
        int next = i + 1;
        if (c == '"')
            next = textEnd(d, i, to);
        else
            while (next < to && !isBlank(d[next].unicode()) && d[next].unicode() != '"')
                ++next;
        out.append(d + i, next - i);
        i = next;
    }
    return out;
}

QStringList LdfText::fields(const QString& text) {
    const QChar* d = text.constData();
    const int n = text.size();
    QStringList result;
    int start = 0;
    int i = 0;
    while (i < n) {
        const ushort c = d[i].unicode();
        if (c == '"') {
            i = textEnd(d, i, n);
        } else if (c == ',') {
            result << text.mid(start, i - start).trimmed();
            start = ++i;
        } else {
            ++i;
        }
    }
    result << text.mid(start).trimmed();
    return result;
}

QString LdfText::unquoted(const QString& text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace Common
