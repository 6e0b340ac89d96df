#pragma once
// Lays a DBC text out anew, token by token, in forms the DBC grammar allows
// (line breaks, blank runs and comments between any two tokens and at a
// line's start, comments holding an escaped quote and ';', statements joined
// on one line, a message's signals on its header's line, an object word on
// the next line, several NS_ symbols a line, the NS_ list's ':' on the line
// after its word, receivers broken over lines at their commas, names,
// numbers and statement words glued to texts), so that a test can check that
// the reader sees the same database in every form.

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

namespace DbcTest {

enum class TokenKind { Word, Semicolon, Text, LineComment, BlockComment };

struct Token {
    TokenKind kind;
    QString text;
    QString spaceBefore; // white space between the previous token and this one
    // The gap before the token stays as written (the NS_ list, but for the
    // layouts of its symbols).
    bool fixedGap = false;
    bool startsStatement = false;
    // A statement word of a statement the format writes without ";"
    // (VERSION, NS_, BS_, BU_, BO_, SG_).
    bool withoutSemicolon = false;
    bool endsStatement = false; // the ";" of its statement
    // BU_, BO_, SG_ or EV_ naming the object of a CM_, BA_DEF_ or BA_.
    bool objectWord = false;
    // A statement word of the NS_ list (a symbol), and the first token after
    // the list's symbols, where the statement after it begins.
    bool symbol = false;
    bool afterSymbols = false;
    // A word among a signal's receivers (after its unit).
    bool receiver = false;
    // A word of a message header or of a signal line before its unit, whose
    // punctuation (':', '|', '@', the sign, brackets, ',') may stand apart.
    bool punctuated = false;
    // A piece of such a word after its first.
    bool innerPiece = false;
};

struct Tokens {
    QVector<Token> list;
    QString trailingSpace;
};

// The tokens of a text, each marked with its place among the statements.
// Quoted texts (escapes "\"" and "\\") and comments are single tokens; a
// word runs up to white space, a quote, a ";" or a comment.
Tokens tokenize(const QString& text);
// The text the tokens came from, character for character.
QString join(const Tokens& tokens);

// What the reader must see alike in two layouts: the tokens without comments,
// a word split at its punctuation (see piecesOf).
QStringList meaningOf(const QString& text);

struct Rewrite {
    QString name;
    QString text;
};

// A word as the grammar's tokens: names and numbers apart from the
// punctuation between them (':', '|', '@', a sign after the byte order,
// brackets, ','). `afterAt`: the word follows an "@", so that its byte
// order and sign split as they do after one in the word.
QStringList piecesOf(const QString& word, bool afterAt = false);

// Every layout of the text; those that touch a random part of the gaps
// between words draw it from `seed`.
std::vector<Rewrite> rewritesOf(const QString& text, uint32_t seed);

// `count` layouts drawn from `seed`, each mixing at random the changes the
// grammar allows: blank runs, line breaks and block comments between any
// two tokens and at a line's start, several NS_ symbols a line (the
// statement after them on the last), receivers split at their commas over
// lines, the punctuation of headers and signal lines set apart, names,
// numbers and statement words glued to texts; and as many of the text with
// each message's signals on its header's line.
std::vector<Rewrite> randomRewritesOf(const QString& text, uint32_t seed, int count);

} // namespace DbcTest
