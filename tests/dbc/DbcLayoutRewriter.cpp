#include "DbcLayoutRewriter.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

namespace DbcTest {

namespace {

// --- tokens ----------------------------------------------------------------------

bool isBlank(QChar c) {
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

// Just past the "*/" of a block comment opening at `at`; -1 when none opens
// there or nothing closes it (then it is no comment).
int blockCommentEnd(const QString& s, int at) {
    if (!s.midRef(at).startsWith(QLatin1String("/*")))
        return -1;
    const int close = s.indexOf(QLatin1String("*/"), at + 2);
    return close < 0 ? -1 : close + 2;
}

bool opensLineComment(const QString& s, int at) {
    return s.midRef(at).startsWith(QLatin1String("//"));
}

// Just past the closing quote of the text opening at `at`; the end of the
// text when it is left open.
int textEnd(const QString& s, int at) {
    for (int i = at + 1; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size() && (s[i + 1] == QLatin1Char('"') || s[i + 1] == QLatin1Char('\\')))
            ++i;
        else if (s[i] == QLatin1Char('"'))
            return i + 1;
    }
    return s.size();
}

int wordEnd(const QString& s, int at) {
    int i = at;
    while (i < s.size() && !isBlank(s[i]) && s[i] != QLatin1Char('"') && s[i] != QLatin1Char(';') &&
           !opensLineComment(s, i) && blockCommentEnd(s, i) < 0)
        ++i;
    return i;
}

// --- statements ------------------------------------------------------------------

const QSet<QString>& statementWords() {
    static const QSet<QString> words = {
        QStringLiteral("VERSION"),         QStringLiteral("NS_"),           QStringLiteral("BS_"),
        QStringLiteral("BU_"),             QStringLiteral("BO_"),           QStringLiteral("SG_"),
        QStringLiteral("CM_"),             QStringLiteral("BA_DEF_"),       QStringLiteral("BA_DEF_DEF_"),
        QStringLiteral("BA_"),             QStringLiteral("VAL_"),          QStringLiteral("VAL_TABLE_"),
        QStringLiteral("SIG_VALTYPE_"),    QStringLiteral("SG_MUL_VAL_"),   QStringLiteral("BO_TX_BU_"),
        QStringLiteral("EV_"),             QStringLiteral("ENVVAR_DATA_"),  QStringLiteral("SGTYPE_"),
        QStringLiteral("SGTYPE_VAL_"),     QStringLiteral("BA_DEF_SGTYPE_"), QStringLiteral("BA_SGTYPE_"),
        QStringLiteral("SIG_TYPE_REF_"),   QStringLiteral("SIG_GROUP_"),    QStringLiteral("SIGTYPE_VALTYPE_"),
        QStringLiteral("BA_DEF_REL_"),     QStringLiteral("BA_REL_"),       QStringLiteral("BA_DEF_DEF_REL_"),
        QStringLiteral("BU_SG_REL_"),      QStringLiteral("BU_EV_REL_"),    QStringLiteral("BU_BO_REL_"),
        QStringLiteral("CAT_DEF_"),        QStringLiteral("CAT_"),          QStringLiteral("FILTER"),
        QStringLiteral("EV_DATA_"),
    };
    return words;
}

const QSet<QString>& wordsWithoutSemicolon() {
    static const QSet<QString> words = {QStringLiteral("VERSION"), QStringLiteral("NS_"), QStringLiteral("BS_"),
                                        QStringLiteral("BU_"),     QStringLiteral("BO_"), QStringLiteral("SG_")};
    return words;
}

bool isObjectWord(const QString& word) {
    return word == QLatin1String("BU_") || word == QLatin1String("BO_") || word == QLatin1String("SG_") ||
           word == QLatin1String("EV_");
}

// "BU_:" names the statement BU_.
QString statementWordOf(const Token& token) {
    if (token.kind != TokenKind::Word)
        return QString();
    QString word = token.text;
    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    return statementWords().contains(word) ? word : QString();
}

bool isComment(const Token& token) {
    return token.kind == TokenKind::LineComment || token.kind == TokenKind::BlockComment;
}

// A statement word that the NS_ list may name (NS_DESC_ among them): none
// that opens the statements of a file's head or its messages.
bool isSymbol(const Token& token) {
    static const QSet<QString> heads = {QStringLiteral("VERSION"), QStringLiteral("NS_"), QStringLiteral("BS_"),
                                        QStringLiteral("BU_"), QStringLiteral("BO_"), QStringLiteral("SG_")};
    return token.kind == TokenKind::Word && !heads.contains(token.text) &&
           (statementWords().contains(token.text) || token.text == QLatin1String("NS_DESC_"));
}

// Marks where statements start and end, their object words, the gaps and
// symbols of the NS_ list, and a signal's receivers.
void annotate(Tokens& tokens) {
    enum class Open { None, WithoutSemicolon, WithSemicolon };
    Open open = Open::None;
    bool inSymbolList = false;
    bool symbolsOpen = false; // no word but symbols since the list's ':'
    bool afterUnit = false;   // a signal's unit was read
    QString keyword;
    int wordIndex = 0; // tokens of the open statement before this one
    for (Token& token : tokens.list) {
        if (symbolsOpen && !isComment(token) && !(token.kind == TokenKind::Word && token.text == QLatin1String(":"))) {
            token.symbol = isSymbol(token);
            token.afterSymbols = !token.symbol;
            symbolsOpen = token.symbol;
        }
        if (inSymbolList) {
            token.fixedGap = true;
            if (token.kind == TokenKind::Word &&
                (token.text == QLatin1String("BS_") || token.text.startsWith(QLatin1String("BS_:")))) {
                inSymbolList = false;
                token.startsStatement = token.withoutSemicolon = true;
                open = Open::WithoutSemicolon;
            }
            continue;
        }
        if (isComment(token))
            continue;
        if (open == Open::WithoutSemicolon && keyword == QLatin1String("SG_") && !token.startsStatement) {
            if (token.kind == TokenKind::Text)
                afterUnit = true;
            else if (afterUnit && statementWordOf(token).isEmpty())
                token.receiver = true;
        }
        if (open == Open::WithoutSemicolon && (keyword == QLatin1String("BO_") || (keyword == QLatin1String("SG_") && !afterUnit)) &&
            token.kind == TokenKind::Word && statementWordOf(token).isEmpty())
            token.punctuated = true;
        if (open == Open::WithSemicolon) {
            if (token.kind == TokenKind::Semicolon) {
                token.endsStatement = true;
                open = Open::None;
                continue;
            }
            ++wordIndex;
            const bool objectPlace = ((keyword == QLatin1String("CM_") || keyword == QLatin1String("BA_DEF_")) && wordIndex == 1) ||
                                     (keyword == QLatin1String("BA_") && wordIndex == 2);
            token.objectWord = objectPlace && token.kind == TokenKind::Word && isObjectWord(token.text);
            continue;
        }
        const QString word = statementWordOf(token);
        if (word.isEmpty())
            continue;
        keyword = word;
        wordIndex = 0;
        afterUnit = false;
        token.startsStatement = true;
        token.withoutSemicolon = wordsWithoutSemicolon().contains(word);
        open = token.withoutSemicolon ? Open::WithoutSemicolon : Open::WithSemicolon;
        if (word == QLatin1String("NS_")) {
            inSymbolList = symbolsOpen = true;
            token.fixedGap = true;
        }
    }
}

// --- layouts ---------------------------------------------------------------------

// The white space (and inserted comments) that goes before token i > 0.
using Separator = std::function<QString(const Tokens&, int)>;

bool isListColonGap(const Tokens& tokens, int i);

QString layOut(const Tokens& tokens, const Separator& separator) {
    QString out;
    for (int i = 0; i < tokens.list.size(); ++i) {
        const Token& token = tokens.list[i];
        // The NS_ list's gaps go to the layouts of its symbols and its ':' alone.
        const bool fixed = token.fixedGap && !token.symbol && !token.afterSymbols && !isListColonGap(tokens, i);
        QString space = i == 0 || fixed ? token.spaceBefore : separator(tokens, i);
        // A line comment runs to the end of its line.
        if (i > 0 && tokens.list[i - 1].kind == TokenKind::LineComment && !space.contains(QLatin1Char('\n')))
            space.prepend(QLatin1Char('\n'));
        out += space;
        out += token.text;
    }
    return out + tokens.trailingSpace;
}

QString originalSpace(const Tokens& tokens, int i) { return tokens.list[i].spaceBefore; }

// A gap between two words as the file writes them: white space, or a text
// (or comment) touching its neighbour. Never inside a word.
bool isGap(const Tokens& tokens, int i) {
    const Token& previous = tokens.list[i - 1];
    const Token& token = tokens.list[i];
    return !token.spaceBefore.isEmpty() || previous.kind == TokenKind::Text || token.kind == TokenKind::Text ||
           isComment(previous) || isComment(token);
}

QString withoutLineBreaks(const QString& space) {
    return space.contains(QLatin1Char('\n')) ? QStringLiteral(" ") : space;
}

// The gaps a layout touches: all, or each with one chance in two.
using GapChoice = std::function<bool(int)>;

GapChoice everyGap() {
    return [](int) { return true; };
}

GapChoice randomGaps(const Tokens& tokens, std::mt19937& random) {
    auto chosen = std::make_shared<std::vector<bool>>(size_t(tokens.list.size()));
    for (size_t i = 0; i < chosen->size(); ++i)
        (*chosen)[i] = (random() & 1u) != 0;
    return [chosen](int i) { return (*chosen)[size_t(i)]; };
}

Separator inGaps(const GapChoice& choice, const std::function<QString(const QString&)>& insert) {
    return [choice, insert](const Tokens& tokens, int i) {
        const QString original = originalSpace(tokens, i);
        if (tokens.list[i].fixedGap || !isGap(tokens, i) || !choice(i))
            return original;
        // After a line comment, only past its line break.
        return tokens.list[i - 1].kind == TokenKind::LineComment ? original + insert(QString()) : insert(original);
    };
}

QString lineBreak(const QString& original) {
    return original.contains(QLatin1Char('\n')) ? original : QStringLiteral("\n");
}

// Comments that hold what a statement scan must not take for one: quotes,
// ";", statement words and, in the block comment, a line that reads as a
// message header.
QString blockComment(const QString& original) {
    return QStringLiteral("/* \"q\"; CM_ \n BO_ 9 Ghost: 8 ECU */") + original;
}

QString lineComment(const QString& original) {
    return QStringLiteral(" // \"q\"; BO_ 9 Ghost: 8 ECU /*\n") + original;
}

// Comments that hold an escaped quote and ';' before a statement, as a text
// that ends in "\\\"" may: a scan that took the quote for a text's close
// would read that statement.
QString blockCommentWithEscape(const QString& original) {
    return QStringLiteral("/* x \\\";BO_ 9 Ghost: 8 ECU */") + original;
}

QString lineCommentWithEscape(const QString& original) {
    return QStringLiteral(" // x \\\";BO_ 9 Ghost: 8 ECU\n") + original;
}

// A block comment right after the gap's last line break, before the first
// token of the line.
QString commentAtLineStart(const QString& original) {
    const int lineBreak = original.lastIndexOf(QLatin1Char('\n'));
    if (lineBreak < 0)
        return original;
    return original.left(lineBreak + 1) + QStringLiteral("/* \"q\"; */ ") + original.mid(lineBreak + 1);
}

// Each message's signals on its header's line.
QString messagesOnOneLine(const Tokens& tokens) {
    return layOut(tokens, [](const Tokens& t, int i) {
        const Token& token = t.list[i];
        const bool signal = token.startsStatement && token.text == QLatin1String("SG_");
        return signal && t.list[i - 1].kind != TokenKind::LineComment ? withoutLineBreaks(originalSpace(t, i))
                                                                      : originalSpace(t, i);
    });
}

// The last statement that started before token i is one without ";", and
// nothing ended it.
std::vector<bool> afterStatementWithoutSemicolon(const Tokens& tokens) {
    std::vector<bool> after(size_t(tokens.list.size()), false);
    bool open = false;
    for (int i = 0; i < tokens.list.size(); ++i) {
        const Token& token = tokens.list[i];
        if (token.startsStatement) {
            after[size_t(i)] = open;
            open = token.withoutSemicolon;
        } else if (token.endsStatement) {
            open = false;
        }
    }
    return after;
}

// --- layouts within statements ---------------------------------------------------

// Each receiver word "E1,E2" as the words "E1", "," and "E2", and each
// word of a header or a signal line ("0|16@1+") as its pieces, touching, so
// that the gaps between them can be laid out.
Tokens splitIntoPieces(const Tokens& tokens) {
    Tokens split;
    split.trailingSpace = tokens.trailingSpace;
    for (const Token& token : tokens.list) {
        const QStringList pieces = token.receiver || token.punctuated ? piecesOf(token.text) : QStringList(token.text);
        for (int k = 0; k < pieces.size(); ++k) {
            Token piece = token;
            piece.text = pieces[k];
            piece.innerPiece = k > 0;
            if (k > 0)
                piece.spaceBefore.clear();
            split.list.append(piece);
        }
    }
    return split;
}

bool isWordToken(const Token& token) {
    return token.kind == TokenKind::Word;
}

// A gap between a symbol of the NS_ list and the one before it (or the
// list's ':').
bool isSymbolGap(const Tokens& tokens, int i) {
    return tokens.list[i].symbol && tokens.list[i - 1].kind == TokenKind::Word;
}

// The gap between NS_ and its list's ':'.
bool isListColonGap(const Tokens& tokens, int i) {
    return tokens.list[i].kind == TokenKind::Word && tokens.list[i].text == QLatin1String(":")
        && tokens.list[i - 1].startsStatement && tokens.list[i - 1].text == QLatin1String("NS_");
}

// The gap between the list's ':' and its first symbol.
bool isFirstSymbolGap(const Tokens& tokens, int i) {
    return isSymbolGap(tokens, i) && tokens.list[i - 1].text == QLatin1String(":");
}

// The gap before the statement after the NS_ symbols, when a symbol ends the
// line before it: that statement may stand on the symbols' line.
bool isGapAfterSymbols(const Tokens& tokens, int i) {
    return tokens.list[i].afterSymbols && tokens.list[i - 1].symbol && !statementWordOf(tokens.list[i]).isEmpty();
}

// A gap at a comma between two receivers, where splitIntoPieces split them.
bool isCommaGap(const Tokens& tokens, int i) {
    return tokens.list[i].receiver && tokens.list[i].innerPiece;
}

// A gap between the pieces of a header's or signal line's word.
bool isPieceGap(const Tokens& tokens, int i) {
    return tokens.list[i].punctuated && tokens.list[i].innerPiece;
}

// A gap between a text and a name or number (or an attribute's name and its
// value text), which the grammar's tokens need no blank in.
bool isGlueGap(const Tokens& tokens, int i) {
    const Token& previous = tokens.list[i - 1];
    const Token& token = tokens.list[i];
    const auto nameOrNumber = [](const Token& t) {
        return isWordToken(t) && !t.text.startsWith(QLatin1Char(',')) && statementWordOf(t).isEmpty();
    };
    // A statement word touches the text it opens with ("CM_\"net\";").
    if (token.kind == TokenKind::Text)
        return nameOrNumber(previous) || previous.startsStatement ||
               (previous.kind == TokenKind::Text && !previous.startsStatement);
    return previous.kind == TokenKind::Text && nameOrNumber(token);
}

// Any gap between two tokens the grammar reads apart: between words, and
// between the pieces of a header's or signal line's word or receivers.
bool isTokenGap(const Tokens& tokens, int i) {
    return isGap(tokens, i) || isPieceGap(tokens, i) || isCommaGap(tokens, i);
}

QString blankRun(std::mt19937& random) {
    static const char* const runs[] = {" ", "  ", "\t", " \t ", "\t\t", "   \t"};
    return QString::fromLatin1(runs[random() % (sizeof(runs) / sizeof(runs[0]))]);
}

// The original white space with its blanks as random runs and, at random,
// a blank line more.
QString withBlankRuns(const QString& original, std::mt19937& random) {
    if (!original.contains(QLatin1Char('\n')))
        return blankRun(random);
    QString space = original;
    const int lineBreak = space.indexOf(QLatin1Char('\n'));
    space.insert(lineBreak + 1, blankRun(random));
    if (random() % 2 == 0)
        space.insert(lineBreak, (random() % 2 == 0 ? QStringLiteral("\n") : QStringLiteral("\t\n")));
    return space;
}

// Symbols on one line, on the next, or past a blank line.
QString symbolGap(std::mt19937& random) {
    switch (random() % 6) {
    case 0:
        return QStringLiteral("\n\t");
    case 1:
        return QStringLiteral("\n \n\t");
    default:
        return blankRun(random);
    }
}

QString commaGap(std::mt19937& random) {
    static const char* const gaps[] = {"", "", " ", "\n ", "\n", " \n\t", "\t"};
    return QString::fromLatin1(gaps[random() % (sizeof(gaps) / sizeof(gaps[0]))]);
}

// The NS_ symbols filled into lines of at most 78 columns, a tab before
// each line, the statement after them on the last.
Separator symbolsWrapped() {
    auto column = std::make_shared<int>(0);
    return [column](const Tokens& t, int i) {
        const QString original = originalSpace(t, i);
        if (isGapAfterSymbols(t, i))
            return QStringLiteral(" ");
        if (!isSymbolGap(t, i))
            return original;
        const int width = t.list[i].text.size();
        if (t.list[i - 1].symbol && *column + 1 + width <= 78) {
            *column += 1 + width;
            return QStringLiteral(" ");
        }
        *column = 8 + width;
        return QStringLiteral("\n\t");
    };
}

// NS_ over lines: what stands between NS_ and its ':' (or between the ':'
// and its first symbol), each a form the grammar allows.
QString listGap(std::mt19937& random) {
    switch (random() % 6) {
    case 0:
        return QStringLiteral("\n");
    case 1:
        return lineComment(QString());
    case 2:
        return blockComment(QStringLiteral("\n"));
    case 3:
        return lineCommentWithEscape(QStringLiteral("\t"));
    case 4:
        return QStringLiteral(" ") + blockCommentWithEscape(QStringLiteral(" "));
    default:
        return blankRun(random);
    }
}

// Every change at random, each gap drawn from `random`.
Separator mixed(std::shared_ptr<std::mt19937> random) {
    return [random](const Tokens& t, int i) {
        std::mt19937& r = *random;
        const QString original = originalSpace(t, i);
        if (isListColonGap(t, i))
            return listGap(r);
        if (isFirstSymbolGap(t, i) && r() % 2 == 0)
            return listGap(r);
        if (isSymbolGap(t, i))
            return symbolGap(r);
        if (isGapAfterSymbols(t, i))
            return r() % 2 == 0 ? blankRun(r) : original;
        if (t.list[i].fixedGap)
            return original;
        if (isCommaGap(t, i))
            return commaGap(r);
        if (isPieceGap(t, i)) {
            switch (r() % 8) {
            case 0:
            case 1:
            case 2:
            case 3:
                return QString();
            case 4:
                return QStringLiteral("\n ");
            case 5:
                return blockComment(QString());
            default:
                return blankRun(r);
            }
        }
        if (isGlueGap(t, i) && r() % 2 == 0)
            return QString();
        if (!isGap(t, i))
            return original;
        switch (r() % 6) {
        case 0:
            return original;
        case 1:
            return withBlankRuns(original, r);
        case 2:
            return withBlankRuns(lineBreak(original), r);
        case 3: // after a line comment, only past its line break
            return t.list[i - 1].kind == TokenKind::LineComment ? withBlankRuns(original, r) + blockComment(QString())
                                                                 : blockComment(withBlankRuns(original, r));
        case 4:
            return commentAtLineStart(withBlankRuns(lineBreak(original), r));
        default:
            return withBlankRuns(original, r);
        }
    };
}

// The same as inGaps for every gap between two tokens, the pieces of a
// header's or signal line's word and a signal's receivers included.
Separator inTokenGaps(QString (*insert)(const QString&)) {
    return [insert](const Tokens& tokens, int i) {
        const QString original = originalSpace(tokens, i);
        if (tokens.list[i].fixedGap || !isTokenGap(tokens, i))
            return original;
        return tokens.list[i - 1].kind == TokenKind::LineComment ? original + insert(QString()) : insert(original);
    };
}

std::vector<Rewrite> layoutRewrites(const Tokens& tokens, uint32_t seed) {
    std::vector<Rewrite> rewrites;
    std::mt19937 random(seed);
    const Tokens split = splitIntoPieces(tokens);
    // Every comment goes into statements that lack their ';' too: what it
    // holds is no part of them.
    const struct {
        const char* name;
        QString (*insert)(const QString&);
    } insertions[] = {{"a line break", lineBreak},
                      {"a block comment", blockComment},
                      {"a line comment", lineComment},
                      {"a block comment holding an escaped quote and ';'", blockCommentWithEscape},
                      {"a line comment holding an escaped quote and ';'", lineCommentWithEscape}};
    for (const auto& insertion : insertions) {
        const QString name = QString::fromLatin1(insertion.name);
        rewrites.push_back({name + QStringLiteral(" between every two words"),
                            layOut(tokens, inGaps(everyGap(), insertion.insert))});
        for (int variant = 1; variant <= 2; ++variant)
            rewrites.push_back({name + QStringLiteral(" between random words (draw %1)").arg(variant),
                                layOut(tokens, inGaps(randomGaps(tokens, random), insertion.insert))});
    }

    const std::vector<bool> joinable = afterStatementWithoutSemicolon(tokens);
    rewrites.push_back({QStringLiteral("statements without ';' joined on one line"),
                        layOut(tokens, [&joinable](const Tokens& t, int i) {
                            return joinable[size_t(i)] ? withoutLineBreaks(originalSpace(t, i)) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("statements joined after their ';'"), layOut(tokens, [](const Tokens& t, int i) {
                            return t.list[i - 1].endsStatement ? withoutLineBreaks(originalSpace(t, i)) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("object words on the next line"), layOut(tokens, [](const Tokens& t, int i) {
                            return t.list[i].objectWord ? lineBreak(originalSpace(t, i)) + QStringLiteral("  ")
                                                        : originalSpace(t, i);
                        })});

    rewrites.push_back({QStringLiteral("NS_ symbols several to a line"), layOut(tokens, [&random](const Tokens& t, int i) {
                            return isSymbolGap(t, i) ? symbolGap(random) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("NS_ symbols wrapped at 78 columns, the next statement on their last line"),
                        layOut(tokens, symbolsWrapped())});
    // NS_ over lines: its ':' on the next line, after a line break or a
    // comment, its first symbol beside the ':' or on a line of its own, and
    // symbols sharing lines.
    const struct {
        const char* name;
        QString beforeColon, beforeFirstSymbol;
    } listLayouts[] = {
        {"a line break", QStringLiteral("\n"), QStringLiteral(" ")},
        {"a line comment", lineComment(QString()), QStringLiteral(" ")},
        {"a block comment and a line break", blockComment(QStringLiteral("\n")), QStringLiteral("\t")},
        {"a line comment holding an escaped quote", lineCommentWithEscape(QString()), lineComment(QStringLiteral("\t"))},
        {"a block comment holding an escaped quote", blockCommentWithEscape(QStringLiteral("\n")),
         blockCommentWithEscape(QStringLiteral(" "))},
    };
    for (const auto& listLayout : listLayouts)
        rewrites.push_back({QStringLiteral("NS_ over lines, %1 before its ':', symbols sharing lines").arg(listLayout.name),
                            layOut(tokens, [&random, &listLayout](const Tokens& t, int i) {
                                if (isListColonGap(t, i))
                                    return listLayout.beforeColon;
                                if (isFirstSymbolGap(t, i))
                                    return listLayout.beforeFirstSymbol;
                                return isSymbolGap(t, i) ? symbolGap(random) : originalSpace(t, i);
                            })});
    rewrites.push_back({QStringLiteral("a line break between every two tokens"), layOut(split, inTokenGaps(lineBreak))});
    rewrites.push_back({QStringLiteral("a block comment between every two tokens"), layOut(split, inTokenGaps(blockComment))});
    rewrites.push_back({QStringLiteral("a block comment at every line's start"), layOut(tokens, [](const Tokens& t, int i) {
                            return t.list[i].fixedGap ? originalSpace(t, i) : commentAtLineStart(originalSpace(t, i));
                        })});
    rewrites.push_back({QStringLiteral("each message's signals on its header's line"), messagesOnOneLine(tokens)});
    rewrites.push_back({QStringLiteral("receivers broken over lines at their commas"), layOut(split, [&random](const Tokens& t, int i) {
                            return isCommaGap(t, i) ? commaGap(random) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("the punctuation of headers and signal lines set apart by blanks"),
                        layOut(split, [&random](const Tokens& t, int i) {
                            return isPieceGap(t, i) ? blankRun(random) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("names, numbers and statement words glued to texts"), layOut(tokens, [](const Tokens& t, int i) {
                            return isGlueGap(t, i) ? QString() : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("blank runs between words"), layOut(tokens, [&random](const Tokens& t, int i) {
                            return isGap(t, i) && !t.list[i].fixedGap ? withBlankRuns(originalSpace(t, i), random)
                                                                      : originalSpace(t, i);
                        })});
    return rewrites;
}

} // namespace

Tokens tokenize(const QString& s) {
    Tokens tokens;
    const int n = s.size();
    int i = 0;
    for (;;) {
        const int spaceFrom = i;
        while (i < n && isBlank(s[i]))
            ++i;
        const QString space = s.mid(spaceFrom, i - spaceFrom);
        if (i == n) {
            tokens.trailingSpace = space;
            break;
        }
        TokenKind kind = TokenKind::Word;
        int end = i + 1;
        if (opensLineComment(s, i)) {
            kind = TokenKind::LineComment;
            end = i;
            while (end < n && s[end] != QLatin1Char('\n') && s[end] != QLatin1Char('\r'))
                ++end;
        } else if (blockCommentEnd(s, i) > 0) {
            kind = TokenKind::BlockComment;
            end = blockCommentEnd(s, i);
        } else if (s[i] == QLatin1Char('"')) {
            kind = TokenKind::Text;
            end = textEnd(s, i);
        } else if (s[i] == QLatin1Char(';')) {
            kind = TokenKind::Semicolon;
        } else {
            end = std::max(wordEnd(s, i), i + 1);
        }
        tokens.list.append(Token{kind, s.mid(i, end - i), space});
        i = end;
    }
    annotate(tokens);
    return tokens;
}

QString join(const Tokens& tokens) { return layOut(tokens, originalSpace); }

QStringList piecesOf(const QString& word, bool afterAt) {
    static const QRegularExpression punctuation(QStringLiteral("([|@()\\[\\],:])"));
    static const QRegularExpression byteOrderAndSign(QStringLiteral("^[01][+-]$"));
    QString spaced = word;
    spaced.replace(punctuation, QStringLiteral(" \\1 "));
    QStringList pieces;
    for (const QString& piece : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool byteOrderPlace = pieces.isEmpty() ? afterAt : pieces.last() == QLatin1String("@");
        if (byteOrderPlace && byteOrderAndSign.match(piece).hasMatch())
            pieces << piece.left(1) << piece.mid(1);
        else
            pieces << piece;
    }
    return pieces;
}

QStringList meaningOf(const QString& text) {
    QStringList meaning;
    for (const Token& token : tokenize(text).list) {
        if (isComment(token))
            continue;
        if (token.kind != TokenKind::Word) {
            meaning << token.text;
            continue;
        }
        meaning << piecesOf(token.text, !meaning.isEmpty() && meaning.last() == QLatin1String("@"));
    }
    return meaning;
}

std::vector<Rewrite> randomRewritesOf(const QString& text, uint32_t seed, int count) {
    const Tokens tokens = tokenize(text);
    const Tokens split = splitIntoPieces(tokens);
    auto random = std::make_shared<std::mt19937>(seed);
    std::vector<Rewrite> rewrites;
    for (int draw = 1; draw <= count; ++draw)
        rewrites.push_back({QStringLiteral("every change at random (seed %1, draw %2)").arg(seed).arg(draw),
                            layOut(split, mixed(random))});
    // Messages written on one line, laid out anew.
    const Tokens oneLine = splitIntoPieces(tokenize(messagesOnOneLine(tokens)));
    for (int draw = 1; draw <= count; ++draw)
        rewrites.push_back({QStringLiteral("one-line messages, every change at random (seed %1, draw %2)").arg(seed).arg(draw),
                            layOut(oneLine, mixed(random))});
    return rewrites;
}

std::vector<Rewrite> rewritesOf(const QString& text, uint32_t seed) {
    std::vector<Rewrite> rewrites;
    for (Rewrite& rewrite : layoutRewrites(tokenize(text), seed))
        if (rewrite.text != text) // no object word in the file, say: nothing to test
            rewrites.push_back(std::move(rewrite));
    return rewrites;
}

} // namespace DbcTest
