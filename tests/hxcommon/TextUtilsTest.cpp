#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases)
        EXPECT_EQ(Common::stripBlockComments(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
