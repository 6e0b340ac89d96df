#pragma once
// Seed/key providers of security access: the user's key algorithm lives in a
// shared library (.so) that exports a GenerateKeyEx-type or a CustomU32-type
// function under a configured name. The library is loaded for each key
// computation and unloaded right after it.

#include <cstdint>
#include <string>
#include <vector>

enum UdsAlgoType : int32_t {
    UDS_ALGO_TYPE_NONE = -1,
    UDS_ALGO_TYPE_GENERATE_KEY_EX = 0,
    UDS_ALGO_TYPE_CUSTOM_U32 = 1,
};

struct UdsSecurityConfig {
    int32_t algoType = UDS_ALGO_TYPE_NONE;
    char dllPath[1024] = {};
    char funcName[256] = {};
    char canoeVariant[256] = {};
    int32_t seedOrder = 0; // 0 big-endian, other little-endian
    int32_t keyOrder = 0;
};

namespace vci::uds {

// C signatures of the two library interfaces.
extern "C" {
typedef int32_t (*GenerateKeyExFunction)(const uint8_t* seed, uint32_t seedLength, uint32_t securityLevel,
                                         const char* variant, uint8_t* keyBuffer, uint32_t keyBufferSize,
                                         uint32_t* keyLength);
typedef uint32_t (*CustomU32Function)(uint32_t seed);
}

// Loads the library at `path` as given (a bare name is taken from the
// working folder, never searched on the library path). Null on failure,
// after logging the loader's reason (dlerror()'s text), which also goes to
// `reason` when given.
void* loadSecurityDll(const char* path, std::string* reason = nullptr);

class SecurityProvider {
public:
    static constexpr uint32_t kKeyBufferSize = 256;

    // Throws std::invalid_argument for an unusable configuration.
    explicit SecurityProvider(const UdsSecurityConfig& config);

    // 0 and the key bytes, or a result code; when the library cannot be
    // loaded, the loader's reason goes to `reason` when given.
    int computeKey(uint8_t level, const std::vector<uint8_t>& seed, std::vector<uint8_t>& key,
                   std::string* reason = nullptr) const;

private:
    int computeGenerateKeyEx(uint8_t level, const std::vector<uint8_t>& seed, std::vector<uint8_t>& key,
                             std::string* reason) const;
    int computeCustomU32(const std::vector<uint8_t>& seed, std::vector<uint8_t>& key, std::string* reason) const;

    UdsSecurityConfig m_config;
};

} // namespace vci::uds
