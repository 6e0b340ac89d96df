#include "ldf/LdfData.h"

#include <QRegularExpression>

LdfProtocolVersion detectLdfProtocolVersion(const QString& content) {
    static const QRegularExpression pattern(QStringLiteral("LIN_protocol_version\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch match = pattern.match(content);
    if (!match.hasMatch())
        return LdfProtocolUnknown;
    const QString text = match.captured(1).trimmed();
    if (text == QLatin1String("1.3"))
        return LdfProtocolLin13;
    if (text == QLatin1String("2.0"))
        return LdfProtocolLin20;
    if (text == QLatin1String("2.1"))
        return LdfProtocolLin21;
    if (text == QLatin1String("2.2"))
        return LdfProtocolLin22;
    if (text.startsWith(QLatin1String("J2602"))) {
        if (text == QLatin1String("J2602_1_1.0"))
            return LdfProtocolJ2602_1;
        if (text == QLatin1String("J2602_2_1.0"))
            return LdfProtocolJ2602_2;
        if (text == QLatin1String("J2602_3_1.0"))
            return LdfProtocolJ2602_3;
        return LdfProtocolLin20;
    }
    if (text.startsWith(QLatin1String("ISO17987:"))) {
        const QString year = text.mid(9);
        if (year == QLatin1String("2015"))
            return LdfProtocolIso17987_2015;
        if (year == QLatin1String("2016"))
            return LdfProtocolIso17987_2016;
        if (year == QLatin1String("2017"))
            return LdfProtocolIso17987_2017;
    }
    return LdfProtocolLin20;
}

QString ldfProtocolSummaryName(uint32_t version) {
    static const char* const names[] = {"LIN 1.3",     "LIN 2.0",     "LIN 2.1",        "LIN 2.2",
                                        "J2602 1.1.0", "J2602 2.1.0", "J2602 3.1.0",    "ISO 17987:2015",
                                        "ISO 17987:2016", "ISO 17987:2017"};
    if (version < sizeof(names) / sizeof(names[0]))
        return QString::fromLatin1(names[version]);
    return QStringLiteral("Unknown");
}

std::optional<uint64_t> parseLdfUnsigned(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    uint64_t value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
        if (!hex.match(digits).hasMatch())
            return std::nullopt;
        value = digits.toULongLong(&ok, 16);
    } else {
        static const QRegularExpression dec(QStringLiteral("^[0-9]+$"));
        if (!dec.match(t).hasMatch())
            return std::nullopt;
        value = t.toULongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return value;
}

const QString* LdfEncodingType::logicalText(uint64_t raw) const {
    if (raw > UINT32_MAX)
        return nullptr;
    const auto it = logicalValues.constFind(static_cast<uint32_t>(raw));
    return it == logicalValues.constEnd() ? nullptr : &it.value();
}

uint64_t LdfSignal::initialRawValue() const {
    const QString text = initValueText.trimmed();
    if (!(text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'))))
        return parseLdfUnsigned(text).value_or(0);

    // Byte-array form: element i goes to bit i*b, the first element lowest.
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return 0;
    const int width = (size % 256) / parts.size();
    if (width > 8)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<uint64_t> element = parseLdfUnsigned(parts.at(i));
        const int shift = i * width;
        if (!element || width == 0 || shift >= 64)
            continue;
        const uint64_t mask = (uint64_t(1) << width) - 1;
        value |= (*element & mask) << shift;
    }
    return value;
}

void LdfData::applyInitialValues() {
    for (LdfFrame& frame : frames)
        for (LdfSignal& signal : frame.frameSignals)
            signal.value = signal.initialRawValue();
    for (LdfFrame& frame : diagnosticFrames)
        for (LdfSignal& signal : frame.frameSignals)
            signal.value = signal.initialRawValue();
}
