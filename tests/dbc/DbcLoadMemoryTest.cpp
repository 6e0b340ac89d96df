// A load's peak memory stays within 12x the file's size plus 16 MB: on the
// forms whose weighing keeps an answer every few characters, over files of
// several MB, and on a large file of ordinary messages. Each file is loaded
// by a helper process of its own, which reports the peak of its resident
// memory during the load less what it held before: a figure that other
// work on the machine does not change, unlike a time.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "DbcCostForms.h"
#include "DbcTestUtil.h"

namespace {

constexpr double kMostPerFileByte = 12.0;
constexpr qint64 kMostBeyond = qint64(16) << 20;

// A message the repeated forms name, and the definition of their attribute.
QString head() {
    return DbcTest::head() + QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                            " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                            "BA_DEF_ BO_ \"Note\" STRING ;\n");
}

// About `bytes` of messages as real databases hold them: signals with
// scaling, units and receivers, then comments (some ending in a path),
// value descriptions and attribute values for them.
QString ordinaryMessages(int bytes) {
    QString messages = DbcTest::head(QStringLiteral("ECU1 ECU2 GW"))
        + QStringLiteral("BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n"
                         "BA_DEF_ SG_ \"GenSigStartValue\" INT 0 100000;\n"
                         "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
                         "BA_DEF_DEF_ \"GenSigStartValue\" 0;\n");
    QString after;
    for (int id = 100; messages.size() + after.size() < bytes; ++id) {
        messages += QStringLiteral("BO_ %1 Message_%1: 8 ECU%2\n").arg(id).arg(1 + id % 2);
        for (int s = 0; s < 8; ++s)
            messages += QStringLiteral(" SG_ Signal_%1_%2 : %3|8@1+ (0.5,-40) [-40|87.5] \"degC\" ECU2,GW\n")
                            .arg(id)
                            .arg(s)
                            .arg(8 * s);
        messages += QLatin1Char('\n');
        after += QStringLiteral("CM_ BO_ %1 \"Message %1, sent by the body controller\";\n"
                                "CM_ SG_ %1 Signal_%1_0 \"Sensor 0 of message %1, see C:\\\\docs\";\n"
                                "VAL_ %1 Signal_%1_1 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\" ;\n"
                                "BA_ \"GenMsgCycleTime\" BO_ %1 %2;\n"
                                "BA_ \"GenSigStartValue\" SG_ %1 Signal_%1_0 %3;\n")
                     .arg(id)
                     .arg(10 * (1 + id % 10))
                     .arg(id % 200);
    }
    return messages + after;
}

struct MemoryForm {
    const char* name;
    std::function<QString()> text;
};

const MemoryForm kForms[] = {
    // 5.6 MB: every '\";' a reading's end, each weighed to the file's end.
    {"ACommentTextLeftOpenThenLinesEndingInAPath",
     [] { return head() + QStringLiteral("CM_ BO_ 100 \"Logs in\n") + QStringLiteral("C:\\logs\\\";\n").repeated(512000); }},
    // 10 MB: each comment's '\"' ends a reading whose strays run far on.
    {"ValidCommentsHoldingEscapedQuotesAndStraysThenOneDamagedStatement",
     [] {
         const QString comment = QStringLiteral("CM_ BO_ 100 \"a \\\"; ") + QStringLiteral("x; ").repeated(200)
             + QStringLiteral("// c\";\n");
         return head() + comment.repeated(16000) + QStringLiteral("BO_ 7 G 8 E1 \"\n");
     }},
    {"AttributeStringsEndingInAPath",
     [] { return head() + QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\p\\\";\n").repeated(32000); }},
    {"FifteenMegabytesOfOrdinaryMessages", [] { return ordinaryMessages(15 << 20); }},
};

// The peak memory of loading `path` in a process of its own; -1 on failure.
qint64 loadPeak(const QString& path, std::string* failure) {
    QProcess process;
    process.start(QStringLiteral(HX_DBC_LOAD_PEAK), {path});
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = "the helper failed: " + process.readAllStandardError().toStdString();
        return -1;
    }
    const QString report = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    bool ok = false;
    const qint64 peak = report.section(QLatin1Char(' '), 1, 1).toLongLong(&ok);
    if (!report.startsWith(QLatin1String("peak ")) || !ok) {
        *failure = "the helper reported: " + report.toStdString();
        return -1;
    }
    return peak;
}

std::string megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1 << 20), 'f', 1).toStdString() + " MB";
}

