/*
 * Simulates a control unit that is woken and put to sleep by host frames, and builds one from
 * option text. attachDcuEcu parses the text into an EcuConfig and adds the peer to the simulator.
 * From then on onCanTransmit moves the state on wake and sleep frames, while the thread in run
 * makes the timed changes and sends the unit's frames. Both work on the same state, deadlines and
 * counters under one mutex, and onCanTransmit notifies the thread so that it recomputes its next
 * deadline. The mutex is held during sends, so a port must not call back into the peer from them
 * on the same thread.
 */
#include "DcuEcuPeer.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace HxDcuSim {

EcuConfig EcuConfig::doorUnit(int periodMs) {
    EcuConfig config;
    config.frames = {{0x3A0, 0, {0x01, 0x02, 0x12, 0x34, 0x7D, 0, 0, 0}, periodMs},
                     {0x3A1, 0, {0x00, 0, 0, 0, 0, 0, 0, 0}, periodMs}};
    return config;
}

namespace {

// Empty text gives no parts, and a trailing separator adds none, but an empty part between two
// separators is kept. In a fault list "ok//talk" therefore has three cycles, the middle one
// healthy.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

bool number(const std::string& text, int base, uint64_t& value) {
    // Without this check empty text would pass as 0, because strtoull would leave end at the
    // terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, base);
    // The whole text must be used up, so "12x" is refused.
    return end && *end == '\0';
}

// Parses the faults of one cycle: "stop=300+err=123" sets stopAfterMs to 300 and adds error frame
// 0x123. Identifiers are hexadecimal, other numbers decimal. A known key with a malformed number
// fails its condition and ends up in the last branch as an unknown fault.
bool parseFault(const std::string& text, CycleFault& fault, std::string* error) {
    for (const std::string& token : split(text, '+')) {
        const size_t eq = token.find('=');
        const std::string key = token.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : token.substr(eq + 1);
        uint64_t n = 0;
        // Adds nothing; it lets a healthy cycle hold a place in the list.
        if (key == "ok") {
        } else if (key == "noanswer") {
            fault.neverAnswer = true;
        } else if (key == "talk") {
            fault.keepTalkingAfterSleep = true;
        } else if (key == "stop" && number(value, 10, n)) {
            fault.stopAfterMs = int(n);
        } else if (key == "err" && number(value, 16, n)) {
            fault.errorFrames.push_back(uint32_t(n));
        } else if (key == "wrong") {
            const std::vector<std::string> f = split(value, '.');
            uint64_t id = 0, start = 0, size = 0, raw = 0;
            if (f.size() != 4 || !number(f[0], 16, id) || !number(f[1], 10, start) || !number(f[2], 10, size) ||
                !number(f[3], 10, raw) || size < 1 || size > 64 || start + size > 512) {
                if (error)
                    *error = "bad wrong value '" + value + "' (ID.startbit.size.value)";
                return false;
            }
            fault.wrongValues.push_back({uint32_t(id), int(start), int(size), raw});
        } else {
            if (error)
                *error = "unknown fault '" + token + "'";
            return false;
        }
    }
    return true;
}

} // namespace

bool parseEcuSpec(const std::string& text, EcuConfig& config, std::string* error) {
    // Kept aside and applied after the loop, so the period reaches all frames wherever it stands
    // in the text.
    int period = -1;
    for (const std::string& item : split(text, ',')) {
        if (item.empty())
            continue;
        // Splits at the first '=' only, so "faults=stop=300" keeps "stop=300" as its value.
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            if (error)
                *error = "expected key=value: '" + item + "'";
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        uint64_t n = 0;
        if ((key == "wake" || key == "sleep") && number(value, 16, n))
            (key == "wake" ? config.wakeIds : config.sleepIds) = {uint32_t(n)};
        else if (key == "delay" && number(value, 10, n))
            config.answerDelayMs = int(n);
        else if (key == "quiet" && number(value, 10, n))
            config.quietDelayMs = int(n);
        else if (key == "period" && number(value, 10, n) && n > 0)
            period = int(n);
        else if (key == "faults") {
            // A later faults key replaces an earlier one. On an error the config keeps whatever
            // was parsed before it.
            config.faults.clear();
            for (const std::string& cycle : split(value, '/')) {
                CycleFault fault;
                if (!parseFault(cycle, fault, error))
                    return false;
                config.faults.push_back(fault);
            }
        } else {
            if (error)
                *error = "bad option '" + item + "'";
            return false;
        }
    }
    if (period > 0)
        for (EcuFrame& frame : config.frames)
            frame.periodMs = period;
    return true;
}

