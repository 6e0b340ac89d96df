#pragma once
// The texts a DBC load's cost is measured on: random forms built from the
// characters and words that decide where statements and texts end, the
// forms that once cost quadratic time, and the families whose statements
// each search what came before, each repeated a given number of times
// after a small valid head.

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace DbcCost {

constexpr int kBaseRepetitions = 1000;

enum class Layout { SeparateLines, OneLine };

// The i-th repetition of a series.
using Series = std::function<QString(int)>;

// The head most forms stand after: a valid file's start with a message,
// a signal and an attribute definition the repetitions may name.
QString standardHead(int repetitions);

struct Form {
    std::string name;
    // The head and what stands once before the repetitions, given their count.
    std::function<QString(int)> head = standardHead;
    std::function<QString(int)> opening = [](int) { return QString(); };
    // Each series is repeated in turn: all repetitions of the first, then of the next.
    std::vector<Series> series;
    // What stands once after the repetitions, given their count.
    std::function<QString(int)> closing = [](int) { return QString(); };
    int repetitions = kBaseRepetitions; // at 1x
};

// Quotes, backslashes, ";", comment marks, statement words, a Windows path,
// line breaks and blanks, drawn at random from a fixed seed.
std::vector<Form> randomForms();

// Forms that once read the rest of the file again for each statement or text.
std::vector<Form> knownForms();

// Families in which each statement searches what came before it.
const std::vector<Form>& families();

// The form's text with the given repetitions of each series.
QString fileOf(const Form& form, int repetitions, Layout layout);

} // namespace DbcCost
