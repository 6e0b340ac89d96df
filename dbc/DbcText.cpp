/*
 * Converts DBC texts and numbers between their file form and their form in memory, and judges
 * which names a DBC file can hold. The functions share no state but build on one another: quoted
 * wraps what escape returns, both stripQuotes undo that through unescape, and nameRemark grades a
 * name first by isIdentifier, then by the looser isTokenName. isStatementWord searches the scan's
 * own keyword table, so a word added there counts here as well.
 */
#include "dbc/DbcText.h"

#include <QLocale>
#include <cmath>

#include "dbc/DbcStatementWords.h"

namespace DbcText {

// optimize() compiles the pattern here, so that the first match does not have to.
QRegularExpression compiled(const QString& pattern, QRegularExpression::PatternOptions options) {
    QRegularExpression expression(pattern, options);
    expression.optimize();
    return expression;
}

QString unescape(QStringRef text) {
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Both characters of an escape are consumed together, so the second backslash of a pair
        // cannot start another escape. A backslash before any other character, or at the end of
        // the text, stays as it is.
        if (c == QLatin1Char('\\') && i + 1 < text.size()
            && (text.at(i + 1) == QLatin1Char('"') || text.at(i + 1) == QLatin1Char('\\'))) {
            out.append(text.at(++i));
            continue;
        }
        out.append(c);
    }
    return out;
}

QString escape(const QString& text) {
    if (!text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + escape(text) + QLatin1Char('"');
}

QString stripQuotes(const QString& value) {
    // The size test keeps a lone quote, which both begins and ends the value, from being taken for
    // a pair.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return unescape(value.midRef(1, value.size() - 2));
    return value;
}

QString stripQuotes(const QStringRef& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return unescape(value.mid(1, value.size() - 2));
    return value.toString();
}

QString formatNumber(double value) {
    // Whole numbers below 1e20 in plain digits: an exponent in the range of
    // an integer signal would make the reader take it for a float signal.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e20)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool isTokenName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
            return false;
    }
    return true;
}

bool isIdentifier(const QString& name) {
    return isTokenName(name) && !name.at(0).isDigit();
}

bool isStatementWord(const QStringRef& word) {
    return Common::DbcScan::findKeyword(reinterpret_cast<const ushort*>(word.unicode()), 0, word.size()) >= 0;
}

QString nameRemark(const QString& name) {
    if (isIdentifier(name))
        return QString();
    if (isTokenName(name))
        return QStringLiteral("begins with a digit, against the DBC grammar: some tools refuse it; it is kept and "
                              "written as read");
    return QStringLiteral("is not a valid DBC identifier (a letter or '_', then letters, digits and '_'): other tools "
                          "refuse it, and the writer will not write it");
}

QStringRef leftAtCharacter(const QStringRef& text, int units) {
    if (text.size() <= units)
        return text;
    // With units at 3 and a high surrogate as the third unit, two units are returned: the cut
    // would part the surrogate from its other half.
    return text.left(units > 0 && text.at(units - 1).isHighSurrogate() ? units - 1 : units);
}

QVector<QStringRef> splitWords(const QStringRef& text, bool commasSeparate) {
    QVector<QStringRef> words;
    int start = -1;
    // The extra round at text.size() closes a word that runs to the end; the end test comes first,
    // so at() is not called there.
    for (int i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text.at(i).isSpace()
            || (commasSeparate && text.at(i) == QLatin1Char(','));
        if (separator) {
            if (start >= 0)
                words.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return words;
}

} // namespace DbcText