DcuEcuPeer::DcuEcuPeer(EcuConfig c) : config(std::move(c)) {}

DcuEcuPeer::~DcuEcuPeer() { detached(); }

void DcuEcuPeer::attached(HxVciSim::BusPeerPort& p) {
    std::lock_guard<std::mutex> lock(mutex);
    port = &p;
    stopping = false;
    if (!thread.joinable())
        thread = std::thread([this] { run(); });
}

void DcuEcuPeer::detached() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Joined without the lock, as run needs the mutex to see the stop flag.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared after the join because run uses port without testing it for null.
    port = nullptr;
}

// Call with the mutex held. The count before the increment picks the fault: with two faults
// configured, the first two wake-ups take entries 0 and 1 and the third gets a healthy default.
void DcuEcuPeer::startCycle(Clock::time_point now) {
    const size_t index = size_t(stats.wakeUps);
    fault = index < config.faults.size() ? config.faults[index] : CycleFault();
    ++stats.wakeUps;
    // Otherwise a stop deadline from the previous cycle would silence this one.
    stopTalkingSet = false;
    if (fault.neverAnswer) {
        // The wake-up has been counted already, so the next wake frame moves on to the next fault
        // entry.
        state = State::Asleep;
        return;
    }
    state = State::Answering;
    answerAt = now + std::chrono::milliseconds(config.answerDelayMs);
}

void DcuEcuPeer::onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    ++stats.received;
    ++stats.receivedById[frame.id];
    const bool wakeFrame = std::find(config.wakeIds.begin(), config.wakeIds.end(), frame.id) != config.wakeIds.end();
    const bool sleepFrame =
        std::find(config.sleepIds.begin(), config.sleepIds.end(), frame.id) != config.sleepIds.end();
    // An identifier in both sets counts as a wake frame.
    if (wakeFrame) {
        ++stats.wakeFrames;
        // Periodic wake frames keep coming while it is awake; only a wake
        // frame to a sleeping (or falling asleep) unit starts a cycle.
        if (state == State::Asleep || state == State::Quieting)
            startCycle(now);
    } else if (sleepFrame) {
        ++stats.sleepFrames;
        if (state == State::Answering) {
            state = State::Asleep; // put back to sleep before it answered
        } else if (state == State::Awake) {
            state = State::Quieting;
            // The unit goes on sending until this time. Further sleep frames find it Quieting and
            // do not push the deadline back.
            silentAt = now + std::chrono::milliseconds(config.quietDelayMs);
        }
    }
    wake.notify_all();
}

std::vector<uint8_t> DcuEcuPeer::dataFor(const EcuFrame& frame) const {
    // Works on a copy, so the configured data stays intact for healthy cycles.
    std::vector<uint8_t> data = frame.data;
    for (const WrongValue& wrong : fault.wrongValues) {
        if (wrong.id != frame.id)
            continue;
        for (int i = 0; i < wrong.size; ++i) {
            const int bit = wrong.startBit + i;
            // Bits beyond the frame's data are dropped; the frame does not grow.
            if (size_t(bit / 8) >= data.size())
                break;
            // Start bit 10, size 3 and value 5 touch bits 2 to 4 of byte 1: bits 2 and 4 are set
            // and bit 3 is cleared, so 0x08 becomes 0x14.
            const uint8_t mask = uint8_t(1u << (bit % 8));
            if ((wrong.value >> i) & 1u)
                data[size_t(bit / 8)] |= mask;
            else
                data[size_t(bit / 8)] &= uint8_t(~mask);
        }
    }
    return data;
}

