#pragma once
// What the readers' damage sweeps share: the draw of a damaged statement,
// the problems a damage adds, and the report and verdict of a sweep. Each
// sweep keeps what is its reader's own (its statements, damages and facts).

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace HxTest {

int envInt(const char* name, int fallback);
// The folders a sweep reads: those the variable `envName` names, ':' between
// them, or else the test data's folder `dataFolder`.
QStringList sweepFolders(const char* envName, const QString& dataFolder);
int lineOf(const QString& text, int position);
// The lines that hold [from, to) of the text.
QString linesOf(const QString& text, int from, int to);

// The problems of the damaged file beyond those the file without the
// statement gives and those the original gives (its own, about the
// statement, and those of other statements about its objects).
template <typename Problem>
std::vector<Problem> newProblems(const std::vector<Problem>& original, const std::vector<Problem>& withoutIt,
                                 const std::vector<Problem>& damaged) {
    std::vector<Problem> unmatched = withoutIt;
    std::vector<Problem> withoutLeft = withoutIt;
    for (const Problem& problem : original) {
        const auto it = std::find(withoutLeft.begin(), withoutLeft.end(), problem);
        if (it != withoutLeft.end())
            withoutLeft.erase(it);
        else
            unmatched.push_back(problem);
    }
    std::vector<Problem> added;
    for (const Problem& problem : damaged) {
        const auto it = std::find(unmatched.begin(), unmatched.end(), problem);
        if (it != unmatched.end())
            unmatched.erase(it);
        else
            added.push_back(problem);
    }
    return added;
}

// The statements of each file that take a damage: a case draws a file among
// those that have any, then one of its statements.
class DamageCandidates {
public:
    // `takes(file, statement)`: whether that statement of that file takes the damage.
    template <typename Files, typename Takes>
    static DamageCandidates of(const Files& files, Takes takes) {
        DamageCandidates candidates;
        candidates.m_byFile.resize(files.size());
        for (size_t f = 0; f < files.size(); ++f) {
            for (size_t s = 0; s < files[f].statements.size(); ++s)
                if (takes(files[f], files[f].statements[s]))
                    candidates.m_byFile[f].push_back(s);
            if (!candidates.m_byFile[f].empty())
                candidates.m_files.push_back(f);
        }
        return candidates;
    }
    bool empty() const { return m_files.empty(); }
    // The file, then the statement.
    template <typename Random>
    std::pair<size_t, size_t> draw(Random& random) const {
        const size_t file = m_files[random() % m_files.size()];
        const std::vector<size_t>& statements = m_byFile[file];
        return {file, statements[random() % statements.size()]};
    }

private:
    DamageCandidates() = default;
    std::vector<std::vector<size_t>> m_byFile;
    std::vector<size_t> m_files;
};

// What one damaged file gave, beside the statement's lines before and after.
struct DamageOutcome {
    QStringList lost;           // facts of other statements lost or changed
    QStringList madeUp;         // names and values that neither the original nor the file without it holds
    QStringList namings;        // new problems naming the statement
    QStringList namedElsewhere; // new problems naming anything else
    bool unnamed = false;
    bool namedMore = false;
    bool losing() const { return !lost.isEmpty(); }
    bool makingUp() const { return !madeUp.isEmpty(); }
    bool misnamed() const { return unnamed || namedMore || !namedElsewhere.isEmpty(); }
};

struct SweepTally {
    int cases = 0;
    int refused = 0;
    int losing = 0; // refused loads among them
    int unnamed = 0;
    int namedMore = 0;
    int elsewhere = 0;
    int madeUp = 0;
    int skipped = 0; // the file without the statement does not load
    void count(const DamageOutcome& outcome, bool refusedLoad) {
        refused += refusedLoad;
        losing += outcome.losing();
        madeUp += outcome.makingUp();
        unnamed += outcome.unnamed;
        namedMore += outcome.namedMore;
        elsewhere += !outcome.namedElsewhere.isEmpty();
    }
};

// The failing cases a sweep shows, up to a number each: those of the parts
// it checks (facts kept, the statement named once, nothing made up), and
// those of the others.
class SweepFailures {
public:
    SweepFailures(bool factsChecked, bool namingChecked, int shown, bool madeUpChecked = true)
        : m_factsChecked(factsChecked), m_namingChecked(namingChecked), m_madeUpChecked(madeUpChecked),
          m_shown(shown) {}
    // The report a case is to be written to; null where it does not fail
    // or enough of its kind are shown.
    std::string* reportFor(const DamageOutcome& outcome);
    // Fails where a checked half of the sweep does not hold, and skips,
    // naming what is not yet expected to hold, where only an unchecked half
    // fails.
    void expectHeld(const char* rowName, const SweepTally& tally, const std::string& summary) const;

private:
    bool m_factsChecked, m_namingChecked, m_madeUpChecked;
    int m_shown;
    std::string m_checked, m_notYet;
    int m_checkedShown = 0, m_notYetShown = 0;
};

// Appends a failing case to a sweep's report: its facts lost, how often it
// was named (`namedWhere` tells where a naming is looked for) and what else
// was named, each list cut to `shown` lines.
void appendDamageOutcome(std::string& report, const DamageOutcome& outcome, const std::string& namedWhere,
                         int shown);

} // namespace HxTest
