#pragma once
// Helpers shared by the DBC tests.

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbc/DbcParser.h"

namespace DbcTest {

// A minimal file head: version, symbols, bit timing and two nodes.
inline QString head(const QString& nodes = QStringLiteral("ECU1 ECU2")) {
    return QStringLiteral("VERSION \"1.0\"\n\nNS_ :\n\tCM_\n\tBA_\n\nBS_:\n\nBU_: %1\n\n").arg(nodes);
}

// Lines 1 to 9 of a small network, numbered for the warnings rows expect:
// nodes E1 and E2; message 100 M from E1 holds A and B, both received by E2;
// message 200 N holds C. The copies differ only in the version text and in
// which node sends N and receives C.
QString smallNetwork(const char* version, const char* senderOfN, const char* receiverOfC);

// Encoding named by the golden file for each fixture ("cp1252" or "utf-8").
inline QString codecName(const QString& goldenEncoding) {
    return goldenEncoding == QLatin1String("cp1252") ? QStringLiteral("windows-1252") : QStringLiteral("UTF-8");
}

// A text as C++ source would write it: quotes, backslashes, line ends and
// tabs escaped, so that a difference in any of them shows.
QString printable(const QString& text);

// A text quoted and escaped as by printable(), so that a failure shows its
// exact characters.
std::string quoted(const QString& value);
std::string quoted(const char* value);

// "key: text" of each value description, in key order, quoted.
std::string values(const QMap<int32_t, QString>& descriptions);

// The names of nodes, messages or signals, in order, `separator` between them.
template <typename Named>
QString namesOf(const std::vector<Named>& items, QChar separator) {
    QStringList names;
    for (const Named& item : items)
        names.append(item.name);
    return names.join(separator);
}

// The line of each warning of the parser's last load, in order.
std::vector<int> warningLines(const Common::DbcParser& parser);

// Runs `expectRow` on each row of a table under the row's form, so that a
// failure names its row and ends that row only.
template <typename Row, std::size_t Size, typename ExpectRow>
void expectEachRow(const Row (&rows)[Size], ExpectRow expectRow) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        expectRow(row);
    }
}

// Every warning of the parser's last load, "file:line: text" a line, for a
// failure message.
std::string allWarnings(const Common::DbcParser& parser);

// The message of that name, nullptr when there is none.
const DbcMessage* findMessage(const DbcDatabase& db, const char* name);
// The message or signal of that name; without one the test fails and an
// empty one stands in, so that the checks after it still run.
const DbcMessage& messageNamed(const DbcDatabase& db, const char* name);
const DbcSignal& signalNamed(const DbcMessage& message, const char* name);
const DbcSignal& signalOf(const DbcDatabase& db, const char* message, const char* name);

// Every difference between the model `expected` and the model `read`, one line
// each, naming the object and the field:
//   message Engine (0x100) signal Rpm: unit: expected "rpm", read "rp"
// Lists of named objects are matched by name, so an invented or lost object
// is named once instead of shifting every object after it. Empty when the
// two hold the same model (the lookups are not compared: they follow the lists).
QStringList modelDifferences(const DbcDatabase& expected, const DbcDatabase& read);

} // namespace DbcTest
