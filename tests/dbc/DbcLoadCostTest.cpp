// A load costs time linear in the file's size on every input: random forms
// built from the characters and words that decide where statements and
// texts end, and the forms that once cost quadratic time, each repeated 1x
// and 8x after a small valid head, on separate lines and all on one line.
// The cost is the thread's CPU time of the whole load; 8x the text may cost
// at most 3x linear growth.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

namespace {

constexpr int kBaseRepetitions = 1000;
constexpr int kGrowth = 8;
constexpr double kAllowedRatio = 3.0 * kGrowth;
// Below this a 1x load's time is mostly the load's fixed cost and noise.
constexpr double kMeasurableSeconds = 2e-3;
constexpr int kMostEnlargement = 8;
constexpr int kRandomForms = 300;
constexpr uint32_t kSeed = 0xDBC5EEDu;

// A message the repeated forms can name, and definitions its attribute
// values need, so that they are read rather than skipped.
const QString kHead = DbcTest::head() + QStringLiteral("BO_ 100 First: 8 ECU1\n"
                                                       " SG_ A : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                       "BA_DEF_ BO_ \"Note\" STRING ;\n");

struct Form {
    std::string name;
    QString opening; // once, before the repetitions
    // The i-th repetition: most forms are the same text every time.
    std::function<QString(int)> piece;
    int repetitions = kBaseRepetitions; // at 1x
};

Form constantForm(const std::string& name, const QString& piece, const QString& opening = QString(),
                  int repetitions = kBaseRepetitions) {
    return {name, opening, [piece](int) { return piece; }, repetitions};
}

// Quotes, backslashes, ";", comment marks, statement words, a Windows path,
// line breaks and blanks: what a statement scan decides on.
std::vector<Form> randomForms() {
    static const char* const pieces[] = {
        "\"",         "\\",      ";",         "/*",         "*/",          "//",     "CM_ ",     "BA_ ",
        "BO_ ",       "SG_ ",    "VAL_ ",     "BA_DEF_ ",   "BA_DEF_DEF_ ", "BU_ ",   "BU_: ",    "BO_TX_BU_ ",
        "SG_MUL_VAL_ ", "VAL_TABLE_ ", "EV_ ", "C:\\temp\\", "\\\"",       "\n",     " ",        "\t",
        "100 ",       "A ",      "\"Note\" ", ": ",        "0|8@1+ (1,0) [0|0] ", "x", "M ",       "m1 ",
    };
    const int pieceCount = int(sizeof(pieces) / sizeof(pieces[0]));
    std::mt19937 random(kSeed);
    std::vector<Form> forms;
    for (int f = 0; f < kRandomForms; ++f) {
        const int length = 3 + int(random() % 10);
        QString piece;
        for (int p = 0; p < length; ++p)
            piece += QString::fromLatin1(pieces[random() % pieceCount]);
        forms.push_back(constantForm("random " + DbcTest::printable(piece).toStdString(), piece));
    }
    return forms;
}

// Forms that once read the rest of the file again for each statement or
// text. Some cost little per repetition, so they are repeated more often for
// their growth to show.
std::vector<Form> knownForms() {
    constexpr int repetitions = 4 * kBaseRepetitions;
    std::vector<Form> forms = {
        constantForm("a comment text left open, then lines ending in a path and '\";'",
                     QStringLiteral("C:\\logs\\\";"), QStringLiteral("CM_ BO_ 100 \"Logs in\n"), repetitions),
        constantForm("line comment marks running into block comment marks", QStringLiteral("x//*//*"), QString(), repetitions),
        constantForm("network comments of escaped quotes", QStringLiteral("CM_ \\\"p\\\";"), QString(), repetitions),
        constantForm("attribute strings ending in a path", QStringLiteral("BA_ \"Note\" BO_ 100 \"C:\\p\\\";"), QString(), repetitions),
        constantForm("signal comments without a text", QStringLiteral("CM_ SG_ 100 A ;"), QString(), repetitions),
    };
    forms.push_back({"messages with two switches and no SG_MUL_VAL_", QString(), [](int i) {
                         return QStringLiteral("BO_ %1 Mux%1: 8 ECU1\n"
                                               " SG_ S1 M : 0|4@1+ (1,0) [0|15] \"\" ECU2\n"
                                               " SG_ S2 M : 4|4@1+ (1,0) [0|15] \"\" ECU2\n"
                                               " SG_ X m1 : 8|8@1+ (1,0) [0|0] \"\" ECU2\n")
                             .arg(1000 + i);
                     },
                     repetitions / 8});
    return forms;
}

enum class Layout { SeparateLines, OneLine };

QString fileOf(const Form& form, int repetitions, Layout layout) {
    QString body = form.opening;
    for (int i = 0; i < repetitions; ++i) {
        body += form.piece(i);
        body += layout == Layout::SeparateLines ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    if (layout == Layout::OneLine)
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return kHead + body;
}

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

double bestOf3(const QString& text) {
    return std::min({loadSeconds(text), loadSeconds(text), loadSeconds(text)});
}

// The cost of 1x and 8x the form. A 1x load too quick to measure is made
// larger first (up to 8 times). The larger text is loaded again (up to three times, the
// best counting) only while it looks too slow but not so slow that another
// look could change the verdict.
void expectLinear(const Form& form, Layout layout) {
    int repetitions = form.repetitions;
    while (loadSeconds(fileOf(form, repetitions, layout)) < kMeasurableSeconds &&
           repetitions < form.repetitions * kMostEnlargement)
        repetitions *= 2;
    const double smallSeconds = bestOf3(fileOf(form, repetitions, layout));
    const QString large = fileOf(form, repetitions * kGrowth, layout);
    double largeSeconds = loadSeconds(large);
    for (int look = 1; look < 3 && largeSeconds > kAllowedRatio * smallSeconds &&
                       largeSeconds < 2 * kAllowedRatio * smallSeconds;
         ++look)
        largeSeconds = std::min(largeSeconds, loadSeconds(large));
    EXPECT_LE(largeSeconds, kAllowedRatio * smallSeconds)
        << form.name << (layout == Layout::OneLine ? ", all on one line" : ", on separate lines") << ": "
        << repetitions << " repetitions cost " << milliseconds(smallSeconds) << ", " << repetitions * kGrowth << " cost "
        << milliseconds(largeSeconds) << " (" << QString::number(largeSeconds / smallSeconds, 'f', 1).toStdString()
        << "x)";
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
