// The one scan of an LDF text: what is a comment, what is a quoted text and
// where statements begin and end.

#include "ldf/LdfText.h"

#include <QStringList>

#include <gtest/gtest.h>

using Common::LdfBraces;
using Common::LdfStatement;
using Common::LdfText;

namespace {

QStringList heads(const QVector<LdfStatement>& statements) {
    QStringList list;
    for (const LdfStatement& s : statements)
        list << (s.isBlock() ? s.head + QStringLiteral(" {}") : s.head);
    return list;
}

std::string show(const QStringList& list) { return list.join(QStringLiteral(" | ")).toStdString(); }

// Comments become blanks of the same length, so every position and line of
// the file stays where it was; texts are never touched.
TEST(LdfText, CommentsBecomeBlanksOutsideTexts) {
    struct Case {
        const char* text;
        const char* content;
    };
    const Case cases[] = {
        {"a; // b\nc;", "a;     \nc;"},
        {"a/* b */c", "a       c"},
        {"a/* b\nc */d", "a    \n    d"},
        {"x = \"a // b\"; // c", "x = \"a // b\";     "},
        {"x = \"a /* b\"; /* c */", "x = \"a /* b\";        "},
        {"x = \"{ } ;\";", "x = \"{ } ;\";"},
        {"// see /* below\na; /* c */ b;", "               \na;         b;"},
        {"/* a // b */ c", "             c"},
        {"a /* never closed\nb // c", "a /* never closed\nb     "},
        {"a\r\nb\rc", "a \nb\nc"},
        {"a /* x\r\ny */ b", "a      \n     b"},
        {"x = \"open // not a comment\nb; // c", "x = \"open // not a comment\nb;     "},
        {"x = \"a\" // \"b\"\nc;", "x = \"a\"       \nc;"},
        // A text ending in a backslash leaves the comment marks of the texts
        // after it on its line theirs.
        {"x = \"C:\\\"; y = \"/* a */ b\"; // c", "x = \"C:\\\"; y = \"/* a */ b\";     "},
        {"x = \"C:\\\"; y = \"// b\";", "x = \"C:\\\"; y = \"// b\";"},
        // ... and a comment after them is one whatever it holds.
        {"x = \"C:\\\"; y = \"//R2\"; /* \"x\" */", "x = \"C:\\\"; y = \"//R2\";          "},
        // In a section whose statements hold no text, a quote is part of a word.
        {"Frames { F: 1, M { A, 0\"; // c \"\n} }", "Frames { F: 1, M { A, 0\";       \n} }"},
        // A "{" that opens no level leaves the sections after it where they
        // are, so a text in the next one stays a text.
        {"Frames { F: 1, M { A, 0; } {\n}\nE { x = \"a // b\"; }", "Frames { F: 1, M { A, 0; } {\n}\nE { x = \"a // b\"; }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LdfText(QString::fromUtf8(c.text)).content(), QString::fromUtf8(c.content)) << c.text;
}

TEST(LdfText, StatementsEndAtTheirSemicolonOrBlock) {
    struct Case {
        const char* text;
        LdfBraces braces;
        const char* heads; // " | " between statements, " {}" after a block's head
    };
    const Case cases[] = {
        {"a; b;\nc\n;", LdfBraces::EndStatement, "a | b | c"},
        {"A: 8,\n 0,\tM ,  S;", LdfBraces::InsideStatement, "A: 8, 0, M , S"},
        {"F: 1, M { A, 0; } G: 2, M { }", LdfBraces::EndStatement, "F: 1, M {} | G: 2, M {}"},
        {"A: 16, {1, 2}, M; B: 8, 0, M;", LdfBraces::InsideStatement, "A: 16, {1, 2}, M | B: 8, 0, M"},
        {"Cmd {S; x} delay 5 ms; F delay 5 ms;", LdfBraces::InsideStatement, "Cmd {S; x} delay 5 ms | F delay 5 ms"},
        {"E { x = \"}\"; } F { }", LdfBraces::EndStatement, "E {} | F {}"},
        {"x = \"a  ;  b\";  y", LdfBraces::EndStatement, "x = \"a  ;  b\" | y"},
        {";; a ;", LdfBraces::EndStatement, "a"},
        {"a } b;", LdfBraces::EndStatement, "a | b"},
        {"last", LdfBraces::EndStatement, "last"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(show(heads(LdfText::split(text, c.braces))), c.heads) << c.text;
    }
}

// A statement whose ";" is missing ends before a name that no statement of
// the grammar could continue with; laid out over lines in any way, a whole
// statement is never cut, and texts and comments never count.
TEST(LdfText, AMissingSemicolonEndsBeforeWhatOnlyTheNextStatementBegins) {
    struct Case {
        const char* text;
        LdfBraces braces;
        const char* heads; // " | " between statements, " (cut)" after one ended by the next
    };
    const Case cases[] = {
        {"A: 8, 0, M, S\nB: 4, 0, M, S;", LdfBraces::InsideStatement, "A: 8, 0, M, S (cut) | B: 4, 0, M, S"},
        {"A: 8, 0, M, S B: 4, 0, M, S;", LdfBraces::InsideStatement, "A: 8, 0, M, S (cut) | B: 4, 0, M, S"},
        {"A: 8, 0, M, S\nB\n:\n4;", LdfBraces::InsideStatement, "A: 8, 0, M, S (cut) | B : 4"},
        {"x = 1\ny = 2;", LdfBraces::EndStatement, "x = 1 (cut) | y = 2"},
        {"P2_min = 50 ms\nconfigurable_frames { F; }", LdfBraces::EndStatement,
         "P2_min = 50 ms (cut) | configurable_frames {}"},
        {"F delay 10 ms\nG delay 5 ms;", LdfBraces::InsideStatement, "F delay 10 ms (cut) | G delay 5 ms"},
        {"F delay 10 ms\nAssignNAD { S } delay 5 ms;", LdfBraces::InsideStatement,
         "F delay 10 ms (cut) | AssignNAD { S } delay 5 ms"},
        {"F delay 10 ms\ndelay delay 5 ms;", LdfBraces::InsideStatement, "F delay 10 ms (cut) | delay delay 5 ms"},
        {"A, 0\nB, 8;", LdfBraces::InsideStatement, "A, 0 (cut) | B, 8"},
        {"logical_value, 0, \"off\"\nlogical_value, 1;", LdfBraces::InsideStatement,
         "logical_value, 0, \"off\" (cut) | logical_value, 1"},
        {"bcd_value\nlogical_value, 1;", LdfBraces::InsideStatement, "bcd_value (cut) | logical_value, 1"},
        {"F1\nF2;", LdfBraces::InsideStatement, "F1 (cut) | F2"},
        {"F1 F2; F3 F4 = 0x10;", LdfBraces::InsideStatement, "F1 (cut) | F2 | F3 (cut) | F4 = 0x10"},
        // A name that no statement is made of alone goes on with the name
        // after it on its line: its ":" or "=" was lost.
        {"E A, B;", LdfBraces::InsideStatement, "E A, B"},
        {"response_error B;", LdfBraces::EndStatement, "response_error B"},
        {"bcd_value logical_value, 1;", LdfBraces::InsideStatement, "bcd_value (cut) | logical_value, 1"},
        {"F delay 10ms\nG delay 5 ms;", LdfBraces::InsideStatement, "F delay 10ms (cut) | G delay 5 ms"},
        {"FA every 10 ms;", LdfBraces::InsideStatement, "FA every 10 ms"},
        // Whole statements, one token a line where the grammar allows it.
        {"A: 8, 0,\nM, S;", LdfBraces::InsideStatement, "A: 8, 0, M, S"},
        {"Master: M, 5 ms,\n0.1 ms;", LdfBraces::InsideStatement, "Master: M, 5 ms, 0.1 ms"},
        {"Slaves: S1,\nS2;", LdfBraces::InsideStatement, "Slaves: S1, S2"},
        {"A\n:\n8\n,\n0\n,\nM\n,\nS\n;", LdfBraces::InsideStatement, "A : 8 , 0 , M , S"},
        {"F\n:\n0x10\n,\nM\n{ A, 0; }", LdfBraces::EndStatement, "F : 0x10 , M {}"},
        {"AssignNAD\n{ S }\ndelay\n10\nms;", LdfBraces::InsideStatement, "AssignNAD { S } delay 10 ms"},
        {"delay\ndelay\n10\nms;", LdfBraces::InsideStatement, "delay delay 10 ms"},
        {"configuration\nC\n{ N1, N2; }", LdfBraces::EndStatement, "configuration C {}"},
        {"logical_value\n,\n0\n,\n\"off\"\n;", LdfBraces::InsideStatement, "logical_value , 0 , \"off\""},
        {"physical_value, 0, 200, 1e-1, -4e1,\n\"V\";", LdfBraces::InsideStatement,
         "physical_value, 0, 200, 1e-1, -4e1, \"V\""},
        {"LIN_protocol = ISO17987:2015;", LdfBraces::EndStatement, "LIN_protocol = ISO17987:2015"},
        {"logical_value, 0,\nnot available;", LdfBraces::InsideStatement, "logical_value, 0, not available"},
        {"physical_value, 0, 200, 0.5, 1,\nV;", LdfBraces::InsideStatement, "physical_value, 0, 200, 0.5, 1, V"},
        {"LIN_protocol\n=\nISO17987\n:\n2015\n;", LdfBraces::EndStatement, "LIN_protocol = ISO17987 : 2015"},
        {"x \"a = b\"\ny { }", LdfBraces::EndStatement, "x \"a = b\" y {}"},
        // A header keyword begins a statement only at the top level.
        {"Slaves: S1,\nLIN_speed;", LdfBraces::InsideStatement, "Slaves: S1, LIN_speed"},
    };
    for (const Case& c : cases) {
        QStringList list;
        for (const LdfStatement& s : LdfText::split(QString::fromUtf8(c.text), c.braces))
            list << (s.isBlock() ? s.head + QStringLiteral(" {}") : s.head) +
                        (s.ending == LdfStatement::End::NextStatement ? QStringLiteral(" (cut)") : QString());
        EXPECT_EQ(show(list), c.heads) << c.text;
    }
    // A comment is a blank: what it holds is not the statement's.
    const LdfText commented(QStringLiteral("x // a = b\ny { }"));
    EXPECT_EQ(show(heads(LdfText::split(commented.content(), LdfBraces::EndStatement))), "x y {}");
    EXPECT_EQ(show(heads(LdfText(QStringLiteral("LIN_description_file\nLIN_protocol_version = \"2.1\";\n"
                                                "LIN_speed = 19.2 kbps\nLIN_sig_byte_order_big_endian;"))
                             .topLevel())),
              "LIN_description_file | LIN_protocol_version = \"2.1\" | LIN_speed = 19.2 kbps | "
              "LIN_sig_byte_order_big_endian");
}

TEST(LdfText, BlocksKnowTheirBodyAndWhetherTheyClose) {
    const QString text = QStringLiteral("N { a; b { c; } }\nOpen { x;");
    const QVector<LdfStatement> statements = LdfText::split(text, LdfBraces::EndStatement);
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(text.mid(statements[0].bodyBegin, statements[0].bodyEnd - statements[0].bodyBegin),
              QStringLiteral(" a; b { c; } "));
    EXPECT_TRUE(statements[0].closed);
    EXPECT_EQ(statements[0].end, text.indexOf(QLatin1Char('\n')));
    EXPECT_FALSE(statements[1].closed);
    EXPECT_EQ(statements[1].ending, LdfStatement::End::EndOfText);
    EXPECT_EQ(statements[1].bodyEnd, text.size());
    // What follows the last ';' of a section left open, with no brace, quote
    // or ';' after it, stays in that section: it begins no statement.
    const QString open = QStringLiteral("N { a; }\nOpen { x; tail words");
    EXPECT_EQ(show(heads(LdfText::split(open, LdfBraces::EndStatement))), "N {} | Open {}");
    EXPECT_EQ(show(heads(LdfText(open).topLevel())), "N {} | Open {}");
}

// The top level holds header items and sections; a section's name is found
// where a statement starts, and a missing ";" before a section ends the
// statement before it at the name.
TEST(LdfText, TopLevelSectionsAndHeaderItems) {
    const LdfText text(QStringLiteral("V = \"Nodes {\";\n// Nodes { no }\nS = 1 kbps\nNodes { Slaves: Frames; }\n"
                                      "Frames { Nodes { inner } }"));
    EXPECT_EQ(show(heads(text.topLevel())), "V = \"Nodes {\" | S = 1 kbps | Nodes {} | Frames {}");
    EXPECT_EQ(text.topLevel()[1].ending, LdfStatement::End::NextStatement);
    ASSERT_NE(text.section(QStringLiteral("Nodes")), nullptr);
    EXPECT_EQ(text.body(*text.section(QStringLiteral("Nodes"))), QStringLiteral(" Slaves: Frames; "));
    EXPECT_EQ(text.body(*text.section(QStringLiteral("Frames"))), QStringLiteral(" Nodes { inner } "));
    EXPECT_EQ(text.section(QStringLiteral("Slaves")), nullptr);
    // A name followed by "{" begins a section whatever stands before it.
    const LdfText cut(QStringLiteral("LIN_description_file\nNodes { }\nX Y Frames { }"));
    EXPECT_EQ(show(heads(cut.topLevel())), "LIN_description_file | Nodes {} | X Y | Frames {}");
}

// A statement's "//" comment is one inside it, or one after its ";" on the
// same line before the next statement.
TEST(LdfText, LineCommentBelongsToTheStatementItFollows) {
    const LdfText text(QStringLiteral("A; // a\nB: 1, // b\n 2;\nC;\n// own line\nD; E; // e\nF;"));
    const QVector<LdfStatement> statements = LdfText::split(text.content(), LdfBraces::InsideStatement);
    QStringList comments;
    for (int i = 0; i < statements.size(); ++i) {
        const int next = i + 1 < statements.size() ? statements[i + 1].begin : text.content().size();
        comments << statements[i].head + QLatin1Char('=') + text.lineComment(statements[i], next);
    }
    EXPECT_EQ(show(comments), "A=a | B: 1, 2=b | C= | D= | E=e | F=");
}

TEST(LdfText, FieldsSplitAtCommasOutsideTexts) {
    EXPECT_EQ(LdfText::fields(QStringLiteral("logical_value, 1, \"on, off\"")),
              (QStringList{"logical_value", "1", "\"on, off\""}));
    EXPECT_EQ(LdfText::fields(QStringLiteral("a,,b")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(LdfText::listItems(QStringLiteral(" S1, ,S2 ,")), (QStringList{"S1", "S2"}));
    EXPECT_EQ(LdfText::unquoted(QStringLiteral("\"on, off\"")), QStringLiteral("on, off"));
    EXPECT_EQ(LdfText::unquoted(QStringLiteral("V")), QStringLiteral("V"));
}

} // namespace
