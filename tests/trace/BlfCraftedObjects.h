#pragma once
// Crafted BLF objects of every handled kind and of skipped ones, with the
// header forms and short objects the reader must accept: the hand
// expectations of the parser test and the seeds of the mutation test.

#include <vector>

#include "../binlog/BlfBuilder.h"
#include "binlog/binlog.h"

namespace BlfTest {

inline Bytes fdPayload100(uint8_t flags, uint8_t dlc, uint32_t id, uint8_t fdFlags, uint8_t valid) {
    Bytes p(20 + 64);
    put<uint16_t>(p, 0, 2);
    p[2] = flags;
    p[3] = dlc;
    put<uint32_t>(p, 4, id);
    put<uint32_t>(p, 8, 4242); // frame length
    p[12] = 33;                 // arbitration bits
    p[13] = fdFlags;
    p[14] = valid;
    for (int i = 0; i < 64; ++i)
        p[20 + size_t(i)] = uint8_t(0xA0 + i);
    return p;
}

inline Bytes fdPayload101(uint8_t dlc, uint8_t valid, uint32_t id, uint32_t flags, size_t dataBytes) {
    Bytes p(40 + dataBytes);
    p[0] = 3;
    p[1] = dlc;
    p[2] = valid;
    put<uint32_t>(p, 4, id);
    put<uint32_t>(p, 8, 1000);  // frame length
    put<uint32_t>(p, 12, flags);
    put<uint32_t>(p, 16, 500000);
    put<uint32_t>(p, 20, 2000000);
    put<uint32_t>(p, 24, 7);
    put<uint32_t>(p, 28, 8);
    put<uint16_t>(p, 32, 99); // bit count
    p[34] = 1;                // Tx
    put<uint32_t>(p, 36, 0xABCDE);
    for (size_t i = 0; i < dataBytes; ++i)
        p[40 + i] = uint8_t(i + 1);
    return p;
}

inline std::vector<Bytes> craftedObjects() {
    Bytes driverError(8);
    put<uint16_t>(driverError, 0, 1);
    put<uint32_t>(driverError, 4, 0x1f);
    Bytes statistic(32);
    put<uint16_t>(statistic, 0, 1);
    put<uint16_t>(statistic, 2, 2504);
    put<uint32_t>(statistic, 4, 10);  // standard data
    put<uint32_t>(statistic, 8, 11);  // extended data
    put<uint32_t>(statistic, 12, 12); // standard remote
    put<uint32_t>(statistic, 16, 13); // extended remote
    put<uint32_t>(statistic, 20, 14); // errors
    put<uint32_t>(statistic, 24, 15); // overloads
    return {
        // 10 µs time unit: 150000 × 10 µs = 1.5 s.
        object(1, canMessage(1, 0, 2, 0x123, {1, 2}), 150000, binlog::kTimeTenMicroseconds),
        // Version-2 header, 1.5e9 ns, DLC 15 on a classic frame: 8 bytes.
        object(1, canMessage(2, 0x01, 15, 0x80000456, {1, 2, 3, 4, 5, 6, 7, 8}), 1500000000, 2, 2),
        // Remote frame keeps its DLC, no data.
        object(1, canMessage(1, 0x80, 4, 0x7FF, {9, 9, 9, 9}), 3),
        // Type 100, valid bytes 0 and DLC 3: three bytes; EDL set, BRS.
        object(100, fdPayload100(0, 3, 0x10, 0x03, 0), 4),
        // Type 100, valid 0 and DLC 9: dlc2len gives 12 bytes.
        object(100, fdPayload100(0, 9, 0x11, 0x01, 0), 5),
        // Type 100 with EDL clear: a classic frame on an FD channel.
        object(100, fdPayload100(0, 8, 0x12, 0x00, 8), 6),
        // Short type 101 storing only 12 of the 64 data bytes, DLC 15.
        object(101, fdPayload101(15, 0, 0x80000020, 0x1000 | 0x2000 | 0x4000, 12), 7),
        // Type 101 with EDL clear: classic.
        object(101, fdPayload101(4, 4, 0x21, 0, 8), 8),
        // Skipped silently, then a LIN message (type 20) twice: warned once.
        object(65, Bytes(16), 9), object(115, Bytes(16), 9), object(20, Bytes(16), 9), object(20, Bytes(16), 9),
        object(31, driverError, 10),
        object(4, statistic, 11),
        // A system variable as stored: 32 fixed bytes, the name, the value.
        object(72, systemVariable(1, "xyz", valueBytes<double>({2.0})), 12),
    };
}

} // namespace BlfTest
