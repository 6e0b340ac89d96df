// A load's work grows linearly with the file's size on every input: random
// forms built from the characters and words that decide where statements
// and texts end, the forms that once cost quadratic time, and the families
// whose statements each search what came before (names, bits, a line's
// blanks), each repeated 1x and 8x after a small valid head, on separate
// lines and all on one line. 8x the text may cost at most 3x linear growth.
//
// Counted work decides, never time: the scan counts a step for each
// character it walks and each pass of a loop over the answers it keeps, and
// the section readers count their passes over what the load keeps, so each
// count grows faster than the text only where that work does. A load's CPU
// time grows faster than its work once the load outgrows the caches, and
// more so beside busy neighbours; each pair's times are only recorded as the
// test's properties, for whoever compares runs.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "DbcCostForms.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcStatementScanner.h"
#include "tests/support/HxTestSupport.h"

namespace {

using namespace DbcCost;

constexpr int kGrowth = 8;
constexpr double kAllowedRatio = 3.0 * kGrowth;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double loadSeconds(const QString& text) {
    HxTest::LogCapture quiet; // its lines are dropped outside the measured time
    const double start = threadSeconds();
    {
        Common::DbcParser parser;
        parser.loadText(text, QStringLiteral("cost.dbc"));
    }
    return threadSeconds() - start;
}

struct Work {
    qint64 scan = 0;    // the scan's steps
    qint64 readers = 0; // the section readers'
};

Work workOf(const QString& text) {
    Work work;
    work.scan = Common::DbcStatementScanner(text).steps();
    HxTest::LogCapture quiet;
    Common::DbcParser parser;
    parser.loadText(text, QStringLiteral("cost.dbc"));
    work.readers = parser.steps();
    return work;
}

// The words of a form's name, each capitalised, run together: a test's or
// a property's name.
std::string identifierOf(const std::string& name) {
    std::string identifier;
    bool wordStart = true;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            identifier += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = c == ' ';
    }
    return identifier;
}

std::string where(const Form& form, Layout layout) {
    return form.name + (layout == Layout::OneLine ? ", all on one line" : ", on separate lines");
}

// Records the CPU time of a load of each size, the larger loaded once
// before so that neither pays for memory the process has not touched yet.
void recordTimes(const Form& form, Layout layout, const QString& small, const QString& large) {
    loadSeconds(large);
    const double smallSeconds = loadSeconds(small);
    const double largeSeconds = loadSeconds(large);
    testing::Test::RecordProperty(
        identifierOf(form.name) + (layout == Layout::OneLine ? "_OneLine" : "_SeparateLines"),
        QStringLiteral("1x %1 ms, 8x %2 ms").arg(smallSeconds * 1e3, 0, 'f', 2).arg(largeSeconds * 1e3, 0, 'f', 2).toStdString());
}

void expectLinear(const Form& form, Layout layout, bool timed) {
    const QString small = fileOf(form, form.repetitions, layout);
    const QString large = fileOf(form, form.repetitions * kGrowth, layout);
    const Work smallWork = workOf(small);
    const Work largeWork = workOf(large);
    EXPECT_LE(double(largeWork.scan), kAllowedRatio * double(smallWork.scan))
        << where(form, layout) << ": the scan of " << form.repetitions << " repetitions takes " << smallWork.scan
        << " steps, of " << form.repetitions * kGrowth << ": " << largeWork.scan << " ("
        << double(largeWork.scan) / double(smallWork.scan) << "x)";
    // Most forms give the readers little to do: up to a pass per repetition
    // is linear, whatever the smaller load's count.
    const double readersBase = double(std::max<qint64>(smallWork.readers, form.repetitions));
    EXPECT_LE(double(largeWork.readers), kAllowedRatio * readersBase)
        << where(form, layout) << ": the readers of " << form.repetitions << " repetitions take " << smallWork.readers
        << " steps, of " << form.repetitions * kGrowth << ": " << largeWork.readers << " ("
        << double(largeWork.readers) / readersBase << "x)";
    if (timed)
        recordTimes(form, layout, small, large);
}

void expectLinear(const std::vector<Form>& forms, bool timed) {
    for (const Form& form : forms)
        for (Layout layout : {Layout::SeparateLines, Layout::OneLine})
            expectLinear(form, layout, timed);
}

} // namespace

TEST(DbcLoadCost, KnownQuadraticFormsLoadInLinearWork) {
    expectLinear(knownForms(), true);
}

TEST(DbcLoadCost, RandomFormsLoadInLinearWork) {
    expectLinear(randomForms(), false);
}

// One test each, so that each family's verdict stands on its own.
class DbcLoadCostOfFamily : public testing::TestWithParam<size_t> {};

TEST_P(DbcLoadCostOfFamily, LoadsInLinearWork) {
    expectLinear({families().at(GetParam())}, true);
}

INSTANTIATE_TEST_SUITE_P(SearchingStatements, DbcLoadCostOfFamily,
                         testing::Range(size_t(0), families().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return identifierOf(families().at(info.param).name);
                         });
