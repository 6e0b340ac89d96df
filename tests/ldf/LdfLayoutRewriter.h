#pragma once
// Lays an LDF text out anew, token by token, in forms the LDF grammar allows
// (statements over lines or on one line, comments between tokens, other
// forms of a number, other line ends), so that a test can check that the
// reader sees the same description in every form.

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace LdfTest {

enum class TokenKind { Word, Number, Punctuation, Text, LineComment, BlockComment };

// What the grammar takes at a number's place, and so which forms it may have:
// an integer may be written in hexadecimal, a real with an exponent.
enum class NumberKind { Integer, Real };

struct NumberPlace {
    const char* name;
    NumberKind kind;
};

struct Token {
    TokenKind kind;
    QString text;
    QString spaceBefore; // white space between the previous token and this one
    int depth = 0; // blocks open at the token (0: file level, 1: inside a section)
    const NumberPlace* place = nullptr; // numbers whose grammar place is known
};

struct Tokens {
    QVector<Token> list;
    QString trailingSpace;
};

// The tokens of a text, each with its block depth and, for numbers, its place
// in the grammar. Quoted texts and comments are single tokens.
Tokens tokenize(const QString& text);
// The text the tokens came from, character for character.
QString join(const Tokens& tokens);

// "0x" hexadecimal or decimal digits; nullopt for anything else.
std::optional<uint64_t> integerValue(const QString& text);
// A decimal number (fraction and exponent allowed) in normalised exponent
// form: "19.2" -> "1.92e1", "0.1" -> "1e-1", "-40" -> "-4e1"; empty when the
// text is no decimal number. Exact: no digit is rounded.
QString exponentForm(const QString& decimal, QChar exponentLetter = QLatin1Char('e'));

// What the reader must see alike in two layouts: the tokens without
// comments, every number by its value.
QStringList meaningOf(const QString& text);

struct Rewrite {
    QString name;
    QString text;
};

// Every rewrite of the text: the layouts, and for each number place the text
// holds, its numbers in the other form that place allows.
std::vector<Rewrite> rewritesOf(const QString& text);

// Every quoted text but a version written as a raw path ending in a
// backslash ("C:\dir3\"), and after some statements, picked by `seed`, a
// comment holding quotes: the forms whose ends only a whole reading of the
// line tells apart. `plain` has a marker in place of each text and no comment
// added; its reading with each marker replaced by its path is what `text`
// must read.
struct PathRewrite {
    QString text;
    QString plain;
    std::vector<std::pair<QString, QString>> paths; // marker, the path it stands for
};
PathRewrite pathsBesideQuotedComments(const QString& text, uint32_t seed);

// A layout drawn at random by `seed`, in forms the grammar allows: the
// blanks its tokens do not need removed ("{", "}", ";", ",", ":" and "="
// glued to the words around them), blanks, tabs, line breaks and comments
// ("//" and "/* */") put between tokens, a block, a section or the whole
// file on one line, LF, CRLF or CR line ends; and at times a name (of a
// node, signal, frame, encoding or schedule table) renamed, wherever it
// stands, to a word the grammar uses elsewhere ("delay", a command's or a
// section's word). `renames` gives each such name and its new one; `form`
// says what was drawn.
struct RandomLayout {
    QString text;
    QString form;
    std::vector<std::pair<QString, QString>> renames;
};
RandomLayout randomLayout(const QString& text, uint32_t seed);
// The names randomLayout may rename.
QStringList declaredNames(const QString& text);

} // namespace LdfTest
