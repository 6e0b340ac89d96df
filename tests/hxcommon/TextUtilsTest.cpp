#include <gtest/gtest.h>

#include <QRegularExpression>
#include <random>

#include "hxcommon/TextUtils.h"

TEST(StripBlockComments, Table) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a/* x */b", "ab"},
        {"a/* x * / y */b", "ab"},
        {"a/* /* */b */", "ab */"},           // no nesting
        {"\"t/*c*/x\"", "\"tx\""},             // also inside quotes
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"a // line */ b", "a // line */ b"},  // line comments stay
        {"a /* open", "a /* open"},            // unterminated stays
        {"/* a */ /* b \r\n", " /* b \n"},
        {"/**/x/***/y/*/z*/", "xy"},
        // Comments go before line ends are joined: "\r" + comment + "\n" is one line end.
        {"a\r/*c*/\nb", "a\nb"},
        {"a\r/*c*//*d*/\nb", "a\nb"},
        {"a\r/*c*/\r\nb", "a\n\nb"},
        {"a\r/*c*/x\nb", "a\nx\nb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Common::stripBlockComments(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// The routine is a fast single pass; the definition it must match is the
// pattern replace followed by the two line-end replaces. Short texts over the
// characters that matter reach every interplay of comments and line ends.
TEST(StripBlockComments, MatchesThePatternDefinitionOnRandomTexts) {
    const QRegularExpression comment(QStringLiteral("/\\*[^*]*\\*+(?:[^/*][^*]*\\*+)*/"));
    auto reference = [&](QString text) {
        text.remove(comment);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return text;
    };
    const char alphabet[] = {'/', '*', '\r', '\n', 'a', '"'};
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 16);
        for (int i = 0; i < length; ++i)
            text.append(QLatin1Char(alphabet[random() % sizeof alphabet]));
        ASSERT_EQ(Common::stripBlockComments(text), reference(text)) << text.toUtf8().toPercentEncoding().constData();
    }
}
