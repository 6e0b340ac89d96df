// Every real description of tests/data/ldf, laid out anew in the forms the
// LDF grammar allows, must read as the file itself does: the same model field
// for field, and no warning or error the file itself does not give.
//
// Left out on purpose, as forms the grammar does not clearly allow:
// - "0X" as the hexadecimal prefix (the grammar writes "0x"; the case of the
//   hexadecimal digits is free and does vary here);
// - a decimal integer with leading zeros ("010"): whether that is 10 or
//   octal 8 is a rule of the number reader, not a matter of layout;
// - an exponent where the grammar takes an integer (sizes, identifiers,
//   offsets, raw values, NADs), and a fraction or exponent in an unquoted
//   LIN_protocol value, which is a version, not a number.

#include "LdfLayoutRewriter.h"
#include "LdfModelFields.h"

#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWarning = 2;
constexpr int kShownDifferences = 6;

struct Reading {
    LdfTest::ModelFields fields;
    // Warning and error lines: as logged, and with numbers and white space
    // evened out (a rewrite changes how numbers and statements are written,
    // and a message may quote them).
    QStringList problems;
    QStringList comparableProblems;
};

QString comparable(const QString& message) {
    static const QRegularExpression number(QStringLiteral("[-+]?(?:0[xX][0-9A-Fa-f]+|[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(message).replace(number, QStringLiteral("#")).replace(space, QStringLiteral(" ")).trimmed();
}

// Reads the file the way the program does: the factory picks the dialect
// reader from the file's protocol version.
Reading read(const QString& path) {
    Reading reading;
    HxTest::LogCapture capture;
    std::unique_ptr<Common::LdfParser> parser(createLdfParser(path, QString()));
    const bool loaded = parser && parser->loadFile(path, QString());
    reading.fields.emplace_back(QStringLiteral("file"), loaded ? QStringLiteral("loaded") : QStringLiteral("refused"));
    if (parser)
        for (auto& field : LdfTest::modelFields(*parser))
            reading.fields.push_back(std::move(field));
    for (const auto& line : capture.lines()) {
        if (line.first < kWarning)
            continue;
        const QString message = QString::fromStdString(line.second);
        reading.problems << (line.first == kWarning ? QStringLiteral("warning: ") : QStringLiteral("error: ")) + message;
        reading.comparableProblems << comparable(reading.problems.last());
    }
    return reading;
}

// Lines of `rewritten` that `original` does not give as often.
QStringList newProblems(const Reading& original, const Reading& rewritten) {
    QStringList unmatched = original.comparableProblems;
    QStringList added;
    for (int i = 0; i < rewritten.problems.size(); ++i)
        if (!unmatched.removeOne(rewritten.comparableProblems[i]))
            added << rewritten.problems[i];
    return added;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

std::string indented(const QStringList& lines) {
    std::string out;
    for (const QString& line : lines)
        out += "\n    " + line.toStdString();
    return out;
}

std::vector<std::string> ldfFiles() {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(HxTest::testDataPath(QStringLiteral("ldf"))).entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

class LdfLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(LdfLayout, EveryRewriteReadsAsTheFileItself) {
    const QString name = QString::fromStdString(GetParam());
    QFile source(HxTest::testDataPath(QStringLiteral("ldf/") + name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << GetParam();
    const QByteArray bytes = source.readAll();
    const QString text = Common::LdfParser::decodeFileBytes(bytes, QString());
    // A rewriter that loses or changes text would blame the reader wrongly.
    ASSERT_EQ(LdfTest::join(LdfTest::tokenize(text)), text) << "tokens do not give the file back";
    const QStringList meaning = LdfTest::meaningOf(text);

    // Every reading goes through one path, so messages that name the file agree.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(name);
    ASSERT_TRUE(writeFile(path, bytes));
    const Reading original = read(path);

    for (const LdfTest::Rewrite& rewrite : LdfTest::rewritesOf(text)) {
        const std::string where = GetParam() + ", " + rewrite.name.toStdString();
        ASSERT_EQ(LdfTest::meaningOf(rewrite.text), meaning) << where << ": the rewrite changed more than the layout";
        ASSERT_TRUE(writeFile(path, rewrite.text.toUtf8())) << where;
        const Reading rewritten = read(path);

        int differenceCount = 0;
        const QStringList differences =
            LdfTest::fieldDifferences(original.fields, rewritten.fields, kShownDifferences, &differenceCount);
        const QStringList added = newProblems(original, rewritten);
        if (differences.isEmpty() && added.isEmpty())
            continue;
        std::string report = where + ": " + rewritten.fields.front().second.toStdString();
        if (!added.isEmpty())
            report += "; new warnings and errors:" + indented(added.mid(0, kShownDifferences));
        if (differenceCount > 0)
            report += "\n  first of " + std::to_string(differenceCount) + " differences:" + indented(differences);
        ADD_FAILURE() << report;
    }
}

// Texts as raw paths ending in a backslash, with comments holding quotes
// after statements: each text must read as the path, and nothing else change.
TEST_P(LdfLayout, PathsBesideCommentsHoldingQuotesReadAsTheirTexts) {
    const QString name = QString::fromStdString(GetParam());
    QFile source(HxTest::testDataPath(QStringLiteral("ldf/") + name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << GetParam();
    const QString text = Common::LdfParser::decodeFileBytes(source.readAll(), QString());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(name);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const LdfTest::PathRewrite rewrite = LdfTest::pathsBesideQuotedComments(text, seed);
        ASSERT_TRUE(writeFile(path, rewrite.plain.toUtf8()));
        LdfTest::ModelFields expected = read(path).fields;
        for (auto& field : expected)
            for (const auto& [marker, rawPath] : rewrite.paths)
                field.second.replace(marker, rawPath);
        ASSERT_TRUE(writeFile(path, rewrite.text.toUtf8()));
        const Reading rewritten = read(path);
        int differenceCount = 0;
        const QStringList differences =
            LdfTest::fieldDifferences(expected, rewritten.fields, kShownDifferences, &differenceCount);
        EXPECT_EQ(differenceCount, 0) << GetParam() << ", seed " << seed << ": " << differenceCount
                                      << " fields wrong, the first:" << indented(differences);
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, LdfLayout, ::testing::ValuesIn(ldfFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return HxTest::testNameOf(info.param); });

} // namespace
