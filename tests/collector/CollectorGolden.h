#pragma once
// What an independent tool says of the testdata DBC files (tests/data/
// dbc-golden), and the comparison of a signal we read with it under the
// reader's named rules (dbc-golden/RULES.md).

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <utility>

#include "HxTestSupport.h"
#include "dbc/DbcSignal.h"

namespace CollectorTest {

inline QJsonObject golden(const QString& dbcName) {
    QFile file(HxTest::testDataPath("dbc-golden/" + dbcName + ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << dbcName.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QJsonObject goldenMessage(const QJsonObject& view, const QString& name) {
    for (const QJsonValue& message : view.value("messages").toArray())
        if (message.toObject().value("name").toString() == name)
            return message.toObject();
    return {};
}

// The raw range of an integer field through factor and offset, ordered:
// the reader's range for [0|0] (rule derived-range of dbc-golden/RULES.md).
inline std::pair<double, double> derivedRange(const DbcSignal& s) {
    const int bits = std::min<int>(s.size, 64);
    const double lowest = s.isSigned ? -std::ldexp(1.0, bits - 1) : 0;
    const double highest = s.isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    const double a = lowest * s.factor + s.offset, b = highest * s.factor + s.offset;
    return {std::min(a, b), std::max(a, b)};
}

// One exported signal against the golden's signal of its template name, with
// the reader's named rules (dbc-golden/RULES.md).
inline void expectSignalAsGolden(const DbcSignal& signal, const QJsonObject& expected, const QString& where) {
    const std::string context = where.toStdString() + "/" + signal.name.toStdString();
    EXPECT_EQ(signal.startBit, expected.value("start").toInt()) << context;
    EXPECT_EQ(signal.size, expected.value("length").toInt()) << context;
    EXPECT_EQ(signal.bigEndian, expected.value("byte_order").toString() == "big_endian") << context;
    EXPECT_EQ(signal.isSigned, expected.value("is_signed").toBool()) << context;
    EXPECT_EQ(signal.unit, expected.value("unit").toString()) << context;
    EXPECT_EQ(signal.isMultiplexor, expected.value("is_multiplexer").toBool()) << context;
    const bool isFloat = expected.value("is_float").toBool();
    EXPECT_EQ(signal.valueType != 0, isFloat) << context;
    // A float signal keeps its written scaling too; only decoding leaves it out.
    EXPECT_DOUBLE_EQ(signal.factor, expected.value("scale").toDouble()) << context;
    EXPECT_DOUBLE_EQ(signal.offset, expected.value("offset").toDouble()) << context;
    if (expected.value("minimum").isNull() && expected.value("maximum").isNull()) {
        if (signal.valueType == 1 || signal.valueType == 2) { // float-ignores-scaling: the type's limits
            const double limit = signal.valueType == 1 ? 3.4028234663852886e38 : 1.7976931348623157e308;
            EXPECT_DOUBLE_EQ(signal.minimum, -limit) << context;
            EXPECT_DOUBLE_EQ(signal.maximum, limit) << context;
            return;
        }
        const auto [low, high] = derivedRange(signal);
        EXPECT_DOUBLE_EQ(signal.minimum, low) << context;
        EXPECT_DOUBLE_EQ(signal.maximum, high) << context;
        return;
    }
    const double a = expected.value("minimum").toDouble(), b = expected.value("maximum").toDouble();
    EXPECT_DOUBLE_EQ(signal.minimum, std::min(a, b)) << context; // ordered-range
    EXPECT_DOUBLE_EQ(signal.maximum, std::max(a, b)) << context;
}

} // namespace CollectorTest
