/*
 * Takes LDF text apart into tokens that remember the white space before them, and puts the tokens
 * together again with other spacing, comments, number spellings, quoted texts or names. Text
 * enters through tokenize, which ends by calling annotate to give tokens their block depth and
 * numbers their grammar place; the rewriting functions rely on both. The fixed rewrites and the
 * path rewrite are written by layOut, which asks one callback for the space before a token and
 * another for its spelling, while randomLayout builds its text in a loop of its own. meaningOf
 * reduces a text to what must stay equal when only layout and number forms change. The seeded
 * functions draw from one generator in program order, so an added or moved draw changes what a
 * given seed produces.
 */
#include "LdfLayoutRewriter.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <random>

namespace LdfTest {

namespace {

// --- number places ---------------------------------------------------------------

namespace Place {
// The address of a constant is its identity: placeOf returns pointers to these objects and
// numberRewrites groups tokens by comparing the pointers, so two places stay apart even if their
// descriptions were equal. The kind selects the other spelling in otherForm, and Integer means
// hexadecimal, so 26 becomes 0x1a.
const NumberPlace SignalSize{"signal size", NumberKind::Integer};
const NumberPlace SignalInitialValue{"signal initial value", NumberKind::Integer};
const NumberPlace DiagnosticSignalSize{"diagnostic signal size", NumberKind::Integer};
const NumberPlace DiagnosticSignalInitialValue{"diagnostic signal initial value", NumberKind::Integer};
const NumberPlace FrameId{"frame identifier", NumberKind::Integer};
const NumberPlace FrameLength{"frame length", NumberKind::Integer};
const NumberPlace FrameSignalOffset{"signal offset in a frame", NumberKind::Integer};
const NumberPlace DiagnosticFrameId{"diagnostic frame identifier", NumberKind::Integer};
const NumberPlace DiagnosticFrameSignalOffset{"signal offset in a diagnostic frame", NumberKind::Integer};
const NumberPlace EventFrameId{"event-triggered frame identifier", NumberKind::Integer};
const NumberPlace ConfiguredNad{"configured NAD", NumberKind::Integer};
const NumberPlace InitialNad{"initial NAD", NumberKind::Integer};
const NumberPlace ProductId{"product identifier", NumberKind::Integer};
const NumberPlace MessageId{"configurable frame message identifier", NumberKind::Integer};
const NumberPlace LogicalValue{"logical value", NumberKind::Integer};
const NumberPlace RawBound{"physical range raw bound", NumberKind::Integer};
const NumberPlace CommandArgument{"schedule command argument", NumberKind::Integer};
const NumberPlace HeaderBits{"master header length in bits", NumberKind::Integer};
const NumberPlace DiagnosticAddress{"diagnostic address", NumberKind::Integer};
const NumberPlace GroupSize{"signal group size", NumberKind::Integer};
const NumberPlace GroupOffset{"signal offset in a signal group", NumberKind::Integer};

// Real places are rewritten with an exponent instead, so 19.2 becomes 1.92e1.
const NumberPlace Speed{"LIN speed", NumberKind::Real};
const NumberPlace TimeBase{"master time base", NumberKind::Real};
const NumberPlace Jitter{"master jitter", NumberKind::Real};
const NumberPlace MasterTolerance{"master response tolerance", NumberKind::Real};
const NumberPlace NodeTiming{"node timing parameter", NumberKind::Real};
const NumberPlace NodeTolerance{"node response tolerance", NumberKind::Real};
const NumberPlace NodeStartTime{"node wake-up or power-on time", NumberKind::Real};
const NumberPlace Delay{"schedule delay", NumberKind::Real};
const NumberPlace Scale{"physical range scale", NumberKind::Real};
const NumberPlace Offset{"physical range offset", NumberKind::Real};
} // namespace Place

// Braces inside a statement rather than around a block: a signal's array of
// initial values, a schedule command's arguments.
bool bracesInsideStatement(const QStringList& blocks) {
    // value(0) gives an empty string when no block is open, so text at the top level matches no
    // section.
    const QString section = blocks.value(0);
    // Exactly one open block in the signal sections and exactly two in Schedule_tables: at those
    // depths a brace belongs to a statement. One level higher, the brace after a schedule table's
    // name still opens a block.
    return (blocks.size() == 1 && (section == QLatin1String("Signals") || section == QLatin1String("Diagnostic_signals"))) ||
           (blocks.size() == 2 && section == QLatin1String("Schedule_tables"));
}

// The grammar's place of a number from the blocks around it and the tokens of
// its statement before it; null where the file has no number the grammar
// defines (such as an unquoted protocol version) or the place is not known.
const NumberPlace* placeOf(const QStringList& blocks, const QVector<const Token*>& statement, bool insideBraces) {
    const QString section = blocks.value(0);
    const int depth = blocks.size();
    // The first token names the kind of statement, such as configured_NAD or logical_value; the
    // last one is needed only for delay, which stands in the middle of a schedule entry.
    const QString first = statement.isEmpty() ? QString() : statement.first()->text;
    const QString previous = statement.isEmpty() ? QString() : statement.last()->text;
    // Numbers inside braces count too, since annotate keeps those tokens in the statement. In "S:
    // 8, 0, M, N;" the 8 has index 0 and is the size, and the 0 has index 1 and is the initial
    // value.
    int index = 0; // numbers of the statement before this one
    for (const Token* token : statement)
        index += token->kind == TokenKind::Number ? 1 : 0;
    auto is = [](const QString& text, const char* word) { return text == QLatin1String(word); };

    if (depth == 0)
        return is(first, "LIN_speed") ? &Place::Speed : nullptr;
    if (is(section, "Nodes") && depth == 1 && is(first, "Master")) {
        // The order of the array is the order of the numbers in the Master statement. In "Master:
        // M, 5 ms, 0.1 ms, 24 bits, 20 %;" they get the indexes 0 to 3, and a fifth number would
        // have no place.
        const NumberPlace* master[] = {&Place::TimeBase, &Place::Jitter, &Place::HeaderBits, &Place::MasterTolerance};
        return index < 4 ? master[index] : nullptr;
    }
    if (is(section, "Node_attributes") && depth == 2) {
        if (is(first, "configured_NAD"))
            return &Place::ConfiguredNad;
        if (is(first, "initial_NAD"))
            return &Place::InitialNad;
        if (is(first, "product_id"))
            return &Place::ProductId;
        if (is(first, "P2_min") || is(first, "ST_min") || is(first, "N_As_timeout") || is(first, "N_Cr_timeout"))
            return &Place::NodeTiming;
        if (is(first, "response_tolerance"))
            return &Place::NodeTolerance;
        if (is(first, "wakeup_time") || is(first, "poweron_time"))
            return &Place::NodeStartTime;
        return nullptr;
    }
    // The third open block is one inside a node's own block, where the numbers are the message
    // identifiers given to frames.
    if (is(section, "Node_attributes") && depth == 3)
        return &Place::MessageId;
    // An initial value is either a single number after the size or a list in braces, and both
    // count as the same place. The test of insideBraces makes a number in the list an initial
    // value whatever its index.
    if (is(section, "Signals") && depth == 1)
        return insideBraces || index > 0 ? &Place::SignalInitialValue : &Place::SignalSize;
    if (is(section, "Diagnostic_signals") && depth == 1)
        return insideBraces || index > 0 ? &Place::DiagnosticSignalInitialValue : &Place::DiagnosticSignalSize;
    // At depth 1 the statement is the frame's header, as in "F: 0x10, M, 8 {": index 0 is the
    // identifier and a later number is the length. Depth 2 is the frame's body, which holds signal
    // offsets.
    if (is(section, "Frames"))
        return depth == 2 ? &Place::FrameSignalOffset : index == 0 ? &Place::FrameId : &Place::FrameLength;
    if (is(section, "Diagnostic_frames"))
        return depth == 2 ? &Place::DiagnosticFrameSignalOffset : &Place::DiagnosticFrameId;
    if (is(section, "Event_triggered_frames") && depth == 1)
        return &Place::EventFrameId;
    // The test looks at the token just before the number, because a command with arguments puts
    // other numbers ahead of its delay. In "C {1, 2} delay 10 ms;" the 1 and 2 are arguments and
    // only the 10 follows the word delay.
    if (is(section, "Schedule_tables") && depth == 2)
        return insideBraces ? &Place::CommandArgument : is(previous, "delay") ? &Place::Delay : nullptr;
    if (is(section, "Signal_encoding_types") && depth == 2) {
        if (is(first, "logical_value"))
            return &Place::LogicalValue;
        if (is(first, "physical_value")) {
            // The first two numbers are the lower and upper raw bounds and share one place, so
            // they are rewritten together. In "physical_value, 0, 250, 0.5, -40;" the 0.5 is the
            // scale and the -40 the offset.
            const NumberPlace* physical[] = {&Place::RawBound, &Place::RawBound, &Place::Scale, &Place::Offset};
            return index < 4 ? physical[index] : nullptr;
        }
        return nullptr;
    }
    if (is(section, "Diagnostic_addresses") && depth == 1)
        return &Place::DiagnosticAddress;
    // The header of a group carries its size, and the lines within its block carry the offsets.
    if (is(section, "Signal_groups"))
        return depth == 1 ? &Place::GroupSize : &Place::GroupOffset;
    return nullptr;
}

// Gives every token its block depth and every number its place.
void annotate(Tokens& tokens) {
    QStringList blocks; // names of the open blocks, the section first
    QVector<const Token*> statement;
    // Depth of braces that belong to a statement. While it is above zero, braces and semicolons
    // are ordinary parts of that statement and open, close or end nothing.
    int innerBraces = 0;
    for (Token& token : tokens.list) {
        // Set before the brace is handled, so an opening brace has the depth outside its block and
        // a closing brace the depth inside it. The layouts that compare depths depend on this
        // difference.
        token.depth = blocks.size();
        // Comments get a depth but never join the statement, otherwise a comment could pass for
        // its first or previous token and hide a number's place.
        if (token.kind == TokenKind::LineComment || token.kind == TokenKind::BlockComment)
            continue;
        if (token.text == QLatin1String("{")) {
            // Once inside such braces, further ones are counted as well, so that each closing
            // brace is matched to its own opening one.
            if (innerBraces > 0 || bracesInsideStatement(blocks)) {
                ++innerBraces;
                statement.append(&token);
            } else {
                // A block without a name is pushed as an empty string, which keeps the nesting
                // right when its closing brace comes.
                blocks.append(statement.isEmpty() ? QString() : statement.first()->text);
                statement.clear();
            }
        } else if (token.text == QLatin1String("}")) {
            if (innerBraces > 0) {
                --innerBraces;
                statement.append(&token);
            } else {
                // A closing brace too many is passed over, since removeLast must not be called on
                // an empty list.
                if (!blocks.isEmpty())
                    blocks.removeLast();
                statement.clear();
            }
        } else if (token.text == QLatin1String(";") && innerBraces == 0) {
            statement.clear();
        } else {
            // The place is looked up before the number is appended, so placeOf sees only what
            // stands ahead of it.
            if (token.kind == TokenKind::Number)
                token.place = placeOf(blocks, statement, innerBraces > 0);
            statement.append(&token);
        }
    }
}

// --- tokens ----------------------------------------------------------------------

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isHexDigit(QChar c) {
    return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
bool isWordStart(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           c == QLatin1Char('_');
}
bool isWordChar(QChar c) { return isWordStart(c) || isDigit(c); }

// End of the number starting at `at` ("0x1F", "-40", "19.2", "3.5E+02"), or
// -1 when none starts there.
int numberEnd(const QString& s, int at) {
    const int n = s.size();
    int i = at;
    // A sign is part of the number only if digits follow; a lone "-" ends in the -1 below and
    // becomes punctuation.
    if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    // At least one hexadecimal digit must follow the x. In "0xZ" the number is just "0" and the
    // rest starts a word.
    if (i + 2 < n && s[i] == QLatin1Char('0') && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X')) &&
        isHexDigit(s[i + 2])) {
        i += 2;
        while (i < n && isHexDigit(s[i]))
            ++i;
        return i;
    }
    const int digitsFrom = i;
    while (i < n && isDigit(s[i]))
        ++i;
    // The point counts only with a digit after it, so "5." ends after the 5. A number may start
    // with the point, as in ".5".
    if (i + 1 < n && s[i] == QLatin1Char('.') && isDigit(s[i + 1])) {
        i += 2;
        while (i < n && isDigit(s[i]))
            ++i;
    } else if (i == digitsFrom) {
        return -1;
    }
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
            ++j;
        // The exponent is taken only when it has digits. For "3.5E+02" the end moves past "02",
        // while for "3em" it stays after the 3 and "em" becomes a word.
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// --- layouts -----------------------------------------------------------------------

// The white space (and inserted comments) that goes before token i.
using Separator = std::function<QString(const Tokens&, int)>;
using Spelling = std::function<QString(const Token&)>;

// The first token keeps its own leading space, so a separator is called only with i of at least 1
// and may look at token i - 1. Without a spelling function the tokens are written as they are.
QString layOut(const Tokens& tokens, const Separator& separator, const Spelling& spelling = {}) {
    QString out;
    for (int i = 0; i < tokens.list.size(); ++i) {
        const Token& token = tokens.list[i];
        QString space = i == 0 ? token.spaceBefore : separator(tokens, i);
        // A line comment runs to the end of its line.
        if (i > 0 && tokens.list[i - 1].kind == TokenKind::LineComment && !space.contains(QLatin1Char('\n')))
            space.prepend(QLatin1Char('\n'));
        out += space;
        out += spelling ? spelling(token) : token.text;
    }
    return out + tokens.trailingSpace;
}

QString originalSpace(const Tokens& tokens, int i) { return tokens.list[i].spaceBefore; }

// Tells whether the token before i is one of the given punctuation marks. It needs i of at least
// 1, which layOut guarantees for separators.
bool follows(const Tokens& tokens, int i, std::initializer_list<const char*> texts) {
    const Token& previous = tokens.list[i - 1];
    if (previous.kind != TokenKind::Punctuation)
        return false;
    for (const char* text : texts)
        if (previous.text == QLatin1String(text))
            return true;
    return false;
}

// A comment between every two tokens: before the original white space, or
// after it where the previous token is a line comment (which it would join).
Separator commentBetweenTokens(const QString& comment, bool tight) {
    // Captured by value, because the function returned here runs after the parameters of this call
    // are gone.
    return [comment, tight](const Tokens& tokens, int i) {
        const QString original = tokens.list[i].spaceBefore;
        if (tokens.list[i - 1].kind == TokenKind::LineComment)
            return original + comment;
        // The tight form drops blanks but keeps white space that holds a line break, so the lines
        // of the file stay where they were.
        if (tight && !original.contains(QLatin1Char('\n')))
            return comment;
        return comment + original;
    };
}

// Replaces the whole run of white space, indentation included, by one blank; a run without a line
// feed stays unchanged.
QString withoutLineBreaks(const QString& space) {
    return space.contains(QLatin1Char('\n')) ? QStringLiteral(" ") : space;
}

// Each entry pairs a description with a full text. The layouts may drop the line break after a
// line comment, because layOut puts one back where it is missing.
std::vector<Rewrite> layoutRewrites(const Tokens& tokens) {
    const QString original = join(tokens);
    std::vector<Rewrite> rewrites;
    rewrites.push_back({QStringLiteral("statements split after every token"), layOut(tokens, [](const Tokens& t, int i) {
                            // Depth is the outer one for an opening brace and the inner one for a
                            // closing brace, so a block's two braces line up. At the top level "{"
                            // has depth 0 and gets 2 * (0 + 1) = 2 blanks, and its "}" has depth 1
                            // and gets 2 * 1 = 2, while the tokens between them get 4.
                            const bool closing = t.list[i].text == QLatin1String("}");
                            return QStringLiteral("\n") + QString(2 * (t.list[i].depth + (closing ? 0 : 1)), QLatin1Char(' '));
                        })});
    rewrites.push_back({QStringLiteral("statements split after every comma, colon and equals sign"),
                        layOut(tokens, [](const Tokens& t, int i) {
                            return follows(t, i, {",", ":", "="}) ? QStringLiteral("\n\t\t") : originalSpace(t, i);
                        })});
    // Only the space after a semicolon changes, so breaks around braces and inside statements
    // remain.
    rewrites.push_back({QStringLiteral("statements joined on one line"), layOut(tokens, [](const Tokens& t, int i) {
                            return follows(t, i, {";"}) ? withoutLineBreaks(originalSpace(t, i)) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("each section on one line"), layOut(tokens, [](const Tokens& t, int i) {
                            // A section's closing brace still has depth 1 and moves up to its
                            // line, whereas the word that starts the next section has depth 0 and
                            // keeps its line break.
                            return t.list[i].depth > 0 ? withoutLineBreaks(originalSpace(t, i)) : originalSpace(t, i);
                        })});
    rewrites.push_back({QStringLiteral("block comment with blanks between every two tokens"),
                        layOut(tokens, commentBetweenTokens(QStringLiteral(" /* c */ "), false))});
    rewrites.push_back({QStringLiteral("block comment without blanks between every two tokens"),
                        layOut(tokens, commentBetweenTokens(QStringLiteral("/*c*/"), true))});
    rewrites.push_back({QStringLiteral("line comment between every two tokens"),
                        layOut(tokens, commentBetweenTokens(QStringLiteral(" // c\n"), false))});

    QString lf = original;
    // Goes to plain LF first, otherwise a file that already has CRLF would end up with two CRs
    // before each LF.
    lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    rewrites.push_back({QStringLiteral("CRLF line ends"), QString(lf).replace(QLatin1Char('\n'), QLatin1String("\r\n"))});
    int end = original.size();
    while (end > 0 && original.at(end - 1).isSpace())
        --end;
    rewrites.push_back({QStringLiteral("no final line break"), original.left(end)});
    return rewrites;
}

// Numbers of one place in the other form their kind allows, upper and lower
// case taking turns. Numbers not written in the plain form stay as they are.
QString otherForm(const Token& token, int turn) {
    // The first number of a place is written in lower case, the second in upper case, and so on:
    // 26 gives 0x1a on turn 0 and 0x1A on turn 1. The "0x" itself stays in lower case.
    const bool upper = turn % 2 == 1;
    // Reads the place without a check, so a token passed here must have one.
    if (token.place->kind == NumberKind::Integer) {
        const std::optional<uint64_t> value = integerValue(token.text);
        // Signed numbers and those with a fraction have no integer value and keep their spelling.
        if (!value)
            return token.text;
        const QString digits = QString::number(qulonglong(*value), 16);
        return QStringLiteral("0x") + (upper ? digits.toUpper() : digits);
    }
    const QString exponent = exponentForm(token.text, upper ? QLatin1Char('E') : QLatin1Char('e'));
    return exponent.isEmpty() ? token.text : exponent;
}

// Makes one text for each place that occurs, in order of first appearance. Changing one place at a
// time lets a failure point to the kind of number that caused it.
std::vector<Rewrite> numberRewrites(const Tokens& tokens) {
    std::vector<const NumberPlace*> places;
    for (const Token& token : tokens.list)
        if (token.place && std::find(places.begin(), places.end(), token.place) == places.end())
            places.push_back(token.place);
    std::vector<Rewrite> rewrites;
    for (const NumberPlace* place : places) {
        int turn = 0;
        const QString text = layOut(tokens, originalSpace, [&](const Token& token) {
            // The turn advances only for tokens of this place, so numbers of other places in
            // between do not disturb the change of case.
            return token.place == place ? otherForm(token, turn++) : token.text;
        });
        const char* form = place->kind == NumberKind::Integer ? "hexadecimal " : "exponent at ";
        rewrites.push_back({QString::fromLatin1(form) + QLatin1String(place->name), text});
    }
    return rewrites;
}

} // namespace

// Joins nothing and loses nothing: each character lands either in a token's text, in the space
// before it or in trailingSpace. Each round consumes at least one character, so the loop ends for
// any input.
Tokens tokenize(const QString& s) {
    Tokens tokens;
    const int n = s.size();
    int i = 0;
    for (;;) {
        const int spaceFrom = i;
        while (i < n && s[i].isSpace())
            ++i;
        const QString space = s.mid(spaceFrom, i - spaceFrom);
        if (i == n) {
            tokens.trailingSpace = space;
            break;
        }
        const QChar c = s[i];
        // A null character stands in at the end of the text, so a final "/" matches neither
        // comment form.
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        TokenKind kind = TokenKind::Punctuation;
        int end = i + 1;
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            kind = TokenKind::LineComment;
            end = i;
            // The line break is left out of the comment and becomes part of the next token's
            // space.
            while (end < n && s[end] != QLatin1Char('\n') && s[end] != QLatin1Char('\r'))
                ++end;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            kind = TokenKind::BlockComment;
            const int close = s.indexOf(QLatin1String("*/"), i + 2);
            end = close < 0 ? n : close + 2;
        } else if (c == QLatin1Char('"')) {
            kind = TokenKind::Text;
            // A backslash has no special meaning here, so the text ends at the next quote even in
            // "C:\dir\". The quotes are part of the token, which keeps a quoted "{" from being
            // equal to a brace.
            const int close = s.indexOf(QLatin1Char('"'), i + 1);
            end = close < 0 ? n : close + 1;
        } else if (numberEnd(s, i) > i) {
            kind = TokenKind::Number;
            end = numberEnd(s, i);
        } else if (isWordStart(c)) {
            kind = TokenKind::Word;
            while (end < n && isWordChar(s[end]))
                ++end;
        }
        tokens.list.append(Token{kind, s.mid(i, end - i), space});
        i = end;
    }
    // Must come after the last append, because annotate keeps pointers to the tokens while it
    // works.
    annotate(tokens);
    return tokens;
}

QString join(const Tokens& tokens) { return layOut(tokens, originalSpace); }

std::optional<uint64_t> integerValue(const QString& text) {
    // The digit limits keep the value within 64 bits: 16 hexadecimal digits fill them exactly, and
    // the largest number of 19 decimal digits is still below 2 to the power of 64. A sign is not
    // accepted.
    static const QRegularExpression form(QStringLiteral("^(?:0[xX]([0-9A-Fa-f]{1,16})|([0-9]{1,19}))$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Base 10 is given explicitly, so leading zeros do not switch to octal and "010" is ten.
    const uint64_t value = match.capturedLength(1) > 0 ? match.captured(1).toULongLong(&ok, 16)
                                                       : match.captured(2).toULongLong(&ok, 10);
    return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

// Gives one spelling per value, with a single nonzero digit before the point and no needless
// zeros. "19.2" has the digits 192 and point 2, which gives 1.92 with exponent 1. Text that is no
// decimal number, or has no digit before its exponent, gives an empty string.
QString exponentForm(const QString& decimal, QChar exponentLetter) {
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QRegularExpressionMatch match = form.match(decimal);
    if (!match.hasMatch() || match.capturedLength(2) + match.capturedLength(3) == 0)
        return QString();
    QString digits = match.captured(2) + match.captured(3);
    // The decimal point stands after `point` digits.
    int point = match.capturedLength(2) + (match.capturedLength(4) > 0 ? match.captured(4).toInt() : 0);
    // Each leading zero removed shifts the point by one. For "0.05" the digits 005 with point 1
    // become 5 with point -1, so the exponent is -2.
    while (digits.startsWith(QLatin1Char('0'))) {
        digits.remove(0, 1);
        --point;
    }
    // Zero has no leading digit to scale, so all its spellings, signed ones included, end up the
    // same.
    if (digits.isEmpty())
        return QStringLiteral("0") + exponentLetter + QStringLiteral("0");
    // Trailing zeros do not move the point, so "5", "5.0" and "5.00" give the same result.
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const QString sign = match.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
    const QString mantissa = digits.size() > 1 ? digits.left(1) + QLatin1Char('.') + digits.mid(1) : digits;
    return sign + mantissa + exponentLetter + QString::number(point - 1);
}

QStringList meaningOf(const QString& text) {
    QStringList meaning;
    for (const Token& token : tokenize(text).list) {
        if (token.kind == TokenKind::LineComment || token.kind == TokenKind::BlockComment)
            continue;
        if (token.kind != TokenKind::Number) {
            meaning << token.text;
            continue;
        }
        const std::optional<uint64_t> integer = integerValue(token.text);
        meaning << exponentForm(integer ? QString::number(qulonglong(*integer)) : token.text);
    }
    return meaning;
}

std::vector<Rewrite> rewritesOf(const QString& text) {
    const Tokens tokens = tokenize(text);
    std::vector<Rewrite> rewrites;
    // The groups are taken by value because the elements of an initializer list are const, and
    // their rewrites could not be moved out otherwise.
    for (std::vector<Rewrite> group : {layoutRewrites(tokens), numberRewrites(tokens)})
        for (Rewrite& rewrite : group)
            if (rewrite.text != text) // CRLF in a CRLF file, say: nothing to test
                rewrites.push_back(std::move(rewrite));
    return rewrites;
}

// Builds two token lists side by side: in one the quoted texts become paths and comments are
// added, in the other they become markers. The pairs in paths tell which path belongs in place of
// which marker, so a reading of the plain text can be turned into the one expected for the other.
PathRewrite pathsBesideQuotedComments(const QString& text, uint32_t seed) {
    // Quotes a later reading of the line could take for a text's end. Left
    // out: a comment whose quote only ";" follows ("// x \";"), which reads
    // as the end of the text before it as well.
    static const char* const comments[] = {"// \"note", "// say \"hi\" twice", "// \", off\"", "// \"",
                                           "/* \"y */", "/* \", on\" */"};
    const Tokens tokens = tokenize(text);
    // The C++ standard fixes the sequence of this generator, and taking remainders instead of
    // using a distribution keeps a seed's choices the same across standard libraries.
    std::mt19937 random(seed);
    PathRewrite rewrite;
    Tokens withPaths, plain;
    withPaths.trailingSpace = plain.trailingSpace = tokens.trailingSpace;
    QString keyword; // the name of the statement's "=" item, where it has one
    bool joinLines = false; // the next statement goes on the line of a path before it
    for (int i = 0; i < tokens.list.size(); ++i) {
        Token token = tokens.list[i];
        // The new space goes into both lists, so the two texts keep the same lines apart from the
        // added comments. A line comment stays where it is.
        if (joinLines && token.kind != TokenKind::LineComment)
            token.spaceBefore = QStringLiteral(" ");
        joinLines = false;
        // Version texts keep their value, as they are not free text that a path could replace.
        const bool version = keyword == QLatin1String("LIN_protocol_version") ||
                             keyword == QLatin1String("LIN_language_version") || keyword == QLatin1String("LIN_protocol");
        if (token.kind == TokenKind::Word && i + 1 < tokens.list.size() && tokens.list[i + 1].text == QLatin1String("="))
            keyword = token.text;
        if (token.kind != TokenKind::Text || version) {
            withPaths.list.append(token);
            plain.list.append(token);
        } else {
            const int k = int(rewrite.paths.size());
            const QString path = k % 2 ? QStringLiteral("D:\\data %1\\").arg(k) : QStringLiteral("C:\\dir%1\\").arg(k);
            const QString marker = QStringLiteral("#%1#").arg(k);
            rewrite.paths.emplace_back(marker, path);
            plain.list.append(Token{TokenKind::Text, QLatin1Char('"') + marker + QLatin1Char('"'), token.spaceBefore});
            token.text = QLatin1Char('"') + path + QLatin1Char('"');
            withPaths.list.append(token);
        }
        if (token.text != QLatin1String(";") && token.text != QLatin1String("}"))
            continue;
        keyword.clear();
        // The lists can differ in length, since only one receives comments, so each is indexed
        // from its own end. An added comment is not of kind Text and stops the test early; a
        // version text is the same in both lists and does not count as a path.
        const bool afterPath = withPaths.list.size() >= 2 && withPaths.list[withPaths.list.size() - 2].kind == TokenKind::Text &&
                               withPaths.list[withPaths.list.size() - 2].text != plain.list[plain.list.size() - 2].text;
        // Two out of three statement ends get no comment. Of those right after a path, about half
        // pull the next statement up onto the same line.
        if (random() % 3 != 0) {
            joinLines = afterPath && random() % 2 == 0;
            continue;
        }
        const QString comment = QString::fromUtf8(comments[random() % (sizeof(comments) / sizeof(*comments))]);
        const bool beforeLineComment = i + 1 < tokens.list.size() && tokens.list[i + 1].kind == TokenKind::LineComment;
        if (comment.startsWith(QLatin1String("//")) && beforeLineComment)
            continue; // the comment after it is the statement's own
        // Only the list with the paths receives the comment. If the next token is on the same
        // line, layOut adds the line break that a line comment needs.
        withPaths.list.append(Token{comment.startsWith(QLatin1String("//")) ? TokenKind::LineComment : TokenKind::BlockComment,
                                    comment, QStringLiteral(" ")});
    }
    rewrite.text = join(withPaths);
    rewrite.plain = join(plain);
    return rewrite;
}

} // namespace LdfTest

namespace LdfTest {

namespace {

// The marks that end a word or a number by themselves, so white space beside them can go without
// two tokens running together.
bool isMark(const Token& token) {
    static const QStringList marks = {QStringLiteral("{"), QStringLiteral("}"), QStringLiteral(";"), QStringLiteral(","),
                                      QStringLiteral(":"), QStringLiteral("=")};
    return token.kind == TokenKind::Punctuation && marks.contains(token.text);
}

bool isComment(const Token& token) {
    return token.kind == TokenKind::LineComment || token.kind == TokenKind::BlockComment;
}

// The names a file gives its nodes, signals, frames, encodings and schedule
// tables: the first word of their statements (the words after "Master:" and
// "Slaves:" for nodes), each once.
QStringList declaredNames(const Tokens& tokens) {
    // Names the reader gives a meaning: a table's kind, the diagnostic frames.
    static const QStringList meaningful = {QStringLiteral("ETFCollisionResolving"), QStringLiteral("InitTable"),
                                           QStringLiteral("MasterReqTable"), QStringLiteral("SlaveRespTable"),
                                           QStringLiteral("MasterReq"), QStringLiteral("SlaveResp")};
    QStringList names;
    QStringList blocks;
    QVector<const Token*> statement;
    int innerBraces = 0;
    auto add = [&](const Token* token) {
        // Accepts null, which value(0) gives for an empty statement, and turns away commas and
        // numbers, so callers can pass whatever stands at a position.
        if (token && token->kind == TokenKind::Word && !names.contains(token->text) && !meaningful.contains(token->text))
            names << token->text;
    };
    for (const Token& token : tokens.list) {
        if (isComment(token))
            continue;
        const QString section = blocks.value(0);
        if (token.text == QLatin1String("{") && token.kind == TokenKind::Punctuation) {
            if (innerBraces > 0 || bracesInsideStatement(blocks)) {
                ++innerBraces;
                statement.append(&token);
                continue;
            }
            // Reached only for a brace that opens a block inside a section, so the first word of
            // the statement is the name of a table, an encoding or a frame.
            if (blocks.size() == 1 && (section == QLatin1String("Schedule_tables") ||
                                       section == QLatin1String("Signal_encoding_types") ||
                                       section == QLatin1String("Frames")))
                add(statement.value(0));
            blocks.append(statement.isEmpty() ? QString() : statement.first()->text);
            statement.clear();
        } else if (token.text == QLatin1String("}") && token.kind == TokenKind::Punctuation) {
            if (innerBraces > 0) {
                --innerBraces;
                continue;
            }
            if (!blocks.isEmpty())
                blocks.removeLast();
            statement.clear();
        } else if (token.text == QLatin1String(";") && innerBraces == 0) {
            if (blocks.size() == 1 && section == QLatin1String("Signals"))
                add(statement.value(0));
            // Index 0 is the word Master or Slaves, 1 the colon and 2 the first node name. After
            // Slaves all words are nodes; after Master only index 2 is, as the words behind it are
            // units such as ms.
            if (blocks.size() == 1 && section == QLatin1String("Nodes") && statement.size() > 2) {
                const bool slaves = statement.first()->text == QLatin1String("Slaves");
                for (int k = 2; k < statement.size(); ++k)
                    if (slaves || k == 2)
                        add(statement[k]);
            }
            statement.clear();
        } else {
            statement.append(&token);
        }
    }
    return names;
}

} // namespace

QStringList declaredNames(const QString& text) { return declaredNames(tokenize(text)); }

// Makes one layout per seed and describes it in form, so that a failing case can be recognised.
// The names it replaced are returned in renames, as pairs of old and new, for use in the
// comparison.
RandomLayout randomLayout(const QString& text, uint32_t seed) {
    std::mt19937 random(seed);
    // A chance of 0 never comes true and one of 100 always does.
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    Tokens tokens = tokenize(text);
    RandomLayout layout;

    // A name renamed to a word of the grammar, where no text of the file
    // holds it (its fields are then those of the file with the name replaced).
    static const char* const grammarWords[] = {"delay",         "ms",      "Frames", "Signals", "Nodes",
                                               "AssignNAD",     "SaveConfiguration", "logical_value",
                                               "bcd_value",     "Slaves",  "composite", "configuration"};
    const QStringList names = declaredNames(tokens);
    if (!names.isEmpty() && chance(40)) {
        const QString name = names[int(random() % names.size())];
        const QString word = QString::fromLatin1(grammarWords[random() % (sizeof(grammarWords) / sizeof(*grammarWords))]);
        // Looks for the name anywhere within a quoted text, not only as the whole of it.
        const bool inText = std::any_of(tokens.list.begin(), tokens.list.end(),
                                        [&](const Token& t) { return t.kind == TokenKind::Text && t.text.contains(name); });
        // Renaming to a name the file already declares would make two things one.
        const bool taken = names.contains(word);
        if (!inText && !taken) {
            // All words equal to the name change together, uses as well as the declaration. Depths
            // and places were set by tokenize and stay those of the original names.
            for (Token& token : tokens.list)
                if (token.kind == TokenKind::Word && token.text == name)
                    token.text = word;
            layout.renames.emplace_back(name, word);
            layout.form += QStringLiteral("'%1' renamed '%2'; ").arg(name, word);
        }
    }

    // How much of the file stands on one line: nothing, blocks (inside a
    // section), sections, or the whole file.
    enum class OneLine { None, Blocks, Sections, File };
    // The number drawn selects both the enumerator and the entry of oneLineNames, so the two must
    // keep the same order and length.
    const OneLine oneLine = OneLine(random() % 4);
    // One layout in four keeps its blanks apart from other changes; the others remove between 0
    // and 100 percent of them.
    const int glue = chance(25) ? 0 : int(random() % 101); // percent of the blanks that may go, removed
    const int comments = int(random() % 30);  // percent of the places a comment is put
    const int breaks = int(random() % 40);    // percent of the places a line break or tab is put
    static const char* const lineEnds[] = {"\n", "\r\n", "\r"};
    const QString lineEnd = QString::fromLatin1(lineEnds[random() % 3]);
    static const char* const oneLineNames[] = {"", "blocks on one line", "sections on one line", "the file on one line"};
    layout.form += QStringLiteral("%1% glued, %2% comments, %3% breaks, %4line ends %5")
                       .arg(glue)
                       .arg(comments)
                       .arg(breaks)
                       .arg(oneLine == OneLine::None ? QString() : QString::fromLatin1(oneLineNames[int(oneLine)]) + QStringLiteral(", "),
                            lineEnd == QLatin1String("\n") ? QStringLiteral("LF") : lineEnd == QLatin1String("\r") ? QStringLiteral("CR") : QStringLiteral("CRLF"));

    // Uses the depth from annotate, by which a closing brace counts as inside its block. With
    // Blocks, a frame's signals and its closing brace therefore join the line of its header.
    auto onOneLine = [&](const Token& token) {
        return oneLine == OneLine::File || (oneLine == OneLine::Sections && token.depth >= 1) ||
               (oneLine == OneLine::Blocks && token.depth >= 2);
    };
    QString out;
    for (int i = 0; i < tokens.list.size(); ++i) {
        // Works on a copy, so the changed spelling of a comment does not reach the token list.
        Token token = tokens.list[i];
        // On one line, a line comment becomes a block comment.
        if (token.kind == TokenKind::LineComment && onOneLine(token) && !token.text.contains(QLatin1String("*/")))
            token.text = QStringLiteral("/*") + token.text.mid(2) + QStringLiteral("*/"), token.kind = TokenKind::BlockComment;
        QString space = token.spaceBefore;
        if (i > 0) {
            const Token& previous = tokens.list[i - 1];
            const bool lineComment = out.endsWith(QLatin1String("*/")) ? false : previous.kind == TokenKind::LineComment;
            // Two words, or a word and a number, need the blank between them: "delay 10" would
            // otherwise become the single word "delay10".
            const bool mayGlue = !lineComment && (isMark(previous) || isMark(token) || isComment(previous) || isComment(token));
            if (onOneLine(token))
                space = space.contains(QLatin1Char('\n')) ? QStringLiteral(" ") : space;
            // Removal is tried first, and a break is drawn only where the space was not removed.
            // On a single line the break becomes a tab and a blank.
            if (mayGlue && chance(glue))
                space.clear();
            else if (chance(breaks))
                space = onOneLine(token) ? QStringLiteral("\t ") : QStringLiteral(" \n\t");
            // Comments go only between two tokens that are not comments themselves. Their braces,
            // semicolons and lone quotes must have no effect on a reader, and the line comment
            // brings its own line break.
            if (chance(comments) && !isComment(token) && !isComment(previous)) {
                if (onOneLine(token) || chance(50))
                    space += chance(50) ? QStringLiteral("/*c*/") : QStringLiteral(" /* \"{;} */ ");
                else
                    space += QStringLiteral("// {;}\"\n");
            }
            if (lineComment && !space.contains(QLatin1Char('\n')))
                space.prepend(QLatin1Char('\n'));
        }
        out += space + token.text;
    }
    out += tokens.trailingSpace;
    // CRLF must be replaced before single CRs, otherwise each CRLF would turn into two line
    // breaks. Once all ends are LF, the chosen line end is put in everywhere, also inside block
    // comments.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (lineEnd != QLatin1String("\n"))
        out.replace(QLatin1Char('\n'), lineEnd);
    layout.text = out;
    return layout;
}

} // namespace LdfTest
