#pragma once
// A loaded LIN description as a list of named fields ("frame 'F' id" = "16"),
// so that two readings compare field by field and each difference names its
// object and field.

#include "ldf/LdfParser.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace LdfTest {

using ModelFields = std::vector<std::pair<QString, QString>>; // in model order

// Every field the reader fills: header, nodes and their attributes, the
// signal catalogue, encodings, frames of every kind with their signals, and
// schedule tables. Numbers the model keeps as written (initial values,
// command arguments) are given by value, so that 0x10 and 16 read alike.
ModelFields modelFields(const Common::LdfParser& parser);

// "field: expected -> actual" for each field that differs, is missing or is
// new, at most `limit` of them, in model order.
QStringList fieldDifferences(const ModelFields& expected, const ModelFields& actual, int limit, int* total = nullptr);

} // namespace LdfTest
