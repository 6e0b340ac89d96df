#pragma once
// Part of LdfText's scan: the stray marks its first pass found, for the
// splits of its text.
// Private to ldf/.

#include <QVector>

#include <algorithm>

namespace Common::ldfscan {

// The "{", "}" and ";" the scan found where the grammar does not put them
// (see braceMayOpen, isStrayClosing and isStraySemicolon), by position: the
// splits of its text take them from here, asking in ascending order, rather
// than look again. A split starts at the first mark at or after its first
// question, found by a binary search: walking from the file's first mark at
// every block would cost the blocks' number times the marks'.
class KnownStrays {
public:
    // Counts the steps of the searches made while it stands, for
    // LdfText::charactersVisited.
    class Steps {
    public:
        Steps() : m_outer(t_steps) { t_steps = &m_taken; }
        ~Steps() { t_steps = m_outer; }
        Steps(const Steps&) = delete;
        Steps& operator=(const Steps&) = delete;
        qint64 taken() const { return m_taken; }

    private:
        qint64 m_taken = 0;
        qint64* m_outer;
    };

    explicit KnownStrays(const QVector<int>* marks) : m_marks(marks) {}
    ~KnownStrays() {
        if (t_steps)
            *t_steps += m_steps;
    }
    KnownStrays(const KnownStrays&) = delete;
    KnownStrays& operator=(const KnownStrays&) = delete;
    bool known() const { return m_marks != nullptr; }
    bool has(int at) {
        if (m_next < 0) {
            const auto first = std::lower_bound(m_marks->begin(), m_marks->end(), at);
            m_next = int(first - m_marks->begin());
            for (int left = m_marks->size(); left > 0; left /= 2)
                ++m_steps;
        }
        while (m_next < m_marks->size() && m_marks->at(m_next) < at) {
            ++m_next;
            ++m_steps;
        }
        return m_next < m_marks->size() && m_marks->at(m_next) == at;
    }

private:
    static inline thread_local qint64* t_steps = nullptr;
    const QVector<int>* m_marks;
    int m_next = -1; // none asked yet
    qint64 m_steps = 0;
};

} // namespace Common::ldfscan
