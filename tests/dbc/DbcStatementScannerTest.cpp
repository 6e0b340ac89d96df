// The one scan that places every statement and quoted text of a DBC file.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <thread>

#include "dbc/DbcParser.h"
#include "dbc/DbcStatementScanner.h"
#include "dbc/DbcText.h"
#include "tests/support/HxTestSupport.h"

using Common::DbcStatementScanner;

namespace {

// A statement's words with each text written back in its quotes, escaped.
QString wordsWithTexts(const DbcStatementScanner& scan, const DbcStatementScanner::Statement& statement) {
    QString text = scan.words(statement).toString();
    for (int index = statement.firstText + statement.textCount - 1; index >= statement.firstText; --index) {
        const QString standIn = DbcStatementScanner::standIn(index);
        const int at = text.lastIndexOf(standIn);
        text.replace(at, standIn.size(), DbcText::quoted(scan.texts()[size_t(index)].value));
    }
    return text;
}

// Each statement as its words with their texts, followed by " [reading]"
// when not as written and " [no ;]" when it has none of its own.
std::vector<std::string> scanned(const QString& content) {
    std::vector<std::string> found;
    const DbcStatementScanner scan(content);
    for (const DbcStatementScanner::Statement& statement : scan.statements()) {
        QString text = wordsWithTexts(scan, statement).trimmed();
        switch (statement.reading) {
        case DbcStatementScanner::Reading::AsWritten:
            break;
        case DbcStatementScanner::Reading::FinalBackslash:
            text += QStringLiteral(" [final backslash]");
            break;
        case DbcStatementScanner::Reading::CommentUpToQuoteAndSemicolon:
            text += QStringLiteral(" [up to '\";']");
            break;
        case DbcStatementScanner::Reading::Unreadable:
            text += QStringLiteral(" [unreadable]");
            break;
        }
        if (!statement.terminated)
            text += QStringLiteral(" [no ;]");
        found.push_back(text.toStdString());
    }
    return found;
}

// The malformed file that once took seconds: a comment whose text is never
// closed, then `lines` comments without a text.
QString unclosedCommentThen(int lines) {
    QString text = QStringLiteral("BU_: ECU1\nBO_ 100 First: 8 ECU1\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU1\n"
                                  "CM_ SG_ 100 A \"never closed\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("CM_ SG_ 100 A x%1\n").arg(i);
    return text;
}

// The scans of a text and of the same kind of text twice as long.
struct ScanPair {
    DbcStatementScanner small;
    DbcStatementScanner large;
};

// Scans both texts and expects twice the text to cost twice the steps, where
// reading on to the file's end from every line would cost four times as
// much; the scans are handed back for the test's own checks.
ScanPair linearCostScans(const QString& small, const QString& large) {
    ScanPair scans{DbcStatementScanner(small), DbcStatementScanner(large)};
    const double sizeRatio = double(large.size()) / small.size();
    const double stepRatio = double(scans.large.steps()) / scans.small.steps();
    EXPECT_NEAR(stepRatio, sizeRatio, 0.05 * sizeRatio) << scans.small.steps() << " then " << scans.large.steps();
    return scans;
}

} // namespace

TEST(DbcStatementScanner, PlacesStatementsAndTextsByOneSetOfRules) {
    struct Row {
        const char* form;
        QString content;
        std::vector<std::string> statements;
    };
    const std::vector<Row> rows{
        {"statements sharing a line", QStringLiteral("BA_DEF_ \"S\" STRING;  VAL_ 1 A 0 \"z\" ; CM_ \"c\";\n"),
         {"BA_DEF_ \"S\" STRING;", "VAL_ 1 A 0 \"z\" ;", "CM_ \"c\";"}},
        {"statement words and ';' inside texts",
         QStringLiteral("BA_ \"N\" BO_ 1 \"x; CM_ BO_ 1 \\\"y\\\"\";\nVAL_ 1 A 0 \"BO_ 2 G: 8 E\" ;\n"),
         {"BA_ \"N\" BO_ 1 \"x; CM_ BO_ 1 \\\"y\\\"\";", "VAL_ 1 A 0 \"BO_ 2 G: 8 E\" ;"}},
        {"the NS_ list, a message and its signal lines",
         QStringLiteral("NS_ :\n\tCM_\n\tBA_DEF_\nBS_:\nBU_: A B\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" B\n"),
         {"NS_ : CM_ BA_DEF_ [no ;]", "BS_: [no ;]", "BU_: A B [no ;]", "BO_ 1 M: 8 A [no ;]",
          "SG_ S : 0|8@1+ (1,0) [0|0] \"\" B [no ;]"}},
        {"a missing ';' ends where the next line opens a statement",
         QStringLiteral("VAL_ 1 A 0 \"z\"\n 1 \"o\"\nVAL_ 1 B 1 \"o\" ;\n"),
         {"VAL_ 1 A 0 \"z\" 1 \"o\" [no ;]", "VAL_ 1 B 1 \"o\" ;"}},
        {"a text runs on over a line, into a statement only where what follows its quote fits",
         QStringLiteral("BA_ \"N\" BO_ 1 \"two\nlines\"; VAL_ 1 A 0 \"open\nVAL_ 1 B 1 \"o\" ;\n"
                        "BA_ \"N\" BO_ 1 \"open\nBA_ \"M\" BO_ 2 3;\n"),
         {"BA_ \"N\" BO_ 1 \"two\nlines\";", "VAL_ 1 A 0 [unreadable] [no ;]", "VAL_ 1 B 1 \"o\" ;",
          "BA_ \"N\" BO_ 1 [unreadable] [no ;]", "BA_ \"M\" BO_ 2 3;"}},
        {"texts over lines that open statements, each followed by what its statement puts there",
         QStringLiteral("BA_ \"N\" BO_ 1 \"a\nBO_ 2 G: 8 E\nend\";\n"
                        "VAL_ 1 A 0 \"x\nVAL_ 9 B 1\n\" -1 \"y\nCM_ \\\"c\\\";\" ;\n"
                        " SG_ S : 0|8@1+ (1,0) [0|0] \"u\nBO_ 3 H: 8 E\" E,F\n"
                        "BA_DEF_ BO_ \"E\" ENUM \"a\nBA_ \", \"b\";\n"
                        "VERSION \"v\nBU_: G\"\n"
                        "BU_: E F\n"),
         {"BA_ \"N\" BO_ 1 \"a\nBO_ 2 G: 8 E\nend\";", "VAL_ 1 A 0 \"x\nVAL_ 9 B 1\n\" -1 \"y\nCM_ \\\"c\\\";\" ;",
          "SG_ S : 0|8@1+ (1,0) [0|0] \"u\nBO_ 3 H: 8 E\" E,F [no ;]", "BA_DEF_ BO_ \"E\" ENUM \"a\nBA_ \", \"b\";",
          "VERSION \"v\nBU_: G\" [no ;]", "BU_: E F [no ;]"}},
        {"a Windows path's final backslash, only where the escape leaves the statement unreadable",
         QStringLiteral("BA_ \"N\" BO_ 1 \"C:\\temp\\\"; BA_ \"M\" BO_ 2 3;\nBA_ \"N\" BO_ 1 \"C:\\\\\"; "
                        "BA_ \"N\" BO_ 1 \"a\\\"b\";\n"),
         {"BA_ \"N\" BO_ 1 \"C:\\\\temp\\\\\"; [final backslash]", "BA_ \"M\" BO_ 2 3;", "BA_ \"N\" BO_ 1 \"C:\\\\\";",
          "BA_ \"N\" BO_ 1 \"a\\\"b\";"}},
        {"block comments outside texts are blanks, inside texts text; an unclosed one is no comment",
         QStringLiteral("/* BO_ 1 X: 8 E */ BA_ \"N\" BO_ 1 \"a /* b\"; /*\nVAL_ 1 A 0 \"x\";\n*/ VAL_ 1 B 0 \"*/\" ;\n"
                        "VAL_ 1 C 0 \"z\" /* c\n */ BO_ 2 M: 8 E\nBU_: E /* open\nBS_:\n"),
         {"BA_ \"N\" BO_ 1 \"a /* b\";", "VAL_ 1 B 0 \"*/\" ;", "VAL_ 1 C 0 \"z\" [no ;]",
          "BO_ 2 M: 8 E [no ;]", "BU_: E /* open [no ;]", "BS_: [no ;]"}},
        {"a comment's text runs over lines that open statements",
         QStringLiteral("CM_ BO_ 1 \"say \\\";\nBO_ 2 G: 8 E\nend\";\nCM_ SG_ 1 A \"C:\\\"; CM_ BU_ E \"n\";\n"),
         {"CM_ BO_ 1 \"say \\\";\nBO_ 2 G: 8 E\nend\";", "CM_ SG_ 1 A \"C:\\\\\"; [final backslash]",
          "CM_ BU_ E \"n\";"}},
        {"a comment with bare quotes in its text ends at the next '\";'",
         QStringLiteral("CM_ BO_ 1 \"a \"b\"\nc\";\nBA_ \"M\" BO_ 2 3;\n"),
         {"CM_ BO_ 1 \"a \\\"b\\\"\nc\"; [up to '\";']", "BA_ \"M\" BO_ 2 3;"}},
        {"a statement word that begins its line ends the statement before it, even a malformed one",
         QStringLiteral("CM_ \\\"p\\\";\nCM_ \\\"p\\\";\nCM_ \\\"p\\\";\n"),
         {"CM_ \\\"p\\\";", "CM_ \\\"p\\\";", "CM_ \\\"p\\\";"}},
        {"mid-line, only a statement that reads whole ends a reading there",
         QStringLiteral("BA_ \"N\" BO_ 1 \"v \\\"; VAL_ 1 A 0 \\\"g\\\" ; w C:\\t\\\";\n"),
         {"BA_ \"N\" BO_ 1 \"v \\\"; VAL_ 1 A 0 \\\"g\\\" ; w C:\\\\t\\\\\"; [final backslash]"}},
        {"a unit with no receivers after it is no clean reading, even before a whole statement",
         QStringLiteral(" SG_ A : 0|8@1+ (1,0) [0|10] \"a \\\" BO_TX_BU_ 1 : E1; C:\\t\\\" X\n"),
         {"SG_ A : 0|8@1+ (1,0) [0|10] \"a \\\" BO_TX_BU_ 1 : E1; C:\\\\t\\\\\" X [final backslash] [no ;]"}},
        {"a comment that no reading closes ends with its line",
         QStringLiteral("CM_ BO_ 1 \"open\nCM_ SG_ 1 A x;\nBA_ \"M\" BO_ 2 3;\n"),
         {"CM_ BO_ 1 [unreadable] [no ;]", "CM_ SG_ 1 A x;", "BA_ \"M\" BO_ 2 3;"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        EXPECT_EQ(scanned(row.content), row.statements);
    }
}

// Each line of the malformed file is looked at a bounded number of times
// (its characters walked and the slots of the kept answers looked at).
TEST(DbcStatementScanner, AnUnclosedCommentBeforeManyLinesCostsLinearTime) {
    const QString small = unclosedCommentThen(20000);
    const QString large = unclosedCommentThen(40000);
    const ScanPair scans = linearCostScans(small, large);
    ASSERT_EQ(scans.small.statements().size(), 20000u + 4u);
    ASSERT_EQ(scans.large.statements().size(), 40000u + 4u);
    EXPECT_LT(scans.small.steps(), 9 * qint64(small.size()));

    // The load reads the message and names each comment it cannot read.
    HxTest::LogCapture quiet;
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(large, QStringLiteral("unclosed.dbc")));
    ASSERT_EQ(parser.database().messages.size(), 1u);
    EXPECT_TRUE(parser.database().messages[0].signalList[0].comment.isEmpty());
    ASSERT_GE(parser.warnings().size(), 2);
    EXPECT_EQ(parser.warnings()[0].line, 4);
    EXPECT_TRUE(parser.warnings()[0].text.startsWith(QLatin1String("Comment statement not understood")));
    EXPECT_EQ(parser.warnings()[1].line, 5);
}

// Lines that each leave a text open before a line that opens a statement,
// then one line of many value descriptions that ends in a text never closed:
// a reading of each text may run to that line, and must not read it again.
TEST(DbcStatementScanner, TextsOverLinesThatNoReadingMakesWholeCostLinearTime) {
    const auto openTextsThenDescriptions = [](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("VAL_ 1 A 0 \\\"x%1\n").arg(i);
        text += QLatin1Char('"');
        for (int i = 0; i < count; ++i)
            text += QStringLiteral(" %1 \"d%1\"").arg(i);
        return text + QStringLiteral(" \"never closed\n");
    };
    const QString small = openTextsThenDescriptions(2000);
    const QString large = openTextsThenDescriptions(4000);
    const ScanPair scans = linearCostScans(small, large);
    ASSERT_FALSE(scans.large.statements().empty());
    // Each is malformed: its escaped quote is part of a word, and opens no text.
    for (const DbcStatementScanner::Statement& statement : scans.large.statements())
        ASSERT_TRUE(statement.reading == DbcStatementScanner::Reading::Unreadable || statement.quoteInWord >= 0);
}

// Every "/*" searches for its "*/"; one that no "*/" closes must not make
// each later one search to the file's end again.
TEST(DbcStatementScanner, UnclosedBlockCommentsCostLinearTime) {
    const auto unclosedComments = [](int lines) {
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("BA_ \"N\" BO_ 1 %1; /* not closed\n").arg(i);
        return text;
    };
    const QString small = unclosedComments(20000);
    const QString large = unclosedComments(40000);
    const ScanPair scans = linearCostScans(small, large);
    ASSERT_EQ(scans.large.statements().size(), 40000u);
    EXPECT_TRUE(scans.large.blockComments().empty());
}

// Many statements on one line, each ending in a path's backslash: each
// statement's first reading runs on to the line's end, so each would read the
// rest of the line again, were it not for meeting the reading before it.
TEST(DbcStatementScanner, ManyPathsOnOneLineCostLinearTime) {
    const auto pathsOnOneLine = [](int statements) {
        QString text;
        for (int i = 0; i < statements; ++i)
            text += QStringLiteral("BA_ \"Note\" BO_ 1 \"C:\\x%1\\\"; ").arg(i);
        return text + QLatin1Char('\n');
    };
    const QString small = pathsOnOneLine(2000);
    const QString large = pathsOnOneLine(4000);
    const ScanPair scans = linearCostScans(small, large);
    ASSERT_EQ(scans.large.statements().size(), 4000u);
    for (const DbcStatementScanner::Statement& statement : scans.large.statements())
        ASSERT_EQ(statement.reading, DbcStatementScanner::Reading::FinalBackslash);
    EXPECT_EQ(wordsWithTexts(scans.large, scans.large.statements().back()).toStdString(),
              "BA_ \"Note\" BO_ 1 \"C:\\\\x3999\\\\\";");
}

// The same kinds of line with a statement on the next one: the weighing
// asks their texts out of order, each where its line ends, which must be
// walked once, not once for each text.
TEST(DbcStatementScanner, ALineOfTextsEndingInPathsBeforeALaterStatementCostsLinearTime) {
    struct Row {
        const char* form;
        QString opening, repeated, closing;
    };
    const Row rows[] = {
        {"node comments", QString(), QStringLiteral("CM_ BU_ E1 \"C:\\a\\\"; "), QString()},
        {"attribute values", QString(), QStringLiteral("BA_ \"Note\" BO_ 1 \"C:\\t\\\"; "), QString()},
        {"one comment whose every '\\\";' a signal follows", QStringLiteral("CM_ BO_ 1 \"x"),
         QStringLiteral("\\\"; SG_ A : 0|8@1+ (1,0) [0|0] \"\" E2 "), QStringLiteral("\"")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        const auto lineThenComment = [&row](int texts) {
            return row.opening + row.repeated.repeated(texts) + row.closing + QStringLiteral("\nCM_ \"c\";\n");
        };
        const ScanPair scans = linearCostScans(lineThenComment(2000), lineThenComment(4000));
        ASSERT_FALSE(scans.large.statements().empty());
        EXPECT_EQ(wordsWithTexts(scans.large, scans.large.statements().back()).toStdString(), "CM_ \"c\";");
    }
}

// An open text whose every '\"' a line comment follows: each lands on the
// same ';' on the next line, after which blanks and a word stand, no
// statement. The look past each must not walk those blanks again.
TEST(DbcStatementScanner, EscapedQuotesLandingOnOneSemicolonBeforeManyBlanksCostLinearTime) {
    const auto openComment = [](int quotes) {
        return QStringLiteral("CM_ \"t\n") + QStringLiteral("\\\"//").repeated(quotes) + QStringLiteral("\n;")
            + QString(quotes, QLatin1Char(' ')) + QStringLiteral("x\n");
    };
    const ScanPair scans = linearCostScans(openComment(2000), openComment(4000));
    // Its last '\"' ends it, with a final backslash; the word is a stray.
    ASSERT_EQ(scans.large.statements().size(), 1u);
    EXPECT_EQ(scans.large.statements()[0].reading, DbcStatementScanner::Reading::FinalBackslash);
    EXPECT_EQ(scans.large.texts()[0].close, openComment(4000).indexOf(QStringLiteral("\n;")) - 3);
    EXPECT_EQ(scans.large.strays().size(), 1u);
}

// A look past a text ending in a path that would nest too deep puts the
// statements it would read off, reads them first and runs again: a look
// along a line of many such statements puts them all off in one run, not
// one a run.
TEST(DbcStatementScanner, ManyStatementsPutOffByALookCostLinearTime) {
    // Comments each ending in a path before the next one on its line; the
    // last before a line of signal words each followed by '\";', each read
    // by the look past that last text.
    const auto pathComments = [](int comments) {
        return QStringLiteral("x ") + QStringLiteral("CM_ \"t\n\\\";").repeated(comments)
            + QStringLiteral("SG_ \\\";").repeated(comments);
    };
    const ScanPair paths = linearCostScans(pathComments(2000), pathComments(4000));
    ASSERT_EQ(paths.large.statements().size(), 4000u);
    for (const DbcStatementScanner::Statement& statement : paths.large.statements())
        ASSERT_EQ(statement.reading, DbcStatementScanner::Reading::FinalBackslash);
    EXPECT_EQ(paths.large.strays().size(), 1u);
}

// A weighing that would nest too deep puts the ends of its readings off,
// weighs them first and runs again: a text of many readings puts them all
// off in one run, not one a run; one put off further on stops the run, so a
// reading whose end leads far on is not scanned again for each.
TEST(DbcStatementScanner, ManyReadingsPutOffByAWeighingCostLinearTime) {
    // Comments left open on their lines, the last before lines of '\";',
    // each a reading of its text.
    const auto openComments = [](int lines) {
        return QStringLiteral("CM_ ") + QStringLiteral("CM_ \"t\n").repeated(lines)
            + QStringLiteral("\n\\\";").repeated(lines);
    };
    const ScanPair comments = linearCostScans(openComments(2000), openComments(4000));
    ASSERT_EQ(comments.large.statements().size(), 4000u);
    EXPECT_EQ(comments.large.statements()[1].reading, DbcStatementScanner::Reading::Unreadable);
    EXPECT_EQ(comments.large.statements().back().reading, DbcStatementScanner::Reading::FinalBackslash);

    // An attribute value of many readings, each leading over many words to
    // a comment ending in a path.
    const auto farPutOffs = [](int readings) {
        return QStringLiteral("CM_ \"t\nCM_ \"t\nBA_ BU_ 0 ") + QStringLiteral("\\\";x").repeated(readings)
            + QStringLiteral(" x").repeated(readings) + QStringLiteral("CM_ \"C:\\t\\\"; CM_ \"t\n");
    };
    linearCostScans(farPutOffs(2000), farPutOffs(4000));
}

// Comments left open on their lines, then a list of texts ending in a path:
// the weighings ask each text where the next backslash stands, out of order.
// The search is walked once, not again for each.
TEST(DbcStatementScanner, TextsAskedWhereTheNextBackslashStandsCostLinearTime) {
    const auto pathsAfterOpenComments = [](int texts) {
        return QStringLiteral("CM_ ") + QStringLiteral("CM_ \"t\n").repeated(texts) + QStringLiteral("VAL_ 100 A")
            + QStringLiteral(" 0 \"C:\\t\\\"").repeated(texts) + QStringLiteral(" ;\n");
    };
    const ScanPair scans = linearCostScans(pathsAfterOpenComments(2000), pathsAfterOpenComments(4000));
    ASSERT_FALSE(scans.large.statements().empty());
    const DbcStatementScanner::Statement& list = scans.large.statements().back();
    EXPECT_EQ(list.kind, DbcStatementScanner::Kind::ValueDescriptions);
    EXPECT_EQ(list.textCount, 4000);
    EXPECT_EQ(list.reading, DbcStatementScanner::Reading::FinalBackslash);
}

namespace {

// A database of `messages` messages, with texts of every kind.
QString databaseOf(int messages) {
    QString text = QStringLiteral("VERSION \"1\"\nBU_: E1 E2\n");
    for (int i = 1; i <= messages; ++i)
        text += QStringLiteral("BO_ %1 M%1: 8 E1\n SG_ A : 0|8@1+ (1,0) [0|255] \"km/h\" E2\n"
                               "CM_ BO_ %1 \"message %1\";\nVAL_ %1 A 0 \"off\" 1 \"on\";\n")
                    .arg(i);
    return text;
}

} // namespace

// A file of a few MB fills scan buffers of a few MB: handed back to the
// allocator after each load, they went back to the system and the next load
// of the file took every page again. A thread's next scan takes the buffers
// its last one left, whatever the allocator did meanwhile.
TEST(DbcStatementScanner, ALaterScanOfAThreadTakesTheBuffersOfTheLastOne) {
    const QString text = databaseOf(2000);
    const QChar* words = nullptr;
    const DbcStatementScanner::Statement* statements = nullptr;
    const DbcStatementScanner::Text* texts = nullptr;
    {
        const DbcStatementScanner scan(text);
        words = scan.words(scan.statements().front()).unicode();
        statements = scan.statements().data();
        texts = scan.texts().data();
    }
    // Blocks of about the buffers' sizes, which the allocator would give
    // from where freed buffers were.
    std::vector<std::vector<char>> meanwhile;
    for (const size_t bytes : {size_t(text.size()) * 2, size_t(text.size()), size_t(text.size()) / 2})
        for (int i = 0; i < 4; ++i)
            meanwhile.emplace_back(bytes, 'x');
    const DbcStatementScanner again(text);
    EXPECT_EQ(again.words(again.statements().front()).unicode(), words);
    EXPECT_EQ(again.statements().data(), statements);
    EXPECT_EQ(again.texts().data(), texts);
    // A scan made while another one of the thread is alive has its own.
    const DbcStatementScanner meanwhileScan(text);
    EXPECT_NE(meanwhileScan.statements().data(), again.statements().data());
    EXPECT_EQ(meanwhileScan.statements().size(), again.statements().size());
}

// Taken buffers start empty: a scan reads alike whatever its thread scanned
// before, larger or smaller, or whether it scanned at all.
TEST(DbcStatementScanner, AScanReadsAlikeWhateverItsThreadScannedBefore) {
    const QString small = databaseOf(3) + QStringLiteral("BA_ \"Note\" BO_ 1 \"C:\\temp\\\";\n");
    std::vector<std::string> fresh;
    std::thread([&] { fresh = scanned(small); }).join();
    ASSERT_EQ(fresh.size(), 2u + 4u * 3u + 1u);
    EXPECT_EQ(fresh.back(), "BA_ \"Note\" BO_ 1 \"C:\\\\temp\\\\\"; [final backslash]");
    for (const QString& before : {databaseOf(500), QStringLiteral("BU_: E1\n"), small}) {
        scanned(before);
        EXPECT_EQ(scanned(small), fresh) << before.size();
    }
}
