#pragma once
// A simulated door control unit on one CAN channel of a simulated device.
// Host frames of its wake set wake it: after an answer delay it sends its own
// frames, each on its period, until a frame of its sleep set arrives; a quiet
// delay later it falls silent. Every wake frame that finds it not awake (not
// answering, not talking) starts a new cycle, and faults are given per cycle,
// so one run mixes good and bad cycles; a unit that never answers in a cycle
// stays asleep, so the next wake frame starts the next cycle. It counts what
// it received and what it sent.
//
// Written from the bus behaviour alone; it shares no code with the tester.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"

namespace HxDcuSim {

struct EcuFrame {
    uint32_t id = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> data;
    int periodMs = 100;
};

// A signal value the ECU gets wrong in a faulty cycle: `size` bits from
// `startBit` (little-endian bit numbering) of frame `id` set to `value`.
struct WrongValue {
    uint32_t id = 0;
    int startBit = 0;
    int size = 8;
    uint64_t value = 0;
};

struct CycleFault {
    bool neverAnswer = false;
    int stopAfterMs = -1;              // fall silent this long into the wake hold
    bool keepTalkingAfterSleep = false;
    std::vector<uint32_t> errorFrames; // error frames sent when it answers
    std::vector<WrongValue> wrongValues;

    bool healthy() const {
        return !neverAnswer && stopAfterMs < 0 && !keepTalkingAfterSleep && errorFrames.empty() &&
               wrongValues.empty();
    }
};

struct EcuConfig {
    std::vector<uint32_t> wakeIds{0x500};
    std::vector<uint32_t> sleepIds{0x501};
    int answerDelayMs = 50;
    int quietDelayMs = 100;
    std::vector<EcuFrame> frames;
    // Cycle i (0-based, counted by wake-ups) takes faults[i]; later cycles
    // are healthy.
    std::vector<CycleFault> faults;

    // The door unit of the test database: DCU_Status 0x3A0 (DoorState 1,
    // LockState 2, WindowPos 0x1234 Motorola) and DCU_Alive 0x3A1.
    static EcuConfig doorUnit(int periodMs = 100);
};

// "wake=500,sleep=501,delay=50,quiet=100,period=100,faults=ok/noanswer/stop=300/talk/err=1FFFFFFF+err=123/
// wrong=3A0.0.8.7": every key optional; cycle faults separated by '/', the faults of one cycle by '+'.
bool parseEcuSpec(const std::string& text, EcuConfig& config, std::string* error);

struct EcuCounters {
    uint64_t received = 0;       // host frames seen
    uint64_t wakeFrames = 0;
    uint64_t sleepFrames = 0;
    uint64_t wakeUps = 0;        // cycles started
    uint64_t sent = 0;           // own frames put on the bus
    uint64_t errorFramesSent = 0;
    std::map<uint32_t, uint64_t> receivedById;
};

class DcuEcuPeer : public HxVciSim::BusPeer {
public:
    explicit DcuEcuPeer(EcuConfig config);
    ~DcuEcuPeer() override;

    void attached(HxVciSim::BusPeerPort& port) override;
    void detached() override;
    void onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) override;

    EcuCounters counters() const;
    bool isTalking() const;

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Asleep, Answering, Awake, Quieting };

    void run();
    void startCycle(Clock::time_point now);
    std::vector<uint8_t> dataFor(const EcuFrame& frame) const;

    const EcuConfig config;
    mutable std::mutex mutex;
    std::condition_variable wake;
    HxVciSim::BusPeerPort* port = nullptr;
    std::thread thread;
    bool stopping = false;
    State state = State::Asleep;
    Clock::time_point answerAt, silentAt, stopTalkingAt;
    bool stopTalkingSet = false;
    CycleFault fault;
    std::vector<Clock::time_point> nextDue;
    EcuCounters stats;
};

} // namespace HxDcuSim

namespace HxVciSim {
class Simulator;
}

namespace HxDcuSim {
// "D:C" or "D:C:<options>": a door unit (EcuConfig::doorUnit, then the options)
// on CAN channel C (0-based) of device D. The option of the simulator
// executable; false with a reason for a bad text.
std::shared_ptr<DcuEcuPeer> attachDcuEcu(HxVciSim::Simulator& sim, const std::string& option, std::string* error);
} // namespace HxDcuSim
