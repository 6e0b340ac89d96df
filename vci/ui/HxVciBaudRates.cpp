/*
 * Supplies the CAN, CAN FD and LIN rate lists as label and bit/s pairs, and checks a rate typed by
 * hand against bounds the caller passes in. Nothing ties the two together: a typed rate need not
 * be in a list.
 */
#include "vci/ui/HxVciBaudRates.h"

const HxVciBaudRateItems& canBaudRateItems() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. Labels can be rounded; the number beside them is the rate in bit/s.
    static const HxVciBaudRateItems items = {
        {QStringLiteral("1 Mbit/s"), 1000000},    {QStringLiteral("800 kbit/s"), 800000},
        {QStringLiteral("500 kbit/s"), 500000},   {QStringLiteral("400 kbit/s"), 400000},
        {QStringLiteral("250 kbit/s"), 250000},   {QStringLiteral("200 kbit/s"), 200000},
        {QStringLiteral("160 kbit/s"), 160000},   {QStringLiteral("125 kbit/s"), 125000},
        {QStringLiteral("100 kbit/s"), 100000},   {QStringLiteral("83.3 kbit/s"), 83300},
        {QStringLiteral("80 kbit/s"), 80000},     {QStringLiteral("62.5 kbit/s"), 62500},
        {QStringLiteral("50 kbit/s"), 50000},     {QStringLiteral("40 kbit/s"), 40000},
        {QStringLiteral("33.33 kbit/s"), 33333},
    };
    return items;
}

const HxVciBaudRateItems& canFdBaudRateItems() {
    static const HxVciBaudRateItems items = {
        {QStringLiteral("8 Mbit/s"), 8000000},    {QStringLiteral("5 Mbit/s"), 5000000},
        {QStringLiteral("4 Mbit/s"), 4000000},    {QStringLiteral("2.5 Mbit/s"), 2500000},
        {QStringLiteral("2 Mbit/s"), 2000000},    {QStringLiteral("1.6 Mbit/s"), 1600000},
        {QStringLiteral("1.25 Mbit/s"), 1250000}, {QStringLiteral("1 Mbit/s"), 1000000},
        {QStringLiteral("800 kbit/s"), 800000},   {QStringLiteral("500 kbit/s"), 500000},
        {QStringLiteral("400 kbit/s"), 400000},   {QStringLiteral("250 kbit/s"), 250000},
        {QStringLiteral("200 kbit/s"), 200000},
    };
    return items;
}

const HxVciBaudRateItems& linBaudRateItems() {
    static const HxVciBaudRateItems items = {
        {QStringLiteral("19.2 kbit/s"), 19200}, {QStringLiteral("10.4 kbit/s"), 10400},
        {QStringLiteral("9.6 kbit/s"), 9600},   {QStringLiteral("4.8 kbit/s"), 4800},
        {QStringLiteral("2.4 kbit/s"), 2400},
    };
    return items;
}

std::optional<uint32_t> parseTypedBaudRate(const QString& text, HxVciBaudBounds bounds) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Turns away signs, units and exponents such as "+500000", "500k" or "5e5" before the
    // conversion.
    for (const QChar c : trimmed)
        if (!c.isDigit())
            return std::nullopt;
    bool ok = false;
    // Parsed in 64 bits so that 4294967297 fails the bounds instead of wrapping to 1 in the cast
    // below; longer numbers clear ok. With the LIN bounds "2400" passes, with the CAN bounds it is
    // below 10000 and gives nothing.
    const qulonglong value = trimmed.toULongLong(&ok);
    if (!ok || value < bounds.minimum || value > bounds.maximum)
        return std::nullopt;
    return uint32_t(value);
}
