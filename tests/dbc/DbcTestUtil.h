#pragma once
// Helpers shared by the DBC tests.

#include <QString>
#include <QStringList>
#include <string>

#include "dbc/DbcParser.h"

namespace DbcTest {

// A minimal file head: version, symbols, bit timing and two nodes.
inline QString head(const QString& nodes = QStringLiteral("ECU1 ECU2")) {
    return QStringLiteral("VERSION \"1.0\"\n\nNS_ :\n\tCM_\n\tBA_\n\nBS_:\n\nBU_: %1\n\n").arg(nodes);
}

// Encoding named by the golden file for each fixture ("cp1252" or "utf-8").
inline QString codecName(const QString& goldenEncoding) {
    return goldenEncoding == QLatin1String("cp1252") ? QStringLiteral("windows-1252") : QStringLiteral("UTF-8");
}

// A text as C++ source would write it: quotes, backslashes, line ends and
// tabs escaped, so that a difference in any of them shows.
QString printable(const QString& text);

// Every warning of the parser's last load, "file:line: text" a line, for a
// failure message.
std::string allWarnings(const Common::DbcParser& parser);

// The message of that name, nullptr when there is none.
const DbcMessage* findMessage(const DbcDatabase& db, const char* name);
// The message or signal of that name; without one the test fails and an
// empty one stands in, so that the checks after it still run.
const DbcMessage& messageNamed(const DbcDatabase& db, const char* name);
const DbcSignal& signalNamed(const DbcMessage& message, const char* name);

// Every difference between the model `expected` and the model `read`, one line
// each, naming the object and the field:
//   message Engine (0x100) signal Rpm: unit: expected "rpm", read "rp"
// Lists of named objects are matched by name, so an invented or lost object
// is named once instead of shifting every object after it. Empty when the
// two hold the same model (the lookups are not compared: they follow the lists).
QStringList modelDifferences(const DbcDatabase& expected, const DbcDatabase& read);

} // namespace DbcTest
