#pragma once
// Field readers shared by the gateway configuration files: a key that is
// missing or holds no integral number keeps the field's current value.

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <cstdint>

namespace bridges {

// An integral JSON number stored into the field's width (an u8 keeps the low
// 8 bits); anything else leaves the field as it is.
template <typename T>
void readJsonInt(const QJsonObject& object, const char* key, T& field) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return;
    const double d = value.toDouble();
    if (d != double(qint64(d)))
        return; // not integral (also out of the 64-bit range)
    field = T(uint64_t(qint64(d)));
}

} // namespace bridges
