// Every real database of tests/data/dbc, laid out anew in the forms the DBC
// grammar allows, must read as the file itself does: the same model field
// for field, and no warning or error the file itself does not give.
//
// The fixed layouts come with layouts drawn at random, each mixing every
// change; HX_DBC_LAYOUT_SEED and HX_DBC_LAYOUT_DRAWS (per file) choose them.

#include "DbcLayoutRewriter.h"
#include "DbcTestUtil.h"

#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kShownLines = 6;
constexpr uint32_t kSeed = 20240611;
constexpr int kRandomDraws = 3;

int fromEnvironment(const char* name, int fallback) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

struct Reading {
    std::unique_ptr<Common::DbcParser> parser = std::make_unique<Common::DbcParser>();
    bool loaded = false;
    // The error and the warnings without their lines (a layout moves them),
    // white space evened out (a warning may quote its statement).
    QString error;
    QStringList problems;
    QVector<int> problemLines; // of each problem
};

QString comparable(const Common::DbcDiagnostic& diagnostic) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // A quoted range or layout may be written with blanks around its marks.
    static const QRegularExpression aroundMarks(QStringLiteral(" ?([|@()\\[\\],:]) ?"));
    QString text = diagnostic.object + QStringLiteral(": ") + diagnostic.text;
    return text.replace(space, QStringLiteral(" ")).replace(aroundMarks, QStringLiteral("\\1")).trimmed();
}

Reading read(const QString& text, const QString& name) {
    Reading reading;
    HxTest::LogCapture quiet;
    reading.loaded = reading.parser->loadText(text, name);
    reading.error = comparable(reading.parser->error());
    for (const Common::DbcDiagnostic& warning : reading.parser->warnings()) {
        reading.problems << comparable(warning);
        reading.problemLines << warning.line;
    }
    return reading;
}

// Warnings of `rewritten` that `original` does not give as often, each
// with the line of the rewrite it names.
QStringList newProblems(const Reading& original, const Reading& rewritten, const QString& rewrittenText) {
    const QStringList lines = rewrittenText.split(QLatin1Char('\n'));
    QStringList unmatched = original.problems;
    QStringList added;
    for (int k = 0; k < rewritten.problems.size(); ++k) {
        if (unmatched.removeOne(rewritten.problems[k]))
            continue;
        const int line = rewritten.problemLines[k];
        added << rewritten.problems[k];
        if (line > 0 && line <= lines.size())
            added.last() += QStringLiteral("\n      line %1: %2").arg(line).arg(DbcTest::printable(lines[line - 1]));
    }
    return added;
}

