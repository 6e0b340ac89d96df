#pragma once
// What a character is to the walks of LdfText's scan (a blank, a line
// end, part of a name or of a word), and where the next of a few stands.
// Private to ldf/.

#include <QChar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Common::ldfscan {

inline bool isLineEnd(ushort c) { return c == '\n' || c == '\r'; }

// What an ASCII character is to a walk, looked up once: the walks ask it of
// most characters of a file.
enum CharKind : unsigned char { Blank = 1, NameChar = 2, Fraction = 4 };

struct CharKinds {
    unsigned char of[128] = {};
    constexpr CharKinds() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[int(c)] = Blank;
        for (int c = 0; c < 128; ++c)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                of[c] = NameChar;
        of[int('.')] = Fraction;
    }
};
inline constexpr CharKinds charKinds;

inline bool is(ushort c, unsigned char kinds) { return c < 128 && (charKinds.of[c] & kinds); }

inline bool isBlank(ushort c) { return is(c, Blank); }

inline bool isDigit(ushort c) { return c >= '0' && c <= '9'; }

// The first index in [at, to) that holds one of `Marks`, else `to`. The
// stretches between the characters a walk stops at are most of a file, so
// eight characters are compared at a time where the processor can.
template <ushort... Marks>
int nextMark(const QChar* d, int at, int to) {
#ifdef __SSE2__
    for (; at + 8 <= to; at += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chars, _mm_set1_epi16(short(Marks))))), ...);
        const int mask = _mm_movemask_epi8(hits); // two bits a character
        if (mask != 0)
            return at + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    while (at < to && !((d[at].unicode() == Marks) || ...))
        ++at;
    return at;
}

// A character outside ASCII is taken as part of a name, so that no piece of
// a word is ever read as a name of its own.
inline bool isNameChar(ushort c) { return c >= 0x80 || is(c, NameChar); }

// A character a word may hold after its first.
inline bool isInWord(ushort c) { return c >= 0x80 || is(c, NameChar | Fraction); }

} // namespace Common::ldfscan
