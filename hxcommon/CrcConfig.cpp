/*
 * Computes a CRC over a chosen byte range, with the algorithm, range and result byte order taken
 * from a CrcConfig. computeCrc checks the config, finds the model's parameters, cuts the range and
 * runs a table-driven loop over it, one byte per step. The lookup tables are built together on
 * first use and shared by later calls. A config can also be turned into 28 raw bytes and back.
 */
#include "hxcommon/CrcConfig.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace Common {

namespace {

struct CrcModel {
    uint8_t id;
    int width;
    // In unreflected form for every model; buildTable reverses it where reflected is set.
    uint32_t poly;
    uint32_t init;
    bool reflected; // input and output reflected together in every model we offer
    uint32_t xorOut;
};

constexpr CrcModel kModels[] = {
    {CrcAlgorithm_Crc16CcittFalse, 16, 0x1021, 0xFFFF, false, 0x0000},
    {CrcAlgorithm_Crc16Arc, 16, 0x8005, 0x0000, true, 0x0000},
    {CrcAlgorithm_Crc32Mpeg2, 32, 0x04C11DB7, 0xFFFFFFFF, false, 0x00000000},
    {CrcAlgorithm_Crc32IsoHdlc, 32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF},
    {CrcAlgorithm_Crc32C, 32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF},
};

// Returns a pointer into kModels itself, which tableFor needs to work out its index; nullptr for
// an unknown id.
const CrcModel* findModel(uint8_t id)
{
    for (const CrcModel& model : kModels) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

// Reverses the lowest bits of value: 0x8005 over 16 bits becomes 0xA001. Bits above that width are
// dropped.
uint32_t reflect(uint32_t value, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (1u << i))
            out |= 1u << (bits - 1 - i);
    }
    return out;
}

using CrcTable = std::array<uint32_t, 256>;

// Reflected models shift right with the reflected polynomial; the others
// work on the register aligned to the top of 32 bits, so one table form
// serves 16- and 32-bit models alike.
CrcTable buildTable(const CrcModel& model)
{
    CrcTable table{};
    if (model.reflected) {
        const uint32_t poly = reflect(model.poly, model.width);
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? (crc >> 1) ^ poly : crc >> 1;
            table[byte] = crc;
        }
    } else {
        // Puts a 16-bit polynomial in the top half: 0x1021 becomes 0x10210000. That is also
        // table[1], since the set bit of byte 1 reaches the top only for the eighth step.
        const uint32_t poly = model.poly << (32 - model.width);
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t crc = byte << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ poly : crc << 1;
            table[byte] = crc;
        }
    }
    return table;
}

const CrcTable& tableFor(const CrcModel& model)
{
    // One table per model, built once; function-local statics are
    // initialised thread-safely.
    static const std::array<CrcTable, std::size(kModels)> tables = [] {
        std::array<CrcTable, std::size(kModels)> built{};
        for (size_t i = 0; i < std::size(kModels); ++i)
            built[i] = buildTable(kModels[i]);
        return built;
    }();
    // The model must be an element of kModels, not a copy, or this subtraction gives no valid
    // index.
    return tables[static_cast<size_t>(&model - kModels)];
}

uint32_t runModel(const CrcModel& model, const uint8_t* data, uint64_t size)
{
    const CrcTable& table = tableFor(model);
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t mask = model.width == 32 ? 0xFFFFFFFFu : (1u << model.width) - 1u;
    if (model.reflected) {
        uint32_t crc = reflect(model.init, model.width);
        for (uint64_t i = 0; i < size; ++i)
            crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
        return (crc ^ model.xorOut) & mask;
    }
    uint32_t crc = model.init << (32 - model.width);
    for (uint64_t i = 0; i < size; ++i)
        crc = table[((crc >> 24) ^ data[i]) & 0xFFu] ^ (crc << 8);
    return ((crc >> (32 - model.width)) ^ model.xorOut) & mask;
}

uint32_t swapBytes(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

} // namespace

// Copies the struct as it lies in memory, so field order, padding and the machine's byte order
// shape these bytes.
std::array<uint8_t, 28> crcConfigBytes(const CrcConfig& config)
{
    std::array<uint8_t, 28> bytes{};
    std::memcpy(bytes.data(), &config, bytes.size());
    return bytes;
}

CrcConfig crcConfigFromBytes(const std::array<uint8_t, 28>& bytes)
{
    CrcConfig config;
    std::memcpy(&config, bytes.data(), bytes.size());
    return config;
}

CrcConfig defaultCrcConfig()
{
    CrcConfig config;
    config.algorithm = CrcAlgorithm_Crc32IsoHdlc;
    config.unitBits = 8;
    config.toolTag[0] = 0x00;
    config.toolTag[1] = 0x06;
    config.toolTag[2] = 0x38;
    config.toolTag[3] = 0x00;
    return config;
}

// Empty means usable, otherwise the first problem found. The range is left to computeCrc, which
// knows the data size.
std::string crcConfigProblem(const CrcConfig& config)
{
    if (!findModel(config.algorithm))
        return fmt::format("unknown CRC algorithm {:#04x}", config.algorithm);
    if (config.unitBits != 8)
        return fmt::format("input unit of {} bits is not supported", config.unitBits);
    if (config.resultOrder > 1)
        return fmt::format("unknown result byte order {}", config.resultOrder);
    return {};
}

uint32_t computeCrc(const CrcConfig& config, const uint8_t* data, uint64_t size, bool* ok)
{
    // Cleared first so that every early return reports failure. The returned 0 cannot tell:
    // CRC-32/ISO-HDLC over no bytes is 0 as well.
    if (ok)
        *ok = false;
    const CrcModel* model = findModel(config.algorithm);
    if (!model || !crcConfigProblem(config).empty())
        return 0;
    const uint64_t offset = config.rangeOffset;
    if (offset > size)
        return 0;
    const uint64_t length = config.rangeLength == 0 ? size - offset : config.rangeLength;
    // Compared with what is left, because offset plus length could wrap. With size 10 and offset
    // 4, a length of 0 means 6 bytes and a length of 7 is refused.
    if (length > size - offset)
        return 0;
    uint32_t crc = runModel(*model, data ? data + offset : nullptr, data ? length : 0);
    if (config.resultOrder == 1)
        crc = swapBytes(crc);
    if (ok)
        *ok = true;
    return crc;
}

} // namespace Common
