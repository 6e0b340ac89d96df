/*
 * Turns a security access seed into a key by calling a function in a configured shared library.
 * The constructor checks the configuration once, and computeKey then picks one of two calling
 * conventions by algorithm type. Both paths go through the same order: load the library, look up
 * the function, call it, and turn its result into key bytes. A local owner holds the library
 * handle, so it is closed on each way out of a computation. Failures found on the way are logged
 * and come back as result codes.
 */
#include "diag/uds/SecurityAccess.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/log/HxLog.h"
#include "diag/uds/UdsResultCodes.h"

namespace vci::uds {

namespace {

// Reads a fixed-size config field up to its first NUL, or up to `capacity` when the field is
// filled to the last byte and has none.
std::string textOf(const char* field, size_t capacity) {
    size_t length = 0;
    while (length < capacity && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

// Lets a unique_ptr own the dlopen handle, so that early returns also close the library.
struct LibraryCloser {
    void operator()(void* handle) const {
        if (handle)
            dlclose(handle);
    }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// Looks `name` up in the loaded library; logs and returns null when absent.
void* findFunction(void* library, const std::string& name, const std::string& path) {
    // Drops an older loader error. The outcome below is judged by the null pointer alone.
    dlerror();
    void* function = dlsym(library, name.c_str());
    if (!function)
        logError("[VCI-UDS-SEC] Could not find function '{}' in DLL '{}'.", name, path);
    return function;
}

} // namespace

// The returned handle belongs to the caller, who has to dlclose it; the callers below hand it to a
// LibraryHandle at once.
void* loadSecurityDll(const char* path, std::string* reason) {
    // dlopen searches the library path for a name without a slash; a
    // configured path is meant as a file, so a bare name is taken from the
    // working folder.
    std::string file = path ? path : "";
    // "key.so" becomes "./key.so", while "lib/key.so" and "/opt/key.so" stay as they are.
    if (!file.empty() && file.find('/') == std::string::npos)
        file = "./" + file;
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one is reported as a
    // load error and not in the middle of the key call. RTLD_LOCAL keeps its symbols from being
    // used by libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlopen reports through dlerror() alone; errno holds nothing of it.
        const char* error = dlerror();
        std::string message = error ? error : "unknown error";
        // Two rounds are enough to strip one CR LF pair from the end, so that the log entry stays
        // on one line.
        for (int i = 0; i < 2 && !message.empty() && (message.back() == '\n' || message.back() == '\r'); ++i)
            message.pop_back();
        logError("[VCI-UDS-SEC] System error while loading DLL '{}': {}", path ? path : "", message);
        if (reason)
            *reason = message;
    }
    return handle;
}

// An empty function name is refused for CustomU32 alone, because GenerateKeyEx has a default name.
// An unknown algorithm type passes here and is turned down by computeKey.
SecurityProvider::SecurityProvider(const UdsSecurityConfig& config) : m_config(config) {
    if (m_config.algoType == UDS_ALGO_TYPE_NONE)
        throw std::invalid_argument("Security algorithm type is not specified (UDS_ALGO_TYPE_NONE).");
    if (textOf(m_config.dllPath, sizeof(m_config.dllPath)).empty())
        throw std::invalid_argument("Security algorithm DLL path is empty.");
    if (m_config.algoType == UDS_ALGO_TYPE_CUSTOM_U32 && textOf(m_config.funcName, sizeof(m_config.funcName)).empty())
        throw std::invalid_argument("Function name for CustomU32 algorithm must be specified.");
}

// `level` reaches the GenerateKeyEx type alone; a CustomU32 function sees nothing but the seed.
// `key` is meaningful only when the result is UDS_OK.
int SecurityProvider::computeKey(uint8_t level, const std::vector<uint8_t>& seed, std::vector<uint8_t>& key,
                                 std::string* reason) const {
    switch (m_config.algoType) {
    case UDS_ALGO_TYPE_GENERATE_KEY_EX:
        return computeGenerateKeyEx(level, seed, key, reason);
    case UDS_ALGO_TYPE_CUSTOM_U32:
        return computeCustomU32(seed, key, reason);
    default:
        logError("[VCI-UDS-SEC] Unknown algorithm type configured: {}", m_config.algoType);
        return UDS_ERR_CONFIG;
    }
}

int SecurityProvider::computeGenerateKeyEx(uint8_t level, const std::vector<uint8_t>& seed,
                                           std::vector<uint8_t>& key, std::string* reason) const {
    const std::string path = textOf(m_config.dllPath, sizeof(m_config.dllPath));
    // Must stay in scope until the call below has returned, since closing the library may unmap
    // the function's code.
    LibraryHandle library(loadSecurityDll(path.c_str(), reason));
    if (!library) {
        logError("[VCI-UDS-SEC] Failed to load DLL: {}", path);
        return UDS_ERR_SECURITY_DLL_LOAD;
    }
    std::string name = textOf(m_config.funcName, sizeof(m_config.funcName));
    if (name.empty())
        name = "GenerateKeyEx";
    auto function = reinterpret_cast<GenerateKeyExFunction>(findFunction(library.get(), name, path));
    if (!function)
        return UDS_ERR_SECURITY_FUNCTION_NOT_FOUND;
    const std::string variant = textOf(m_config.canoeVariant, sizeof(m_config.canoeVariant));
    // The library writes straight into the vector, so it needs its full 256 bytes before the call.
    // Error returns after this point leave it at that size.
    key.assign(kKeyBufferSize, 0);
    uint32_t keyLength = 0;
    logDebug("[VCI-UDS-SEC] Calling '{}' (Level: {}, SeedSize: {}, Variant: '{}')", name, level, seed.size(), variant);
    const int32_t result = function(seed.data(), uint32_t(seed.size()), level, variant.c_str(), key.data(),
                                    kKeyBufferSize, &keyLength);
    if (result != 0) {
        logError("[VCI-UDS-SEC] Algorithm function '{}' returned an error code: {}.", name, result);
        return UDS_ERR_SECURITY_FUNCTION_FAILED;
    }
    // A larger length cannot describe bytes in this buffer, and the resize below would pad the key
    // with zeros the library never produced.
    if (keyLength > kKeyBufferSize) {
        logError("[VCI-UDS-SEC] Algorithm DLL returned a key size ({}) that exceeds the internal buffer ({}).",
                 keyLength, kKeyBufferSize);
        return UDS_ERR_SECURITY_FUNCTION_FAILED;
    }
    // Cuts the buffer to what the library reported: a keyLength of 4 leaves the first 4 of 256
    // bytes.
    key.resize(keyLength);
    return UDS_OK;
}

int SecurityProvider::computeCustomU32(const std::vector<uint8_t>& seed, std::vector<uint8_t>& key,
                                       std::string* reason) const {
    // Checked before loading, so a seed that does not fit into 32 bits, or does not fill them,
    // never causes the library to be opened.
    if (seed.size() != 4) {
        logError("[VCI-UDS-SEC] CustomU32 algorithm expects a 4-byte seed, but received {} bytes.", seed.size());
        return UDS_ERR_SECURITY_INVALID_SEED;
    }
    const std::string path = textOf(m_config.dllPath, sizeof(m_config.dllPath));
    LibraryHandle library(loadSecurityDll(path.c_str(), reason));
    if (!library) {
        logError("[VCI-UDS-SEC] Failed to load DLL: {}", path);
        return UDS_ERR_SECURITY_DLL_LOAD;
    }
    const std::string name = textOf(m_config.funcName, sizeof(m_config.funcName));
    auto function = reinterpret_cast<CustomU32Function>(findFunction(library.get(), name, path));
    if (!function)
        return UDS_ERR_SECURITY_FUNCTION_NOT_FOUND;
    uint32_t seedValue = 0;
    for (int i = 0; i < 4; ++i) {
        // For the seed 12 34 56 78, order 0 shifts by 24, 16, 8, 0 and gives 0x12345678; another
        // order shifts by 0, 8, 16, 24 and gives 0x78563412.
        const int shift = m_config.seedOrder == 0 ? 24 - 8 * i : 8 * i;
        seedValue |= uint32_t(seed[size_t(i)]) << shift;
    }
    logDebug("[VCI-UDS-SEC] Calling '{}' (Seed as U32: {:#x})", name, seedValue);
    const uint32_t keyValue = function(seedValue);
    logDebug("[VCI-UDS-SEC] Algorithm returned Key as U32: {:#x}", keyValue);
    key.resize(4);
    for (int i = 0; i < 4; ++i) {
        // The key has its own byte order, independent of the seed's: 0xA1B2C3D4 becomes A1 B2 C3
        // D4 with order 0 and D4 C3 B2 A1 otherwise.
        const int shift = m_config.keyOrder == 0 ? 24 - 8 * i : 8 * i;
        key[size_t(i)] = uint8_t(keyValue >> shift);
    }
    return UDS_OK;
}

} // namespace vci::uds
