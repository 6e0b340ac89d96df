#pragma once
// Parameters of the image checksum that Firmware::calculateChecksum computes
// and an ECU's checksum routine has to agree with. The record is 28 bytes,
// copied whole by the configuration that carries it:
//
//   offset  size  field         meaning
//   0       1     algorithm     the CRC model (CrcAlgorithm below); 0x09 is
//                               CRC-32/ISO-HDLC, the CRC of zlib and Ethernet
//   1       1     unitBits      bits per input unit; only 8 (bytes) is read
//   2..3    2     (unused)      no value; ignored
//   4..7    4     rangeOffset   first image byte covered (little-endian),
//                               0 = the first byte of the image
//   8..11   4     rangeLength   bytes covered from rangeOffset (little-endian),
//                               0 = up to the end of the image
//   12..17  6     (reserved)    zero; ignored
//   18..21  4     toolTag       bytes the configuration carries for the ECU's
//                               tool chain (00 06 38 00 by default); not used
//                               by the computation
//   22      1     resultOrder   0 the CRC value as computed, 1 its four bytes
//                               swapped (for ECUs that compare the value as
//                               stored little-endian)
//   23      1     (unused)      no value; ignored
//   24..27  4     (reserved)    zero; ignored
//
// The default record (defaultCrcConfig) selects CRC-32/ISO-HDLC over the
// whole image with the value as computed.

#include <array>
#include <cstdint>
#include <string>

namespace Common {

enum CrcAlgorithm : uint8_t {
    CrcAlgorithm_Crc16CcittFalse = 0x01, // width 16, poly 0x1021, init 0xFFFF, not reflected
    CrcAlgorithm_Crc16Arc = 0x02,        // width 16, poly 0x8005, init 0, reflected
    CrcAlgorithm_Crc32Mpeg2 = 0x08,      // width 32, poly 0x04C11DB7, init ~0, not reflected, no final xor
    CrcAlgorithm_Crc32IsoHdlc = 0x09,    // width 32, poly 0x04C11DB7, init ~0, reflected, final xor ~0
    CrcAlgorithm_Crc32C = 0x0A,          // width 32, poly 0x1EDC6F41, init ~0, reflected, final xor ~0
};

#pragma pack(push, 1)
struct CrcConfig {
    uint8_t algorithm = 0;
    uint8_t unitBits = 0;
    uint8_t unused2[2] = {0, 0};
    uint32_t rangeOffset = 0;
    uint32_t rangeLength = 0;
    uint8_t reserved12[6] = {0, 0, 0, 0, 0, 0};
    uint8_t toolTag[4] = {0, 0, 0, 0};
    uint8_t resultOrder = 0;
    uint8_t unused23 = 0;
    uint8_t reserved24[4] = {0, 0, 0, 0};
};
#pragma pack(pop)
static_assert(sizeof(CrcConfig) == 28, "the CRC configuration is a 28-byte record");

// The record as its 28 bytes and back (configurations keep the bytes).
std::array<uint8_t, 28> crcConfigBytes(const CrcConfig& config);
CrcConfig crcConfigFromBytes(const std::array<uint8_t, 28>& bytes);

// 09 08 .. .. 00*14 00 06 38 00 00 .. 00*4 (unnamed bytes zero).
CrcConfig defaultCrcConfig();

// Empty when the record can be computed; otherwise the reason
// ("unknown CRC algorithm 0x05", "input unit of 16 bits is not supported").
std::string crcConfigProblem(const CrcConfig& config);

// The CRC of the bytes with the record's model and range. A record that
// cannot be computed (see crcConfigProblem) or a range outside the data
// gives ok = false and 0.
uint32_t computeCrc(const CrcConfig& config, const uint8_t* data, uint64_t size, bool* ok = nullptr);

} // namespace Common
