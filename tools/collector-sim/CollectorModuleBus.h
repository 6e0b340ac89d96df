#pragma once
// Simulated CAN data-acquisition modules (temperature, voltage, current,
// frequency) sharing one CAN channel of a simulated device. Written from the
// module protocol's wire facts only, sharing no code with the host side:
// - a request is an extended frame with identifier 1: byte 0 command, bytes
//   1-4 the target serial number (little-endian, FFFFFFFF = every module),
//   byte 5 sub-command, bytes 6-7 a value;
// - Identify (3E) is answered with 7E, type, channel count;
// - WorkMode (10) and WriteSetting (2E) with command + 40, sub-command;
// - every answer has the module's serial number as its (extended) identifier.
// Each module records the settings written to it. A working module that
// knows its first message identifier sends its measurements on it.
//
// Knobs per module: silent, a wrong sub-command in its answers, answers late
// (beyond the host's time-out), a discovery answer of two bytes only.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hxvci-sim/BusPeer.h"

namespace CollectorSim {

struct ModuleSpec {
    uint32_t serial = 0;
    int type = 1;          // 1..4; anything else for tests of invalid answers
    uint8_t channels = 8;
    bool silent = false;
    bool wrongSubCommand = false;
    int answerDelayMs = 0;
    bool shortDiscoveryAnswer = false;
};

// What the host wrote into one module; -1 = never written.
struct ModuleSettings {
    int firstMessageId = -1;
    int frequency = -1;
    int canType = -1;
    std::map<int, int> measureRange;  // channel -> code
    std::map<int, int> outputVoltage; // channel -> code
    int closeWrites = 0;
    bool working = true;
    int identifies = 0;
    // Every request addressed to the module (broadcasts included), data bytes.
    std::vector<std::vector<uint8_t>> requests;
};

class CollectorModuleBus : public HxVciSim::BusPeer {
public:
    explicit CollectorModuleBus(std::vector<ModuleSpec> modules);
    ~CollectorModuleBus() override;

    void attached(HxVciSim::BusPeerPort& port) override;
    void detached() override;
    void onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) override;

    std::vector<ModuleSpec> modules() const;
    // Changes a module's knobs (matched by serial); false when unknown.
    bool setSpec(const ModuleSpec& spec);
    ModuleSettings settings(uint32_t serial) const;
    // Measurement frames sent since attached.
    uint64_t measurementFrames() const { return m_measurementFrames.load(); }

private:
    struct Module {
        ModuleSpec spec;
        ModuleSettings settings;
        std::chrono::steady_clock::time_point nextSend;
        uint16_t counter = 0;
    };
    void answer(Module& module, const std::vector<uint8_t>& request);
    void measurementLoop();

    mutable std::mutex m_mutex;
    std::vector<Module> m_modules;
    HxVciSim::BusPeerPort* m_port = nullptr;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
    std::atomic<uint64_t> m_measurementFrames{0};
};

// "D:CH:SERIAL/TYPE/CHANNELS[/silent][/wrongsub][/late=MS][/short],..." for
// the simulator's option, e.g. "0:0:0x1001/1/8,0x2001/2/16/late=3000".
bool parseModuleOption(const std::string& text, int& device, int& channel, std::vector<ModuleSpec>& modules,
                       std::string* error);

} // namespace CollectorSim
