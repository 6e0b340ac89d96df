#include "DbcLayoutRewriter.h"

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

// Marks where statements start and end, their object words, and the gaps of
// the NS_ list.
void annotate(Tokens& tokens) {
    enum class Open { None, WithoutSemicolon, WithSemicolon };
    Open open = Open::None;
    bool inSymbolList = false;
    QString keyword;
    int wordIndex = 0; // tokens of the open statement before this one
    for (Token& token : tokens.list) {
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
        token.startsStatement = true;
        token.withoutSemicolon = wordsWithoutSemicolon().contains(word);
        open = token.withoutSemicolon ? Open::WithoutSemicolon : Open::WithSemicolon;
        if (word == QLatin1String("NS_")) {
            inSymbolList = true;
            token.fixedGap = true;
        }
    }
}

// --- layouts ---------------------------------------------------------------------

// The white space (and inserted comments) that goes before token i > 0.
using Separator = std::function<QString(const Tokens&, int)>;

QString layOut(const Tokens& tokens, const Separator& separator) {
    QString out;
    for (int i = 0; i < tokens.list.size(); ++i) {
        const Token& token = tokens.list[i];
        QString space = i == 0 || token.fixedGap ? token.spaceBefore : separator(tokens, i);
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
        if (!isGap(tokens, i) || !choice(i))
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

std::vector<Rewrite> layoutRewrites(const Tokens& tokens, uint32_t seed) {
    std::vector<Rewrite> rewrites;
    std::mt19937 random(seed);
    const struct {
        const char* name;
        QString (*insert)(const QString&);
    } insertions[] = {{"a line break", lineBreak}, {"a block comment", blockComment}, {"a line comment", lineComment}};
    for (const auto& insertion : insertions) {
        const QString name = QString::fromLatin1(insertion.name);
        rewrites.push_back({name + QStringLiteral(" between every two words"), layOut(tokens, inGaps(everyGap(), insertion.insert))});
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

QStringList meaningOf(const QString& text) {
    QStringList meaning;
    for (const Token& token : tokenize(text).list)
        if (!isComment(token))
            meaning << token.text;
    return meaning;
}

std::vector<Rewrite> rewritesOf(const QString& text, uint32_t seed) {
    std::vector<Rewrite> rewrites;
    for (Rewrite& rewrite : layoutRewrites(tokenize(text), seed))
        if (rewrite.text != text) // no object word in the file, say: nothing to test
            rewrites.push_back(std::move(rewrite));
    return rewrites;
}

} // namespace DbcTest
