/*
 * Packs three integers into one 64-bit key and unpacks the upper two; also checks and prepares
 * UTF-8 paths, taking filesystem failures as error codes.
 */
#include "hxcommon/Utils.h"

#include <filesystem>

namespace Common {

uint64_t Utils::makeUtilsKey(uint16_t a, uint16_t b, uint32_t c) {
    return (static_cast<uint64_t>(a) << 48) | (static_cast<uint64_t>(b) << 32) | c;
}

void Utils::parseUtilsKey(uint64_t key, uint16_t& a, uint16_t& b) {
    a = static_cast<uint16_t>(key >> 48);
    // The cast keeps 16 bits, cutting off a, which sits above b.
    b = static_cast<uint16_t>(key >> 32);
}

bool Utils::fileExists(const std::string& utf8Path) {
    std::error_code ec;
    return !utf8Path.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(utf8Path), ec);
}

bool Utils::ensureFilePath(const std::string& utf8FilePath) {
    const std::filesystem::path parent = std::filesystem::u8path(utf8FilePath).parent_path();
    if (parent.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // Asked again because create_directories returns false for an existing directory.
    return std::filesystem::is_directory(parent, ec);
}

} // namespace Common
