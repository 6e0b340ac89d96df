// A seed/key library for tests: the well-behaved functions and failing
// variants. Key of GenerateKeyEx: each seed byte XOR 0xA5, plus the level,
// then the variant's first character (when there is one).

#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t GenerateKeyEx(const uint8_t* seed, uint32_t seedLength,
                                                             uint32_t level, const char* variant, uint8_t* key,
                                                             uint32_t keySize, uint32_t* keyLength) {
    if (seedLength > keySize)
        return 1;
    for (uint32_t i = 0; i < seedLength; ++i)
        key[i] = uint8_t((seed[i] ^ 0xA5) + level);
    *keyLength = seedLength;
    if (variant && variant[0] != '\0' && seedLength < keySize)
        key[(*keyLength)++] = uint8_t(variant[0]);
    return 0;
}

__attribute__((visibility("default"))) int32_t GenerateKeyExFails(const uint8_t*, uint32_t, uint32_t, const char*,
                                                                  uint8_t*, uint32_t, uint32_t*) {
    return 3;
}

__attribute__((visibility("default"))) int32_t GenerateKeyExOversized(const uint8_t*, uint32_t, uint32_t,
                                                                      const char*, uint8_t*, uint32_t,
                                                                      uint32_t* keyLength) {
    *keyLength = 300;
    return 0;
}

__attribute__((visibility("default"))) int32_t GenerateKeyExEmpty(const uint8_t*, uint32_t, uint32_t, const char*,
                                                                  uint8_t*, uint32_t, uint32_t* keyLength) {
    *keyLength = 0;
    return 0;
}

// 32-bit seed to 32-bit key: rotate left by 8, XOR 0x12345678.
__attribute__((visibility("default"))) uint32_t CustomU32(uint32_t seed) {
    return ((seed << 8) | (seed >> 24)) ^ 0x12345678u;
}

} // extern "C"
