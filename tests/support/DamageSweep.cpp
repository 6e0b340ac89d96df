/*
 * Turns the outcomes of a damage sweep into report text and a test verdict, and locates lines in a
 * text by character position. reportFor() picks the buffer a failing case goes to, the caller
 * fills it, for instance with appendDamageOutcome(), and expectHeld() prints the buffers at the
 * end beside the tally. Checked and not yet checked failures stay apart throughout, since the
 * first fail the test and the second skip it.
 */
#include "tests/support/DamageSweep.h"

#include "tests/support/HxTestSupport.h"

#include <gtest/gtest.h>

namespace HxTest {

int envInt(const char* name, int fallback) {
    // A variable that is set but holds no number gives 0, not the fallback.
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

QStringList sweepFolders(const char* envName, const QString& dataFolder) {
    // A set but empty variable gives an empty list rather than the test data, and "a::b" gives two
    // folders.
    return qEnvironmentVariableIsSet(envName) ? qEnvironmentVariable(envName).split(QLatin1Char(':'), Qt::SkipEmptyParts)
                                              : QStringList{testDataPath(dataFolder)};
}

int lineOf(const QString& text, int position) {
    return int(text.leftRef(position).count(QLatin1Char('\n'))) + 1;
}

QString linesOf(const QString& text, int from, int to) {
    // The guard for 0 matters because lastIndexOf() takes -1 as the last character. Where no
    // newline is found, -1 + 1 gives the start of the text.
    const int begin = from > 0 ? text.lastIndexOf(QLatin1Char('\n'), from - 1) + 1 : 0;
    // Searching from the range's last character keeps a range that ends in a newline on its own
    // line: in "ab\ncd\nef" both [3, 5) and [3, 6) give "cd". The max() covers an empty range.
    int end = text.indexOf(QLatin1Char('\n'), std::max(from, to - 1));
    if (end < 0)
        end = text.size();
    return text.mid(begin, end - begin);
}

void appendDamageOutcome(std::string& report, const DamageOutcome& outcome, const std::string& namedWhere,
                         int shown) {
    if (!outcome.lost.isEmpty()) {
        report += "\n  " + std::to_string(outcome.lost.size()) + " facts of other statements lost or changed:";
        for (const QString& fact : outcome.lost.mid(0, shown))
            report += "\n    " + fact.toStdString();
        if (outcome.lost.size() > shown)
            report += "\n    (" + std::to_string(outcome.lost.size() - shown) + " more)";
    }
    if (!outcome.madeUp.isEmpty()) {
        report += "\n  " + std::to_string(outcome.madeUp.size()) + " made up:";
        for (const QString& made : outcome.madeUp.mid(0, shown))
            report += "\n    " + made.toStdString();
        if (outcome.madeUp.size() > shown)
            report += "\n    (" + std::to_string(outcome.madeUp.size() - shown) + " more)";
    }
    if (outcome.unnamed || outcome.namedMore)
        report += "\n  named " + std::to_string(outcome.namings.size()) + " times" + namedWhere;
    for (const QString& naming : outcome.namings.mid(0, shown))
        report += "\n    " + naming.toStdString();
    if (!outcome.namedElsewhere.isEmpty()) {
        report += "\n  new problems naming something else:";
        for (const QString& naming : outcome.namedElsewhere.mid(0, shown))
            report += "\n    " + naming.toStdString();
    }
}

std::string* SweepFailures::reportFor(const DamageOutcome& outcome) {
    const bool losing = outcome.losing(), misnamed = outcome.misnamed(), makingUp = outcome.makingUp();
    if (!losing && !misnamed && !makingUp)
        return nullptr;
    // A case that fails a checked and an unchecked part counts as checked.
    const bool checkedFails =
        (losing && m_factsChecked) || (misnamed && m_namingChecked) || (makingUp && m_madeUpChecked);
    // Separate counts keep unchecked failures from using up the room of the checked ones.
    int& count = checkedFails ? m_checkedShown : m_notYetShown;
    if (count >= m_shown)
        return nullptr;
    ++count;
    return checkedFails ? &m_checked : &m_notYet;
}

void SweepFailures::expectHeld(const char* rowName, const SweepTally& tally, const std::string& summary) const {
    const bool factsFail = tally.losing > 0;
    const bool namingFails = tally.unnamed + tally.namedMore + tally.elsewhere > 0;
    const bool madeUpFails = tally.madeUp > 0;
    EXPECT_FALSE((factsFail && m_factsChecked) || (namingFails && m_namingChecked) || (madeUpFails && m_madeUpChecked))
        << summary << m_checked;
    // EXPECT_FALSE above does not return, so both verdicts can be recorded; googletest then
    // reports the test as failed. The skip leaves this function, not the calling test.
    if ((factsFail && !m_factsChecked) || (namingFails && !m_namingChecked) || (madeUpFails && !m_madeUpChecked))
        GTEST_SKIP() << rowName << ": not yet expected to hold: "
                     << (factsFail && !m_factsChecked ? "facts of other statements kept; " : "")
                     << (namingFails && !m_namingChecked ? "the damaged statement named once; " : "")
                     << (madeUpFails && !m_madeUpChecked ? "nothing made up" : "") << m_notYet;
}

} // namespace HxTest
