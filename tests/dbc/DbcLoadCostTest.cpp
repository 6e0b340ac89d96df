// A load costs time linear in the file's size on every input: random forms
// built from the characters and words that decide where statements and
// texts end, the forms that once cost quadratic time, and the families
// whose statements each search what came before (names, bits, a line's
// blanks), each repeated 1x and 8x after a small valid head, on separate
// lines and all on one line. 8x the text may cost at most 3x linear growth,
// both in the scan's counted steps and in the thread's CPU time of the whole
// load.
//
// CPU times must hold beside busy neighbours: each text is loaded once
// untimed first (so no timed load pays for memory the process has not yet
// touched), the sizes are made large enough to take milliseconds, both sizes
// get the same tries, the best of each counting, and a form is called
// superlinear only when a fresh pair of loads at twice the size repeats it.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <limits>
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
// A 1x load is made at least this long (8x then takes over 16 ms), so that
// the load's fixed cost and a neighbour's disturbance weigh little.
constexpr double kMeasurableSeconds = 2e-3;
constexpr int kMostEnlargement = 16;
constexpr int kTries = 3;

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

std::string milliseconds(double seconds) {
    return QString::number(seconds * 1e3, 'f', 2).toStdString() + " ms";
}

// The repetitions at which the form's load takes at least
// kMeasurableSeconds, within kMostEnlargement times its own count.
int measurableRepetitions(const Form& form, Layout layout) {
    const QString text = fileOf(form, form.repetitions, layout);
    loadSeconds(text);
    const double seconds = loadSeconds(text);
    int repetitions = form.repetitions;
    while (seconds * repetitions / form.repetitions < kMeasurableSeconds
           && repetitions < form.repetitions * kMostEnlargement)
        repetitions *= 2;
    return repetitions;
}

struct Costs {
    int repetitions = 0;
    double small = std::numeric_limits<double>::infinity();
    double large = std::numeric_limits<double>::infinity();
    double ratio() const { return large / small; }
    bool linear() const { return large <= kAllowedRatio * small; }
    std::string describe() const {
        return std::to_string(repetitions) + " repetitions cost " + milliseconds(small) + ", "
            + std::to_string(repetitions * kGrowth) + " cost " + milliseconds(large) + " ("
            + QString::number(ratio(), 'f', 1).toStdString() + "x)";
    }
};

// The best of up to kTries loads of each size, taken in turns after one
// untimed load of each (the larger first, so that the allocator already
// holds what either needs); it stops at the first turn that shows linear growth.
Costs bestCosts(const Form& form, int repetitions, Layout layout) {
    const QString small = fileOf(form, repetitions, layout);
    const QString large = fileOf(form, repetitions * kGrowth, layout);
    loadSeconds(large);
    loadSeconds(small);
    Costs costs;
    costs.repetitions = repetitions;
    for (int t = 0; t < kTries && (t == 0 || !costs.linear()); ++t) {
        costs.small = std::min(costs.small, loadSeconds(small));
        costs.large = std::min(costs.large, loadSeconds(large));
    }
    return costs;
}

qint64 scanSteps(const QString& text) {
    return Common::DbcStatementScanner(text).steps();
}

std::string where(const Form& form, Layout layout) {
    return form.name + (layout == Layout::OneLine ? ", all on one line" : ", on separate lines");
}

void expectLinear(const Form& form, Layout layout) {
    // Counted work: the same on any machine.
    const qint64 smallSteps = scanSteps(fileOf(form, form.repetitions, layout));
    const qint64 largeSteps = scanSteps(fileOf(form, form.repetitions * kGrowth, layout));
    EXPECT_LE(double(largeSteps), kAllowedRatio * double(smallSteps))
        << where(form, layout) << ": the scan of " << form.repetitions << " repetitions takes " << smallSteps
        << " steps, of " << form.repetitions * kGrowth << ": " << largeSteps;

    const int repetitions = measurableRepetitions(form, layout);
    const Costs first = bestCosts(form, repetitions, layout);
    if (first.linear())
        return;
    // A neighbour can slow any load: only a fresh pair at twice the size
    // that grows as much again makes the form superlinear.
    const Costs second = bestCosts(form, 2 * repetitions, layout);
    EXPECT_TRUE(second.linear()) << where(form, layout) << ": " << first.describe() << "; again, "
                                 << second.describe();
}

void expectLinear(const std::vector<Form>& forms) {
    for (const Form& form : forms)
        for (Layout layout : {Layout::SeparateLines, Layout::OneLine})
            expectLinear(form, layout);
}

} // namespace

TEST(DbcLoadCost, KnownQuadraticFormsLoadInLinearTime) {
    expectLinear(knownForms());
}

TEST(DbcLoadCost, RandomFormsLoadInLinearTime) {
    expectLinear(randomForms());
}

// One test each, so that each family's verdict stands on its own.
class DbcLoadCostOfFamily : public testing::TestWithParam<size_t> {};

TEST_P(DbcLoadCostOfFamily, LoadsInLinearTime) {
    expectLinear({families().at(GetParam())});
}

INSTANTIATE_TEST_SUITE_P(SearchingStatements, DbcLoadCostOfFamily,
                         testing::Range(size_t(0), families().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             // Its name's words, each capitalised.
                             std::string name;
                             bool wordStart = true;
                             for (const char c : families().at(info.param).name) {
                                 const bool alphanumeric = std::isalnum(static_cast<unsigned char>(c));
                                 if (alphanumeric)
                                     name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
                                 wordStart = c == ' ';
                             }
                             return name;
                         });
