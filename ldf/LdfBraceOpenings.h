#pragma once
// Part of LdfText's scan: whether a "{" opens a level.
// Private to ldf/.

#include <QtGlobal>

namespace Common::ldfscan {

// Where a "{" inside a section opens a level: after a block's or a
// command's head, or after "," (an array of values). At a statement's start,
// right after "}" or in an entry "name, ..." (a frame's signal, a group's
// signal, an encoding's value) the grammar has none: such a "{" opens
// nothing, so it cannot take the rest of its section into a level. Every
// scan of a section keeps one for its innermost level, fed the same tokens.
// It also counts the "{" after a statement's one name that opened nothing:
// a "}" after one closes nothing either ("AssignFrameId { , F }").
class BraceOpenings {
public:
    void restart() {
        m_tokens = 0;
        m_firstIsName = false;
        m_entry = false;
        m_assigns = false;
        m_assigned = false;
        m_strayOpenings = 0;
    }
    void addStrayOpening() {
        if (holdsOneName())
            ++m_strayOpenings;
    }
    // Whether a "}" here pairs with such a "{" (and takes it).
    bool takeStrayOpening() { return m_strayOpenings > 0 && m_strayOpenings-- > 0; }
    void addWord(bool isName) {
        if (m_tokens++ == 0)
            m_firstIsName = isName;
    }
    void addOther(ushort c) {
        if (m_tokens == 1 && m_firstIsName && c == ',')
            m_entry = true;
        if (m_firstIsName && (c == ':' || c == '='))
            m_assigned = true;
        if (m_tokens++ == 1 && m_firstIsName && c == '=')
            m_assigns = true;
    }
    // `afterComma`: an array's "{", which a statement "name = ..." never holds.
    bool opens(bool afterComma) const { return m_tokens > 0 && !m_entry && !(afterComma && m_assigns); }
    // A statement of one name so far: a ";" after it may be stray (see isStraySemicolon).
    bool holdsOneName() const { return m_tokens == 1 && m_firstIsName; }
    // After two tokens no later one changes what opens() answers.
    bool decided() const { return m_tokens >= 2; }
    bool isEmpty() const { return m_tokens == 0; }
    // A ":" or "=" after its first name (see isStraySemicolon).
    bool assigned() const { return m_assigned; }

private:
    int m_tokens = 0;
    bool m_firstIsName = false;
    bool m_entry = false;
    bool m_assigns = false;
    bool m_assigned = false;
    int m_strayOpenings = 0;
};

} // namespace Common::ldfscan
