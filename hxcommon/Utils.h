#pragma once
// Small services shared by every subsystem. Implementations are split by
// theme: UtilsKeys/UtilsSystem.cpp (keys, files, threads, addresses, crash
// handling, priority), UtilsBits.cpp (signal bit placement), UtilsSockets.cpp.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Common {

class Utils {
public:
    // Composite key: a<<48 | b<<32 | c. The lowest byte is c's lowest byte.
    static uint64_t makeUtilsKey(uint16_t a, uint16_t b, uint32_t c);
    static void parseUtilsKey(uint64_t key, uint16_t& a, uint16_t& b);

    // Signal bits in DBC numbering (bit n = bit n%8 of byte n/8). LSB variant
    // (@1): startBit is the least significant bit, counting up. MSB variant
    // (@0): startBit is the most significant bit, counting down within a
    // byte, then on to bit 7 of the next byte. Setters return 0 when placed;
    // they refuse null data, size 0 or above 64 and any bit beyond `length`
    // bytes. Getters are zero-extended and never read beyond `length`.
    static int setSignalValueByMSB(uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size, uint64_t raw);
    static int setSignalValueByLSB(uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size, uint64_t raw);
    static uint64_t getUnsignedSignalValueByMSB(const uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size);
    static uint64_t getUnsignedSignalValueByLSB(const uint8_t* data, uint8_t length, uint16_t startBit, uint16_t size);
    // Bit positions covered, in one numbering for both byte orders.
    static std::set<uint16_t> getSignalActualSetBits(uint16_t startBit, uint16_t size, bool bigEndian);
    // DBC bit number of the signal's least significant bit.
    static uint16_t getSignalActualStartBit(uint16_t startBit, uint16_t size, bool bigEndian);

    static bool fileExists(const std::string& utf8Path);
    // Creates the missing parent folders of a file path.
    static bool ensureFilePath(const std::string& utf8FilePath);

    // Sockets (POSIX descriptors).
    static int setReceiveTimeout(int socket, int milliseconds); // 0 = ok
    static int setSocketSendBufferSize(int socket, int sizeKiB); // 0 = failure
    static int getSocketSendBufferSize(int socket);
    static int getSocketReceiveBufferSize(int socket);

    // Dotted IPv4 of every interface that is up, loopback excluded. When an
    // override list is set (tests, loopback-only runs) it is returned as is.
    static std::vector<std::string> getAllLocalIPv4s();
    static void setLocalIPv4Override(const std::vector<std::string>& addresses);
    static std::string getThreadIdString();

    // The crash routine runs at most once per process, always in a normal
    // thread context: from std::terminate on the failing thread, or for a
    // fatal signal (SEGV, ABRT, FPE, ILL, BUS) on a watchdog thread woken by
    // the handler; the signal is then re-raised with its default action.
    static void registerCrashHandler(void (*routine)());
    static void setupCrashHandler();
    // The system's text for an error number with the number beside it, as
    // "Connection refused (111)".
    static std::string systemErrorText(int errnum);
    // Raises the scheduling priority when the process may; never fails.
    static void setProcessHighPriority();
};

} // namespace Common
