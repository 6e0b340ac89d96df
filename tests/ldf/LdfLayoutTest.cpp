// Every real description of tests/data/ldf, laid out anew in the forms the
// LDF grammar allows, must read as the file itself does: the same model field
// for field, and no warning or error the file itself does not give. To try
// other files, HX_LDF_LAYOUT_DIR names other folders (':' between them).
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
#include "tests/support/DamageSweep.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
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

// The paths of the LDF files the layouts are drawn from.
std::vector<std::string> ldfFiles() {
    std::vector<std::string> paths;
    for (const QString& folder : HxTest::sweepFolders("HX_LDF_LAYOUT_DIR", QStringLiteral("ldf"))) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.ldf"), QStringLiteral("*.LDF")}, QDir::Files, QDir::Name))
            paths.push_back(dir.filePath(name).toStdString());
    }
    return paths;
}

QString fileNameOf(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}

class LdfLayout : public ::testing::TestWithParam<std::string> {};

TEST_P(LdfLayout, EveryRewriteReadsAsTheFileItself) {
    const QString name = fileNameOf(GetParam());
    QFile source(QString::fromStdString(GetParam()));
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
    const QString name = fileNameOf(GetParam());
    QFile source(QString::fromStdString(GetParam()));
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

// The layout sweep: every real description laid out anew at random (see
// LdfTest::randomLayout), cases a file, must read as the file itself with its
// names renamed as the layout renamed them, and give no new warning. To
// explore, HX_LDF_LAYOUT_SEED sets another seed, HX_LDF_LAYOUT_CASES the
// layouts a file and HX_LDF_LAYOUT_DIR other folders of files.
constexpr uint32_t kLayoutSeed = 20261217;
constexpr int kLayoutsPerFile = 40;
constexpr int kLayoutFailuresShown = 5;

// `text` with each renamed name (a whole word) replaced by its new one.
QString renamed(QString text, const std::vector<std::pair<QString, QString>>& renames) {
    for (const auto& [name, word] : renames)
        text.replace(QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(name) +
                                        QStringLiteral("(?![A-Za-z0-9_])")),
                     word);
    return text;
}

// The fields that list names in sorted order, which a rename may change:
// compared as sets.
QSet<QString> sortedLists(const LdfTest::ModelFields& fields) {
    QSet<QString> keys;
    for (const auto& [key, value] : fields) {
        const QStringList items = value.split(QStringLiteral(", "));
        if (items.size() > 1 && std::is_sorted(items.begin(), items.end()))
            keys << key;
    }
    return keys;
}

void sortLists(LdfTest::ModelFields& fields, const QSet<QString>& keys) {
    for (auto& [key, value] : fields) {
        if (!keys.contains(key))
            continue;
        QStringList items = value.split(QStringLiteral(", "));
        items.sort();
        value = items.join(QStringLiteral(", "));
    }
}

// Messages name objects by name, and a renamed one may sort elsewhere, so
// that a message names another object of its kind ("Duplicate NAD ... for
// node"): where a layout renames, each name of the file reads as one mark.
std::vector<std::pair<QString, QString>> nameMasks(const LdfTest::RandomLayout& layout, const QStringList& names) {
    std::vector<std::pair<QString, QString>> masks;
    if (layout.renames.empty())
        return masks;
    for (const QString& name : names + QStringList{layout.renames.front().second})
        masks.emplace_back(name, QStringLiteral("<name>"));
    return masks;
}

void compareProblemsAsNames(Reading& reading, const std::vector<std::pair<QString, QString>>& masks) {
    for (int p = 0; p < reading.problems.size(); ++p)
        reading.comparableProblems[p] = comparable(renamed(reading.problems[p], masks));
}

// A field's key with the names in it renamed: a key names its objects
// between single quotes ("slave 'S1' P2_min ms"), and its own words
// ("master time base ms") stay whatever a name is renamed from.
QString renamedKey(const QString& key, const std::vector<std::pair<QString, QString>>& renames) {
    static const QRegularExpression quotedName(QStringLiteral("'[^']*'"));
    QString out;
    int from = 0;
    for (auto it = quotedName.globalMatch(key); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += key.mid(from, m.capturedStart() - from) + renamed(m.captured(0), renames);
        from = m.capturedEnd();
    }
    return out + key.mid(from);
}

// What a layout must read: the file's own reading, its names renamed as the
// layout renamed them.
Reading expectedReading(const Reading& original, const LdfTest::RandomLayout& layout) {
    Reading expected = original;
    for (auto& field : expected.fields)
        field = {renamedKey(field.first, layout.renames), renamed(field.second, layout.renames)};
    for (QString& problem : expected.problems)
        problem = renamed(problem, layout.renames);
    // The slave response's publisher is the first slave by name.
    QStringList slaves;
    for (const auto& field : expected.fields)
        if (field.first == QLatin1String("nodes slaves") && !field.second.isEmpty())
            slaves = field.second.split(QStringLiteral(", "));
    slaves.sort();
    for (auto& field : expected.fields)
        if (field.first == QLatin1String("diagnostic frame 'SlaveResp' publisher") && !slaves.isEmpty())
            field.second = slaves.first();
    return expected;
}

