#pragma once
// The ECU script: a JSON file that describes the simulated ECUs of one CAN
// channel (bus form, identifiers, flow control, timing, sessions, DIDs,
// security levels and scripted rules). Reading never trusts the file:
// every error names the key it found wrong.
//
// {
//   "device": 0, "channel": 0,
//   "bus": {"fd": false, "brs": false, "txDl": 8, "padding": true, "padByte": "0xCC"},
//   "ecus": [{
//     "name": "engine", "requestId": "0x7E0", "responseId": "0x7E8", "functionalIds": ["0x7DF"],
//     "flowControl": {"blockSize": 0, "stMin": "0x00", "waitFrames": 0, "waitIntervalMs": 10,
//                     "overflow": false, "maxReceiveLength": 4095},
//     "timing": {"nBsMs": 1000, "nCrMs": 1000, "s3Ms": 5000, "p2Ms": 50, "p2StarMs": 5000,
//                "busyWhilePending": false},
//     "sessions": [1, 2, 3],
//     "dids": {"0xF190": {"ascii": "WVWZZZ1JZXW000001"}, "0x0101": {"data": "01 02", "writable": true}},
//     "security": {"maxAttempts": 3, "lockoutMs": 1000,
//                  "levels": {"1": {"algorithm": "GenerateKeyEx", "seed": "11 22 33 44", "variant": ""},
//                             "5": {"algorithm": "CustomU32", "seedOrder": "little", "keyOrder": "big"}}},
//     (levels by seed sub-function; "keyLevel" is the level given to the key algorithm,
//      by default the tester's level number (sub-function + 1) / 2; a level already
//      unlocked answers its seed request with a seed of zeros)
//     "rules": [{"request": "22 F1 A0", "exact": false, "count": -1, "response": "62 F1 A0", "fillTo": 4096,
//                "nrc": "0x31", "pending": 4, "pendingIntervalMs": 10, "delayMs": 0, "noResponse": false,
//                "staleBefore": ["7E 00"], "rawBefore": [{"id": "0x7E9", "data": "02 7E 00"}],
//                "wrongSnAtCf": 0, "stopAfterCfs": -1}],
//     "obd": {"vin": "WVWZZZ1JZXW000001", "pids": {"0x0C": "1A F8", "0x0D": "32"}, "dtcs": ["0x0301"]}
//     (OBD-II services 01 to 0A, SAE J1979, answered beside UDS: PID data after the PID byte,
//      trouble codes as their two bytes on the wire)
//   }]
// }
// Numbers may be JSON numbers or hexadecimal strings ("0x7E0"); byte lists
// are hexadecimal pairs, blanks allowed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EcuNode.h"
#include "ObdResponder.h"
#include "UdsServer.h"

namespace EcuSim {

struct EcuSpec {
    std::string name;
    IsoTpParameters transport;
    UdsServerConfig server;
    std::optional<ObdEcuConfig> obd; // also answers OBD-II when set
};

struct EcuScript {
    int device = 0;
    int channel = 0;
    std::vector<EcuSpec> ecus;
};

// False with the reason (naming the key) when the text is no valid script.
bool parseEcuScript(const std::string& jsonText, EcuScript& script, std::string* error);
bool loadEcuScript(const std::string& path, EcuScript& script, std::string* error);

// One node per ECU of the script, each answering with its own UDS server
// (handed out in `servers` when given, in the same order) and, when the ECU
// has OBD-II data, the OBD-II services with its own OBD responder.
std::vector<std::shared_ptr<EcuNode>> buildEcuNodes(const EcuScript& script,
                                                    std::vector<std::shared_ptr<UdsServer>>* servers = nullptr);

// Hexadecimal pairs ("62 F1 90", "62F190") to bytes; false on anything else.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);

} // namespace EcuSim
