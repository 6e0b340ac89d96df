#pragma once
// Helpers shared by the gateway configurator tests.

#include <QDir>
#include <QFile>
#include <cstdint>
#include <random>
#include <vector>

#include "HxTestSupport.h"

namespace BridgeTest {

using Bytes = std::vector<uint8_t>;

// The identifier, length, flags and data bytes of a device-link transmit frame.
struct Sent {
    uint32_t id;
    uint8_t length;
    uint8_t flags;
    Bytes data;
};
inline Sent decode(const Bytes& wire) {
    // AA 55 proto cmd ch sub len16 | 16-byte head | data | 00
    const uint8_t* head = wire.data() + 8;
    Sent s;
    s.id = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    s.length = head[4];
    s.flags = head[5];
    s.data.assign(head + 16, head + 16 + s.length);
    return s;
}

inline QString scratchFile(const QString& folder, const QString& name) {
    QDir().mkpath(HxTest::workDir() + "/" + folder);
    return HxTest::workDir() + "/" + folder + "/" + name;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A few random byte edits (changed, cut, inserted JSON punctuation).
inline QByteArray mutate(QByteArray bytes, std::mt19937& random) {
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = int(random() % uint32_t(bytes.size()));
        switch (random() % 3) {
        case 0: bytes[at] = char(random() % 256); break;
        case 1: bytes.remove(at, 1 + int(random() % 20)); break;
        default: bytes.insert(at, "[]{},:\"9-"[random() % 9]); break;
        }
    }
    return bytes;
}

} // namespace BridgeTest