TEST(LdfLayoutSweep, RandomLayoutsReadAsTheFileItself) {
    const uint32_t seed = uint32_t(HxTest::envInt("HX_LDF_LAYOUT_SEED", int(kLayoutSeed)));
    const int casesPerFile = HxTest::envInt("HX_LDF_LAYOUT_CASES", kLayoutsPerFile);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QElapsedTimer timer;
    timer.start();
    int cases = 0, failures = 0, refused = 0, misread = 0, warned = 0;
    std::string shown;
    for (const std::string& file : ldfFiles()) {
        const QString name = fileNameOf(file);
        QFile source(QString::fromStdString(file));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file;
        const QByteArray bytes = source.readAll();
        const QString text = Common::LdfParser::decodeFileBytes(bytes, QString());
        const QString path = folder.filePath(name);
        ASSERT_TRUE(writeFile(path, bytes));
        const Reading original = read(path);
        const QStringList names = LdfTest::declaredNames(text);
        const QStringList meaning = LdfTest::meaningOf(text);
        for (int k = 0; k < casesPerFile; ++k, ++cases) {
            const uint32_t caseSeed = seed + uint32_t(k) * 7919u + uint32_t(qHash(name));
            const LdfTest::RandomLayout layout = LdfTest::randomLayout(text, caseSeed);
            QStringList renamedMeaning = meaning;
            for (QString& token : renamedMeaning)
                for (const auto& [old, word] : layout.renames)
                    token = token == old ? word : token;
            ASSERT_EQ(LdfTest::meaningOf(layout.text), renamedMeaning)
                << file << ", layout " << caseSeed << ": the layout changed more than the layout";

            ASSERT_TRUE(writeFile(path, layout.text.toUtf8()));
            Reading rewritten = read(path);
            Reading expected = expectedReading(original, layout);
            const auto masks = nameMasks(layout, names);
            compareProblemsAsNames(expected, masks);
            compareProblemsAsNames(rewritten, masks);
            if (!layout.renames.empty()) {
                const QSet<QString> lists = sortedLists(original.fields);
                sortLists(expected.fields, lists);
                sortLists(rewritten.fields, lists);
            }
            int differenceCount = 0;
            const QStringList differences =
                LdfTest::fieldDifferences(expected.fields, rewritten.fields, kShownDifferences, &differenceCount);
            const QStringList added = newProblems(expected, rewritten);
            if (differenceCount == 0 && added.isEmpty())
                continue;
            refused += rewritten.fields.front().second == QLatin1String("refused");
            misread += differenceCount > 0;
            warned += !added.isEmpty();
            if (failures++ >= kLayoutFailuresShown)
                continue;
            shown += "\n" + file + ", layout " + std::to_string(caseSeed) + " (" + layout.form.toStdString() +
                     "): " + rewritten.fields.front().second.toStdString();
            if (!added.isEmpty())
                shown += "; new warnings and errors:" + indented(added.mid(0, kShownDifferences));
            if (differenceCount > 0)
                shown += "\n  first of " + std::to_string(differenceCount) + " differences:" + indented(differences);
        }
    }
    std::cout << "[ layouts  ] " << cases << " layouts of " << ldfFiles().size() << " files (seed " << seed << ", "
              << timer.elapsed() << " ms): " << refused << " refused, " << misread << " misread, " << warned
              << " with new warnings" << std::endl;
    EXPECT_EQ(failures, 0) << shown;
}

// A rename of a name that is also a word of the sweep's own keys: the keys
// keep their words, and only the names between quotes change.
TEST(LdfLayoutSweepRule, RenamesTouchOnlyNamesNeverTheKeysOwnWords) {
    Reading original;
    original.fields = {{QStringLiteral("master name"), QStringLiteral("master")},
                       {QStringLiteral("master time base ms"), QStringLiteral("5")},
                       {QStringLiteral("slave 'master' configured NAD"), QStringLiteral("1")},
                       {QStringLiteral("frame 'F' publisher"), QStringLiteral("master")},
                       {QStringLiteral("frame 'F' signals"), QStringLiteral("A, master_state")}};
    LdfTest::RandomLayout layout;
    layout.renames = {{QStringLiteral("master"), QStringLiteral("delay")}};
    const LdfTest::ModelFields expected = {{QStringLiteral("master name"), QStringLiteral("delay")},
                                           {QStringLiteral("master time base ms"), QStringLiteral("5")},
                                           {QStringLiteral("slave 'delay' configured NAD"), QStringLiteral("1")},
                                           {QStringLiteral("frame 'F' publisher"), QStringLiteral("delay")},
                                           {QStringLiteral("frame 'F' signals"), QStringLiteral("A, master_state")}};
    EXPECT_EQ(expectedReading(original, layout).fields, expected);
}

// Test names by file name; a name a second folder gives again takes its place.
std::string layoutTestName(const ::testing::TestParamInfo<std::string>& info) {
    const std::vector<std::string> files = ldfFiles();
    const QString name = fileNameOf(info.param);
    const auto before = std::count_if(files.begin(), files.begin() + long(info.index),
                                      [&](const std::string& path) { return fileNameOf(path) == name; });
    return HxTest::testNameOf(name) + (before > 0 ? "_" + std::to_string(info.index) : std::string());
}

INSTANTIATE_TEST_SUITE_P(RealFiles, LdfLayout, ::testing::ValuesIn(ldfFiles()), layoutTestName);

} // namespace
