#pragma once
// Part of LdfText's scan: which "/*" no "*/" closes.
// Private to ldf/.

#include <QChar>

#include <algorithm>
#include <map>
#include <utility>

namespace Common::ldfscan {

// A "/*" that no "*/" closes before `to` is no comment. Once a search of a
// text finds no "*/" from some place, none follows any later place either
// (the copies with comments blanked only lose "*/"s), so within one call on
// an LdfText (a Scope) that answer is kept per text and end: lines that each
// hold such a "/*" are not searched to the end again and again.
class UnclosedComments {
    struct Memo {
        // (text, end) -> the first place from which no "*/" follows.
        std::map<std::pair<const QChar*, int>, int> noneFrom;
        qint64 walked = 0; // characters the searches looked at
    };

public:
    class Scope {
    public:
        Scope() : m_outer(t_current) { t_current = &m_memo; }
        ~Scope() { t_current = m_outer; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        qint64 charactersWalked() const { return m_memo.walked; }

    private:
        Memo m_memo;
        Memo* m_outer;
    };

    // Just past the "*/" that closes a "/*" whose text begins at `from`, -1: none before `to`.
    static int closeAfter(const QChar* d, int from, int to) {
        Memo* memo = t_current;
        if (memo) {
            const auto known = memo->noneFrom.find({d, to});
            if (known != memo->noneFrom.end() && from >= known->second)
                return -1;
        }
        int close = from;
        while (close + 1 < to && !(d[close].unicode() == '*' && d[close + 1].unicode() == '/'))
            ++close;
        if (memo)
            memo->walked += close - from;
        if (close + 1 < to)
            return close + 2;
        if (memo) {
            int& first = memo->noneFrom.emplace(std::make_pair(d, to), from).first->second;
            first = std::min(first, from);
        }
        return -1;
    }

private:
    static inline thread_local Memo* t_current = nullptr;
};

} // namespace Common::ldfscan
