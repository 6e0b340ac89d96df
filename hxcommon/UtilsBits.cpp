#include "hxcommon/Utils.h"

#include <algorithm>

// Signal bit placement in DBC numbering: bit n is bit n%8 of byte n/8.
//
// Two views of a frame are used below:
// - little-endian (Intel) fields are contiguous in the "LSB order" where
//   position n is simply DBC bit n;
// - big-endian (Motorola) fields are contiguous in the "MSB order" where
//   position p is bit 7 - p%8 of byte p/8 (bit 0 = MSB of byte 0).
// Both getters and setters work a byte at a time, never allocate and never
// touch a byte at or beyond `length`. Positions are computed in int so a
// start bit near 65535 plus a large size cannot wrap.

namespace Common {

namespace {

constexpr int kMaxFieldBits = 64;

inline uint64_t lowMask(int bits) {
    return bits >= 64 ? ~uint64_t(0) : ((uint64_t(1) << bits) - 1);
}

inline int msbOrderPosition(int dbcBit) {
    return (dbcBit / 8) * 8 + (7 - dbcBit % 8);
}

inline int dbcBitFromMsbOrder(int position) {
    return (position / 8) * 8 + (7 - position % 8);
}

// Reads `bits` (1..64) bits upward from LSB-order position `lsb`; bytes at or
// beyond `length` read as zero.
uint64_t readLsbOrder(const uint8_t* data, int length, int lsb, int bits) {
    const int firstByte = lsb / 8;
    const int lastByte = std::min((lsb + bits - 1) / 8, length - 1);
    uint64_t value = 0;
    int shift = -(lsb % 8);
    for (int byte = firstByte; byte <= lastByte; ++byte, shift += 8) {
        const uint64_t b = data[byte];
        value |= shift < 0 ? (b >> -shift) : (b << shift);
    }
    return value & lowMask(bits);
}

// Reads `bits` (1..64) bits of a big-endian field whose most significant bit
// is MSB-order position `msb`; bytes at or beyond `length` read as zero.
uint64_t readMsbOrder(const uint8_t* data, int length, int msb, int bits) {
    const int lsb = msb + bits - 1; // MSB-order position of the field's LSB
    int byte = msb / 8;
    const int lastByte = lsb / 8;
    auto byteAt = [&](int index) -> uint64_t { return index < length ? data[index] : 0; };

    // Bits of the first byte that belong to the field: from the field's MSB
    // down to bit 0 of that byte, or fewer when the field ends inside it.
    const int firstAvailable = 8 - msb % 8;
    if (byte == lastByte)
        return (byteAt(byte) >> (7 - lsb % 8)) & lowMask(bits);
    uint64_t value = byteAt(byte) & lowMask(firstAvailable);
    int remaining = bits - firstAvailable;
    for (++byte; byte < lastByte; ++byte, remaining -= 8)
        value = (value << 8) | byteAt(byte);
    // Last byte: only its top `remaining` (1..8) bits belong to the field.
    value = (value << remaining) | (byteAt(byte) >> (8 - remaining));
    return value;
}

void writeLsbOrder(uint8_t* data, int lsb, int bits, uint64_t raw) {
    const int firstByte = lsb / 8;
    const int lastByte = (lsb + bits - 1) / 8;
    const uint64_t value = raw & lowMask(bits);
    const uint64_t fieldMask = lowMask(bits);
    int shift = -(lsb % 8);
    for (int byte = firstByte; byte <= lastByte; ++byte, shift += 8) {
        const uint8_t valueBits = uint8_t(shift < 0 ? (value << -shift) : (value >> shift));
        const uint8_t maskBits = uint8_t(shift < 0 ? (fieldMask << -shift) : (fieldMask >> shift));
        data[byte] = uint8_t((data[byte] & ~maskBits) | (valueBits & maskBits));
    }
}

void writeMsbOrder(uint8_t* data, int msb, int bits, uint64_t raw) {
    const int lsb = msb + bits - 1;
    const int firstByte = msb / 8;
    const int lastByte = lsb / 8;
    const uint64_t value = raw & lowMask(bits);
    const uint64_t fieldMask = lowMask(bits);
    // The field's LSB sits at bit (7 - lsb%8) of the last byte; walk back
    // towards the first byte, each step 8 bits further into the value.
    int shift = -(7 - lsb % 8);
    for (int byte = lastByte; byte >= firstByte; --byte, shift += 8) {
        const uint8_t valueBits = uint8_t(shift < 0 ? (value << -shift) : (shift >= 64 ? 0 : value >> shift));
        const uint8_t maskBits = uint8_t(shift < 0 ? (fieldMask << -shift) : (shift >= 64 ? 0 : fieldMask >> shift));
        data[byte] = uint8_t((data[byte] & ~maskBits) | (valueBits & maskBits));
    }
}

bool fieldFits(int endBitExclusive, uint8_t length) {
    return endBitExclusive <= int(length) * 8;
}

} // namespace

int Utils::setSignalValueByLSB(uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size, uint64_t raw) {
    if (!data || size == 0 || size > kMaxFieldBits)
        return -1;
    if (!fieldFits(int(startBit) + size, length))
        return -2;
    writeLsbOrder(data, startBit, size, raw);
    return 0;
}

int Utils::setSignalValueByMSB(uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size, uint64_t raw) {
    if (!data || size == 0 || size > kMaxFieldBits)
        return -1;
    const int msb = msbOrderPosition(startBit);
    if (!fieldFits(msb + size, length))
        return -2;
    writeMsbOrder(data, msb, size, raw);
    return 0;
}

uint64_t Utils::getUnsignedSignalValueByLSB(const uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size) {
    if (!data || size == 0 || int(startBit) >= int(length) * 8)
        return 0;
    // A field wider than 64 bits yields its low 64 bits.
    const int bits = std::min<int>(size, kMaxFieldBits);
    return readLsbOrder(data, length, startBit, bits);
}

uint64_t Utils::getUnsignedSignalValueByMSB(const uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size) {
    if (!data || size == 0)
        return 0;
    int msb = msbOrderPosition(startBit);
    int bits = size;
    if (bits > kMaxFieldBits) { // keep the low 64 bits, which end the field
        msb += bits - kMaxFieldBits;
        bits = kMaxFieldBits;
    }
    if (msb >= int(length) * 8)
        return 0;
    return readMsbOrder(data, length, msb, bits);
}

std::set<uint16_t> Utils::getSignalActualSetBits(uint16_t startBit, uint16_t size, bool bigEndian) {
    // Positions beyond the largest frame (64 bytes) cannot collide with
    // anything, and listing them would only cost memory for absurd sizes.
    constexpr int kFrameBits = 64 * 8;
    std::set<uint16_t> bits;
    if (!bigEndian) {
        const int end = std::min(int(startBit) + int(size), kFrameBits);
        for (int bit = startBit; bit < end; ++bit)
            bits.insert(uint16_t(bit));
        return bits;
    }
    const int msb = msbOrderPosition(startBit);
    const int end = std::min(msb + int(size), kFrameBits);
    for (int position = msb; position < end; ++position)
        bits.insert(uint16_t(dbcBitFromMsbOrder(position)));
    return bits;
}

uint16_t Utils::getSignalActualStartBit(uint16_t startBit, uint16_t size, bool bigEndian) {
    if (!bigEndian || size == 0)
        return startBit;
    const int lsbPosition = msbOrderPosition(startBit) + int(size) - 1;
    return uint16_t(std::min(dbcBitFromMsbOrder(lsbPosition), 0xFFFF));
}

} // namespace Common
