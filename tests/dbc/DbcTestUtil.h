#pragma once
// Helpers shared by the DBC tests.

#include <QString>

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

} // namespace DbcTest
