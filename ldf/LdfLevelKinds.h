#pragma once
// Part of LdfText's scan: what each open level of braces is.
// Private to ldf/.

#include <algorithm>
#include <cstdint>

namespace Common::ldfscan {

// Of each open level, one bit a depth (the deepest share the last): whether
// it opened after "," (an array), and whether a ";" ended a statement in it.
class LevelKinds {
public:
    void open(int depth, bool afterComma, bool afterCommand) {
        const uint64_t bit = bitOf(depth);
        m_arrays = afterComma ? m_arrays | bit : m_arrays & ~bit;
        m_commands = afterCommand ? m_commands | bit : m_commands & ~bit;
        m_statements &= ~bit;
    }
    void endStatement(int depth) { m_statements |= bitOf(depth); }
    bool isArray(int depth) const { return m_arrays & bitOf(depth); }
    bool isCommand(int depth) const { return m_commands & bitOf(depth); }
    bool heldStatements(int depth) const { return m_statements & bitOf(depth); }

private:
    static uint64_t bitOf(int depth) { return uint64_t(1) << std::min(std::max(depth, 0), 63); }
    uint64_t m_arrays = 0;
    uint64_t m_commands = 0;
    uint64_t m_statements = 0;
};

} // namespace Common::ldfscan
