#pragma once
// A simulated ECU bootloader: takes a download (34 RequestDownload, 36
// TransferData, 37 RequestTransferExit), checks the image's CRC-32 by
// RoutineControl and runs an erase routine that answers response-pending
// first. Sessions, security access, reset and tester present come from a
// UdsServer underneath. Everything the server received is kept, so a test
// compares it with the image.

#include <cstdint>
#include <memory>
#include <vector>

#include "UdsServer.h"

namespace EcuSim {

struct FlashServerConfig {
    UdsServerConfig uds;
    // maxNumberOfBlockLength of the 74 answer: the longest TransferData
    // request, service byte and counter included. 0 answers 74 00.
    uint32_t maxBlockLength = 0x0FFF;
    uint16_t checksumRid = 0x0202;
    uint16_t eraseRid = 0xFF00;
    int erasePendingCount = 0;       // 7F 31 78 this many times before the erase answer
    int erasePendingIntervalMs = 20;
};

// What the server holds; copied out under its lock.
struct FlashServerState {
    uint32_t address = 0;       // of the last RequestDownload
    uint32_t announced = 0;     // its length
    std::vector<uint8_t> received;
    std::vector<uint8_t> counters; // every block sequence counter taken, in order
    bool transferActive = false;
    int transfersCompleted = 0; // ended by 37 with every announced byte
    int transfersAborted = 0;   // left incomplete (a new 34, or 37 too early)
    int checksumChecks = 0;
    bool lastChecksumMatched = false;
    int erases = 0;
};

// zlib's CRC-32 (ISO-HDLC), written here so the simulator shares no code
// with the product's checksum.
uint32_t crc32IsoHdlc(const uint8_t* data, size_t size);

class FlashServer {
public:
    explicit FlashServer(FlashServerConfig config);

    FlashServerState state() const;
    // The node to add to an EcuBus. Node and server share one state, so the
    // node may outlive the server: a bus keeps taking frames until its
    // simulator stops, which may be after the server went out of scope.
    std::shared_ptr<EcuNode> makeNode(const IsoTpParameters& transport);

private:
    class Bootloader;
    std::shared_ptr<Bootloader> m_bootloader;
};

} // namespace EcuSim
