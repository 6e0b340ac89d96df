#pragma once
// Text helpers shared by the DBC parser, writer and merger.

#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <QStringRef>
#include <QVector>

namespace DbcText {

// Match options for every pattern run over file content: the content is
// valid UTF-16 (a load replaces half a surrogate pair before the scan), and
// re-checking the whole subject on each call would make a scan over N
// statements cost N times the file.
constexpr QRegularExpression::MatchOptions kMatchOptions = QRegularExpression::DontCheckSubjectStringMatchOption;

// A pattern run over a statement's words, with kMatchOptions.
inline QRegularExpressionMatch matchStatement(const QRegularExpression& pattern, const QStringRef& words) {
    return pattern.match(words, 0, QRegularExpression::NormalMatch, kMatchOptions);
}

QRegularExpression compiled(const QString& pattern,
                            QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

// Quoted DBC texts may carry \" and \\; everything else stays as written.
QString unescape(QStringRef text);
QString escape(const QString& text);
QString quoted(const QString& text);
// A value that begins and ends with a double quote loses them (and its
// escapes); any other value is returned unchanged.
QString stripQuotes(const QString& value);
QString stripQuotes(const QStringRef& value);

// A text that reads back as exactly the same double: whole numbers in plain
// digits ("1234567"), others in the shortest form ("0.1", "1e-05"), so
// written files lose no precision.
QString formatNumber(double value);

// True for a DBC identifier, the C identifier of the file grammar: an ASCII
// letter or "_", then letters, digits and "_".
bool isIdentifier(const QString& name);
// True for a name that a DBC token can hold: ASCII letters, digits and "_",
// in any order. Real files begin names with digits ("2017_1", "0_COUNTER"),
// and readers read such a name back unchanged; a blank, a quote or a "%"
// would break the statement that holds the name.
bool isTokenName(const QString& name);
// True for a word that opens a statement ("FILTER", "CAT_", "SG_", ...): the
// reader ends a node list or a signal's receivers at such a word, so it
// cannot name a node.
bool isStatementWord(const QStringRef& word);
// What a warning says about a name read from a file, after the name: empty
// for an identifier, otherwise whether the writer keeps it.
QString nameRemark(const QString& name);

// At most `units` UTF-16 units of `text`, a character outside the basic
// plane kept whole or left out: how a warning quotes a long line.
QStringRef leftAtCharacter(const QStringRef& text, int units);

// Pieces of `text` between runs of white space (and commas when asked);
// empty pieces are dropped.
QVector<QStringRef> splitWords(const QStringRef& text, bool commasSeparate = false);

} // namespace DbcText
