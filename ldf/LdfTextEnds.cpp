#include "ldf/LdfTextEnds.h"

namespace Common::ldfscan {

bool TextEnds::isFollower(int at) const {
    while (at < m_to && (m_d[at].unicode() == ' ' || m_d[at].unicode() == '\t'))
        ++at;
    if (at >= m_to)
        return true;
    const ushort c = m_d[at].unicode();
    const bool commentMark =
        c == '/' && at + 1 < m_to && (m_d[at + 1].unicode() == '/' || m_d[at + 1].unicode() == '*');
    return isBlank(c) || c == ';' || c == ',' || c == '}' || commentMark;
}

bool TextEnds::wholeAfter(int from, Fit fit) {
    int k = from;
    const bool whole = wholeFrom(k, fit);
    m_walked += k - from;
    return whole;
}

bool TextEnds::wholeFrom(int& k, Fit fit) const {
    const bool loose = fit == Fit::Loose;
    // A later text must fit at the same rank as the one being judged, so its answer comes from
    // that rank's flags.
    const std::vector<bool>& whole = loose ? m_loose : fit == Fit::Complete ? m_complete : m_whole;
    bool afterText = true;
    // Starting as a quote makes Complete fail when the line ends right after the text, with no ";"
    // between.
    ushort previous = '"';
    for (;;) {
        while (k < m_lineEnd && isBlank(m_d[k].unicode()))
            ++k;
        if (k >= m_lineEnd && fit == Fit::Complete)
            return previous == ';' || previous == '{' || previous == '}';
        if (k >= m_lineEnd)
            return !afterText || loose;
        const ushort c = m_d[k].unicode();
        const ushort next = k + 1 < m_lineEnd ? m_d[k + 1].unicode() : 0;
        if (c == '/' && (next == '/' || next == '*')) {
            const auto close =
                next == '*' ? std::lower_bound(m_blockEnds.begin(), m_blockEnds.end(), k + 2) : m_blockEnds.end();
            k = close == m_blockEnds.end() ? m_lineEnd : *close + 2; // a "//" or "/*" runs to the line's end
            continue;
        }
        if (c == '"') {
            if (afterText || (previous != '=' && previous != ','))
                return false;
            const int end = m_ends[indexOf(k)];
            // With end == k + 1 the character before the end is the opening quote itself, which
            // must not pass for a closing one.
            if (end <= k + 1 || m_d[end - 1].unicode() != '"')
                return fit != Fit::Complete; // left open: it ends its statement at the line's end, costing that alone
            return whole[indexOf(end - 1)];
        }
        if (afterText && c != ';' && !(loose && (c == '}' || isNameChar(c))))
            return false;
        afterText = false;
        if (isNameChar(c) || c == '.' || c == '-' || c == '+') {
            while (k < m_lineEnd && (isNameChar(m_d[k].unicode()) || m_d[k].unicode() == '.' ||
                                     m_d[k].unicode() == '-' || m_d[k].unicode() == '+'))
                ++k;
            previous = 'a';
            continue;
        }
        if (c != ';' && c != ':' && c != ',' && c != '=' && c != '{' && c != '}')
            return false;
        previous = c;
        ++k;
    }
}

void TextEnds::decideLine(int from) {
    int lineEnd = from;
    while (lineEnd < m_to && !isLineEnd(m_d[lineEnd].unicode()))
        ++lineEnd;
    m_lineFrom = from;
    m_lineEnd = lineEnd;
    m_walked += lineEnd - from;
    m_quotes.clear();
    m_blockEnds.clear();
    for (int k = from; k < lineEnd; ++k) {
        const ushort c = m_d[k].unicode();
        if (c == '"')
            m_quotes.push_back(k);
        else if (c == '*' && k + 1 < lineEnd && m_d[k + 1].unicode() == '/')
            m_blockEnds.push_back(k);
    }
    const int n = int(m_quotes.size());
    // The default for the last quote: with none after it, its text stays open to the line's end.
    m_ends.assign(n, lineEnd);
    m_whole.assign(n, false);
    m_loose.assign(n, false);
    m_complete.assign(n, false);
    std::vector<bool> follows(n, false);
    // The first quote after the one being judged that is unescaped, and
    // the first that a complete reading, a whole one, one whole but for a
    // missing ";", and a follower close at (-1: none).
    int unescaped = -1, complete = -1, whole = -1, loose = -1, followed = -1;
    for (int i = n - 1; i >= 0; --i) {
        // The readings in turn: as written (at `unescaped`), then at
        // each escaped quote before it, for each rank of fit.
        const int before = unescaped >= 0 ? unescaped : n;
        // In "C:\"; x = "on"; the quote after the backslash is escaped and the next unescaped one
        // opens on. That one fails every rank, as a name follows it, while the escaped one reads
        // complete and stands before it, so the first text ends there.
        const struct {
            const std::vector<bool>& fits;
            int first;
        } ranks[] = {{m_complete, complete}, {m_whole, whole}, {m_loose, loose}, {follows, followed}};
        bool decided = false;
        for (const auto& rank : ranks) {
            if (unescaped >= 0 && rank.fits[unescaped])
                m_ends[i] = m_quotes[unescaped] + 1;
            else if (rank.first >= 0 && rank.first < before)
                m_ends[i] = m_quotes[rank.first] + 1;
            else
                continue;
            decided = true;
            break;
        }
        if (!decided && unescaped >= 0)
            m_ends[i] = m_quotes[unescaped] + 1;
        else if (!decided && i + 1 < n)
            m_ends[i] = m_quotes[i + 1] + 1;
        const int quote = m_quotes[i];
        m_whole[i] = wholeAfter(quote + 1, Fit::Whole);
        m_loose[i] = wholeAfter(quote + 1, Fit::Loose);
        // Complete only narrows Whole, so a quote that failed Whole needs no further walk.
        m_complete[i] = m_whole[i] && wholeAfter(quote + 1, Fit::Complete);
        follows[i] = isFollower(quote + 1);
        // Updated only after quote i has its end, so these name quotes after it; overwriting
        // leaves the nearest one for the next quote to the left.
        if (!isEscaped(quote))
            unescaped = i;
        if (m_complete[i])
            complete = i;
        if (m_whole[i])
            whole = i;
        if (m_loose[i])
            loose = i;
        if (follows[i])
            followed = i;
    }
}

} // namespace Common::ldfscan