// The file decoded as its reference answer says it is written; files
// without one are UTF-8 (plain ASCII included).
QString fileText(const QString& name) {
    QFile golden(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(name)));
    const QString encoding = golden.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(golden.readAll()).object().value(QStringLiteral("encoding")).toString()
                                 : QString();
    QFile file(HxTest::testDataPath(QStringLiteral("dbc/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QTextCodec* codec = QTextCodec::codecForName(DbcTest::codecName(encoding).toLatin1());
    // A byte-order mark wins, as it does when the program opens the file.
    return QTextCodec::codecForUtfText(bytes, codec)->toUnicode(bytes);
}

std::string indented(const QStringList& lines) {
    std::string out;
    for (const QString& line : lines.mid(0, kShownLines))
        out += "\n    " + line.toStdString();
    if (lines.size() > kShownLines)
        out += "\n    (" + std::to_string(lines.size() - kShownLines) + " more)";
    return out;
}

std::vector<std::string> dbcFiles() {
    std::vector<std::string> names;
    for (const QString& name : QDir(HxTest::testDataPath(QStringLiteral("dbc"))).entryList(QDir::Files, QDir::Name))
        if (name.endsWith(QLatin1String(".dbc"), Qt::CaseInsensitive))
            names.push_back(name.toStdString());
    return names;
}

// Every layout of `text` reads as `text` itself; `label` names it.
void expectEveryRewriteReadsAsTheText(const QString& text, const QString& name, const std::string& label) {
    // A rewriter that loses or changes text would blame the reader wrongly.
    ASSERT_EQ(DbcTest::join(DbcTest::tokenize(text)), text) << "tokens do not give the file back";
    const QStringList meaning = DbcTest::meaningOf(text);
    const Reading original = read(text, name);

    const uint32_t seed = uint32_t(fromEnvironment("HX_DBC_LAYOUT_SEED", int(kSeed)));
    std::vector<DbcTest::Rewrite> rewrites = DbcTest::rewritesOf(text, seed);
    for (DbcTest::Rewrite& rewrite : DbcTest::randomRewritesOf(text, seed, fromEnvironment("HX_DBC_LAYOUT_DRAWS", kRandomDraws)))
        rewrites.push_back(std::move(rewrite));
    for (const DbcTest::Rewrite& rewrite : rewrites) {
        const std::string where = label + ", " + rewrite.name.toStdString();
        ASSERT_EQ(DbcTest::meaningOf(rewrite.text), meaning) << where << ": the rewrite changed more than the layout";
        const Reading rewritten = read(rewrite.text, name);
        QStringList differences = DbcTest::modelDifferences(original.parser->database(), rewritten.parser->database());
        if (rewritten.loaded != original.loaded || rewritten.error != original.error)
            differences.prepend(QStringLiteral("load: expected %1 \"%2\", read %3 \"%4\"")
                                    .arg(original.loaded ? QStringLiteral("loaded") : QStringLiteral("refused"), original.error,
                                         rewritten.loaded ? QStringLiteral("loaded") : QStringLiteral("refused"),
                                         rewritten.error));
        const QStringList added = newProblems(original, rewritten, rewrite.text);
        if (differences.isEmpty() && added.isEmpty())
            continue;
        std::string report = where + ":";
        if (!added.isEmpty())
            report += "\n  " + std::to_string(added.size()) + " new warnings:" + indented(added);
        if (!differences.isEmpty())
            report += "\n  " + std::to_string(differences.size()) + " differences:" + indented(differences);
        ADD_FAILURE() << report;
    }
}

class DbcLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(DbcLayout, EveryRewriteReadsAsTheFileItself) {
    const QString name = QString::fromStdString(GetParam());
    const QString text = fileText(name);
    ASSERT_FALSE(text.isEmpty()) << GetParam();
    expectEveryRewriteReadsAsTheText(text, name, GetParam());
}

// Relation statements whose texts hold an escaped quote and ';' before a
// statement and a line comment: read as written, each text is one, and in
// every layout the statement words of a relation over lines are its own.
const QString kRelations = DbcTest::smallNetwork("", "E1", "E2")
    + QStringLiteral("BA_DEF_REL_ BU_SG_REL_ \"RS\" STRING ;\n"
                     "BA_DEF_REL_ BU_BO_REL_ \"RB\" ENUM \"a \\\";BO_ 7 G: 8 E1 // c\",\"b\";\n"
                     "BA_DEF_DEF_REL_ \"RS\" \"d \\\";BO_ 7 G: 8 E1 // c\";\n"
                     "BA_DEF_DEF_REL_ \"RB\" \"b\";\n"
                     "BA_REL_ \"RS\" BU_SG_REL_ E2 SG_ 100 A \"r \\\";BO_ 7 G: 8 E1 // c\";\n"
                     "BA_REL_ \"RB\" BU_BO_REL_ E1 200 \"x \\\"; SG_ Q : 0|1@1+ (1,0) [0|1] \\\"\\\" E2 // c\";\n"
                     "CM_ SG_ 100 B \"s \\\";BO_ 7 G: 8 E1 // c\";\n");

TEST(DbcLayoutOfTexts, RelationStatementsWithEscapedQuotesReadAsWrittenInEveryLayout) {
    const Reading original = read(kRelations, QStringLiteral("relations.dbc"));
    ASSERT_TRUE(original.loaded) << original.error.toStdString();
    EXPECT_TRUE(original.problems.isEmpty()) << indented(original.problems);
    EXPECT_EQ(DbcTest::namesOf(original.parser->database().messages, QLatin1Char(',')).toStdString(), "M,N");
    EXPECT_EQ(DbcTest::signalOf(original.parser->database(), "M", "B").comment.toStdString(),
              "s \";BO_ 7 G: 8 E1 // c");
    expectEveryRewriteReadsAsTheText(kRelations, QStringLiteral("relations.dbc"), "relations");
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DbcLayout, ::testing::ValuesIn(dbcFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return HxTest::testNameOf(info.param); });

} // namespace
