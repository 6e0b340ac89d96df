#pragma once
// One CAN frame of a DCU test's wake-up or sleep list. The frame's flags
// (extended, FD, bit-rate switch, remote) are not part of the record: they
// come from the DBC message of the same identifier.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace DCUTest {

struct TestMessage {
    uint32_t id = 0;     // CAN identifier without flag bits
    uint32_t period = 0; // ms; 0 sends once
    uint32_t delay = 0;  // ms
    QByteArray data;     // at most 64 bytes

    bool operator==(const TestMessage& other) const {
        return id == other.id && period == other.period && delay == other.delay && data == other.data;
    }
};

} // namespace DCUTest