bool DcuEcuPeer::isTalking() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state == State::Awake || (state == State::Quieting && fault.keepTalkingAfterSleep);
}

EcuCounters DcuEcuPeer::counters() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stats;
}

void DcuEcuPeer::run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const auto now = Clock::now();
        if (state == State::Answering && now >= answerAt) {
            state = State::Awake;
            // Makes all frames due in this same pass. Sending states are reached only through
            // here, so nextDue has an entry for each frame whenever it is indexed.
            nextDue.assign(config.frames.size(), now);
            if (fault.stopAfterMs >= 0) {
                // Counted from the answer, not from the wake frame. With stop=300 and a period of
                // 100 the unit sends at about 0, 100 and 200 ms and is then silent, though its
                // state stays Awake until a sleep frame comes.
                stopTalkingAt = now + std::chrono::milliseconds(fault.stopAfterMs);
                stopTalkingSet = true;
            }
            for (uint32_t id : fault.errorFrames) {
                port->sendCanError(id);
                ++stats.errorFramesSent;
            }
        }
        if (state == State::Quieting && now >= silentAt && !fault.keepTalkingAfterSleep)
            state = State::Asleep;
        const bool talking = (state == State::Awake || (state == State::Quieting)) &&
                             !(stopTalkingSet && now >= stopTalkingAt);
        // The longest sleep when nothing is due; the deadlines below can only shorten it.
        Clock::time_point next = now + std::chrono::milliseconds(500);
        if (state == State::Answering)
            next = std::min(next, answerAt);
        // A unit that keeps talking never acts on silentAt. Once that time had passed, including
        // it would make the loop spin.
        if (state == State::Quieting && !fault.keepTalkingAfterSleep)
            next = std::min(next, silentAt);
        if (talking) {
            for (size_t i = 0; i < config.frames.size(); ++i) {
                if (now >= nextDue[i]) {
                    HxVciSim::SimCanFrame frame;
                    frame.id = config.frames[i].id;
                    frame.flags = config.frames[i].flags;
                    frame.data = dataFor(config.frames[i]);
                    port->sendCan(frame);
                    ++stats.sent;
                    // At least 1 ms, since a period of zero would be due again on each pass
                    // without any wait.
                    nextDue[i] = now + std::chrono::milliseconds(std::max(1, config.frames[i].periodMs));
                }
                next = std::min(next, nextDue[i]);
            }
            if (stopTalkingSet)
                next = std::min(next, std::max(now, stopTalkingAt));
        }
        // An early or spurious wake-up does no harm, because each pass compares the clock with the
        // deadlines afresh.
        wake.wait_until(lock, next);
    }
}

} // namespace HxDcuSim

#include "HxVciSimulator.h"

namespace HxDcuSim {

std::shared_ptr<DcuEcuPeer> attachDcuEcu(HxVciSim::Simulator& sim, const std::string& option, std::string* error) {
    const size_t first = option.find(':');
    // In "0:1:wake=500" the colons are at 1 and 3. Without a second colon the channel runs to the
    // end of the text and the door unit keeps its defaults.
    const size_t second = first == std::string::npos ? std::string::npos : option.find(':', first + 1);
    uint64_t device = 0, channel = 0;
    if (first == std::string::npos || !number(option.substr(0, first), 10, device) ||
        !number(option.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1), 10,
                channel) ||
        int(device) >= sim.options().deviceCount || int(channel) >= sim.options().canChannels) {
        if (error)
            *error = "expected DEVICE:CHANNEL[:options] of a simulated CAN channel, got '" + option + "'";
        return nullptr;
    }
    EcuConfig config = EcuConfig::doorUnit();
    // parseEcuSpec has filled in the error by the time it returns false.
    if (second != std::string::npos && !parseEcuSpec(option.substr(second + 1), config, error))
        return nullptr;
    auto peer = std::make_shared<DcuEcuPeer>(config);
    sim.addPeer(int(device), 1, int(channel), peer);
    // The caller shares the very object given to the simulator, so it can read the counters while
    // the simulation runs.
    return peer;
}

} // namespace HxDcuSim