// Writes `text` to a file and expects its load's peak within the bound.
void expectPeakWithinBound(const std::string& name, const QString& text) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("form.dbc"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = text.toUtf8();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const qint64 size = QFile(path).size();
    std::string failure;
    const qint64 peak = loadPeak(path, &failure);
    ASSERT_GE(peak, 0) << failure;
    const qint64 most = qint64(kMostPerFileByte * double(size)) + kMostBeyond;
    EXPECT_LE(peak, most) << name << ": a file of " << megabytes(size) << " took " << megabytes(peak)
                          << " at its peak; at most " << megabytes(most);
}

class DbcLoadMemory : public testing::TestWithParam<size_t> {};

TEST_P(DbcLoadMemory, PeakStaysWithinTwelveTimesTheFileAndSixteenMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is no load's";
#endif
    const MemoryForm& form = kForms[GetParam()];
    expectPeakWithinBound(form.name, form.text());
}

INSTANTIATE_TEST_SUITE_P(HeavyForms, DbcLoadMemory, testing::Range(size_t(0), std::size(kForms)),
                         [](const testing::TestParamInfo<size_t>& info) { return std::string(kForms[info.param].name); });

// Every form the load cost is measured on, at the larger of its two sizes,
// in both layouts: the answers a weighing keeps must stay near the file's
// size on each, not only on the heaviest.
TEST(DbcLoadMemoryOfCostForms, PeakStaysWithinTwelveTimesTheFileAndSixteenMegabytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is no load's";
#endif
    std::vector<DbcCost::Form> forms = DbcCost::knownForms();
    const std::vector<DbcCost::Form>& families = DbcCost::families();
    forms.insert(forms.end(), families.begin(), families.end());
    for (const DbcCost::Form& form : forms)
        for (const DbcCost::Layout layout : {DbcCost::Layout::SeparateLines, DbcCost::Layout::OneLine})
            expectPeakWithinBound(form.name + (layout == DbcCost::Layout::OneLine ? ", all on one line" : ""),
                                  DbcCost::fileOf(form, 8 * form.repetitions, layout));
}

// A later load of a file takes the buffers and answer maps of the load
// before, so that it touches few pages the process did not hold: given back
// after each load, a file of a few MB took thousands of pages afresh each
// time, and the time to fault them in. Counted by the helper's minor page
// faults, which no other work on the machine changes.
constexpr long kMostFreshPagesOfALaterLoad = 300;

TEST(DbcLoadMemoryOfALaterLoad, TakesAFewHundredFreshPagesAtMost) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator is no load's";
#endif
    const MemoryForm rows[] = {
        // 5.6 MB whose weighing keeps an answer every few characters; its
        // comment, left open, holds the rest of the file: a model holding a
        // text of several MB.
        kForms[0],
        {"FourMegabytesOfOrdinaryMessages", [] { return ordinaryMessages(4 << 20); }},
    };
    for (const MemoryForm& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("form.dbc"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.text().toUtf8());
        }
        QProcess process;
        process.start(QStringLiteral(HX_DBC_LOAD_PEAK), {QStringLiteral("--again"), path});
        ASSERT_TRUE(process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0)
            << "the helper failed: " << process.readAllStandardError().toStdString();
        const QStringList report = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(report.size(), 3);
        ASSERT_EQ(report[0], QStringLiteral("fresh"));
        const long second = report[1].toLong(), third = report[2].toLong();
        EXPECT_LE(second, kMostFreshPagesOfALaterLoad) << "fresh pages of the second load";
        EXPECT_LE(third, kMostFreshPagesOfALaterLoad) << "fresh pages of the third load";
    }
}

// A load of a large file gives its room back, and a thread that goes on
// with a small file keeps that file's room only: after them the process
// holds about what the small file's load needs, not what the large one's
// took (the allocator would keep the pages given back below its heap's top).
TEST(DbcLoadMemoryAfterALargeFile, TheProcessHoldsWhatTheSmallFilesThatFollowNeed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator is no load's";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString large = dir.filePath(QStringLiteral("large.dbc"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ordinaryMessages(15 << 20).toUtf8());
    }
    const QString small = QStringLiteral(HX_TESTDATA_DIR "/dbc/vw_mlb.dbc");
    QProcess process;
    process.start(QStringLiteral(HX_DBC_LOAD_PEAK), {QStringLiteral("--after"), large, small});
    ASSERT_TRUE(process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0)
        << "the helper failed: " << process.readAllStandardError().toStdString();
    const QStringList report = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(report.size(), 3);
    ASSERT_EQ(report[0], QStringLiteral("resident"));
    const qint64 held = report[2].toLongLong() - report[1].toLongLong();
    const qint64 most = qint64(kMostPerFileByte * double(QFile(small).size())) + kMostBeyond;
    EXPECT_LE(held, most) << "after a file of 15 MB and 20 loads of one of " << megabytes(QFile(small).size())
                          << ", the process holds " << megabytes(held) << " more than before; at most "
                          << megabytes(most);
}

} // namespace
