/*
 * Plays a set of acquisition modules on a simulated CAN channel and parses the option text that
 * defines them. Host frames enter through onCanTransmit, which hands each addressed module to
 * answer; that records the request, changes the module's settings and replies through the port.
 * Between attached and detached a thread runs measurementLoop, which reads the same settings to
 * decide which modules send and when. One mutex guards the modules, the port and the stop flag,
 * and it is held while frames are sent, so the port must not call back into this object from
 * sendCan on the same thread.
 */
#include "CollectorModuleBus.h"

#include <cstdlib>
#include <sstream>

namespace CollectorSim {

namespace {
constexpr uint32_t RequestId = 1;
constexpr uint32_t Everyone = 0xFFFFFFFFu;
constexpr uint8_t Identify = 0x3E, WorkMode = 0x10, WriteSetting = 0x2E;

// Needs at + 4 to lie inside data; onCanTransmit checks for five bytes before it reads at offset
// 1. The bytes 01 10 00 00 give 0x1001.
uint32_t readU32(const std::vector<uint8_t>& data, size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
           | uint32_t(data[at + 3]) << 24;
}
} // namespace

CollectorModuleBus::CollectorModuleBus(std::vector<ModuleSpec> modules) {
    // The empty time point is the clock's epoch, so a module's first measurement is due as soon as
    // its settings allow it.
    for (const ModuleSpec& spec : modules)
        m_modules.push_back(Module{spec, {}, {}, 0});
}

CollectorModuleBus::~CollectorModuleBus() {
    detached();
}

void CollectorModuleBus::attached(HxVciSim::BusPeerPort& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_port = &port;
    m_stop = false;
    // The thread is joinable until detached has joined it, so a second call only swaps the port
    // and a later one can start a new thread.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { measurementLoop(); });
}

void CollectorModuleBus::detached() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_port = nullptr;
    }
    m_wake.notify_all();
    // The join happens outside the lock because measurementLoop must take the mutex again before
    // it can see m_stop and return. A repeated call, such as the destructor's, finds nothing to
    // join.
    if (m_thread.joinable())
        m_thread.join();
}

void CollectorModuleBus::onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t) {
    if (frame.id != RequestId || !frame.isExtended() || frame.data.size() < 5)
        return;
    const uint32_t target = readU32(frame.data, 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Module& module : m_modules)
        if (target == Everyone || target == module.spec.serial)
            answer(module, frame.data);
    m_wake.notify_all();
}

// Under the mutex.
void CollectorModuleBus::answer(Module& module, const std::vector<uint8_t>& request) {
    ModuleSettings& settings = module.settings;
    // Recorded before any check, so silent modules and requests that get no answer show up here
    // too.
    settings.requests.push_back(request);
    const uint8_t command = request[0];
    HxVciSim::SimCanFrame reply;
    reply.id = module.spec.serial;
    reply.flags = HxVciSim::SimCanFrame::Extended;
    if (command == Identify) {
        ++settings.identifies;
        reply.data = {0x7E, uint8_t(module.spec.type), module.spec.channels};
        if (module.spec.shortDiscoveryAnswer)
            reply.data.resize(2);
    } else if ((command == WorkMode || command == WriteSetting) && request.size() >= 6) {
        const uint8_t sub = request[5];
        if (command == WorkMode) {
            if (sub == 1) {
                settings.working = true;
                // Makes the first frames due now instead of at the end of an interval left from
                // before the stop.
                module.nextSend = std::chrono::steady_clock::now();
            } else if (sub == 3) {
                settings.working = false;
            }
        } else if (request.size() >= 8) {
            const uint8_t b6 = request[6], b7 = request[7];
            // The shift binds tighter than the or: b6 = 0x34 and b7 = 0x12 give 0x1234.
            // Sub-commands 3 and 4 instead take the two bytes separately, as channel and code.
            const int littleEndian = b6 | b7 << 8;
            switch (sub) {
            case 1: settings.firstMessageId = littleEndian; break;
            case 2: settings.frequency = littleEndian; break;
            case 3: settings.measureRange[b6] = b7; break;
            case 4: settings.outputVoltage[b6] = b7; break;
            case 5: settings.canType = littleEndian; break;
            case 0xFF: ++settings.closeWrites; break;
            default: break;
            }
        }
        // The wrong sub-command flips the top bit, so 1 comes back as 0x81, which differs from the
        // request whatever its value.
        reply.data = {uint8_t(command + 0x40), uint8_t(module.spec.wrongSubCommand ? sub ^ 0x80 : sub), 0, 0, 0, 0,
                      0, 0};
    } else {
        return;
    }
    // Silence suppresses just the reply; the settings above have already changed.
    if (!module.spec.silent && m_port)
        m_port->sendCan(reply, module.spec.answerDelayMs);
}

// Working modules send their channels, four 16-bit values per frame, on
// consecutive identifiers from their first message identifier.
void CollectorModuleBus::measurementLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        for (Module& module : m_modules) {
            const ModuleSettings& s = module.settings;
            // Both values start at -1, so although a module is working from the start it sends
            // nothing until the host has written its first identifier and its interval.
            if (!s.working || s.firstMessageId < 0 || s.frequency <= 0 || module.spec.silent || !m_port)
                continue;
            if (now < module.nextSend)
                continue;
            // Counted from now, not from the previous due time, so a late pass shifts the schedule
            // and causes no burst to catch up.
            module.nextSend = now + std::chrono::milliseconds(s.frequency);
            // Rounds up: 6 channels need (6 + 3) / 4 = 2 frames. The last frame is still filled
            // with four values.
            const int frames = (module.spec.channels + 3) / 4;
            ++module.counter;
            for (int f = 0; f < frames; ++f) {
                HxVciSim::SimCanFrame frame;
                frame.id = uint32_t(s.firstMessageId + f);
                frame.flags = HxVciSim::SimCanFrame::Extended;
                for (int c = 0; c < 4; ++c) {
                    // The base value identifies the channel and the counter makes it move. Frame
                    // 1, position 2 is index 6, so with the counter at 1 the value is 1601, sent
                    // as 41 06.
                    const uint16_t value = uint16_t(1000 + 100 * (f * 4 + c) + module.counter % 50);
                    frame.data.push_back(uint8_t(value));
                    frame.data.push_back(uint8_t(value >> 8));
                }
                m_port->sendCan(frame);
                ++m_measurementFrames;
            }
        }
        // Gives up the mutex while waiting, which lets requests in. Needs no predicate, since each
        // pass checks all conditions again.
        m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
}

std::vector<ModuleSpec> CollectorModuleBus::modules() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ModuleSpec> specs;
    for (const Module& module : m_modules)
        specs.push_back(module.spec);
    return specs;
}

bool CollectorModuleBus::setSpec(const ModuleSpec& spec) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Module& module : m_modules) {
        if (module.spec.serial == spec.serial) {
            // Replaces the spec alone; settings, counter and next send time carry on.
            module.spec = spec;
            return true;
        }
    }
    return false;
}

ModuleSettings CollectorModuleBus::settings(uint32_t serial) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Module& module : m_modules)
        if (module.spec.serial == serial)
            return module.settings;
    // An unknown serial gives the same result as a module nobody has written to.
    return {};
}

bool parseModuleOption(const std::string& text, int& device, int& channel, std::vector<ModuleSpec>& modules,
                       std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "collector modules \"" + text + "\": " + why;
        return false;
    };
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return fail("expected D:CH:modules");
    char* end = nullptr;
    device = int(std::strtol(text.substr(0, first).c_str(), &end, 0));
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal. In "0:0:0x1001/1/8"
    // the colons are at 1 and 3, so the channel is the one character at 2.
    channel = int(std::strtol(text.substr(first + 1, second - first - 1).c_str(), &end, 0));
    std::stringstream list(text.substr(second + 1));
    std::string item;
    // A trailing comma adds no item, but an empty item between two commas has no parts and is
    // refused below.
    while (std::getline(list, item, ',')) {
        std::stringstream fields(item);
        std::string field;
        std::vector<std::string> parts;
        while (std::getline(fields, field, '/'))
            parts.push_back(field);
        if (parts.size() < 3)
            return fail("module \"" + item + "\" needs SERIAL/TYPE/CHANNELS");
        ModuleSpec spec;
        spec.serial = uint32_t(std::strtoul(parts[0].c_str(), &end, 0));
        if (*end)
            return fail("bad serial \"" + parts[0] + "\"");
        spec.type = int(std::strtol(parts[1].c_str(), &end, 0));
        spec.channels = uint8_t(std::strtoul(parts[2].c_str(), &end, 0));
        for (size_t i = 3; i < parts.size(); ++i) {
            if (parts[i] == "silent") spec.silent = true;
            else if (parts[i] == "wrongsub") spec.wrongSubCommand = true;
            else if (parts[i] == "short") spec.shortDiscoveryAnswer = true;
            else if (parts[i].rfind("late=", 0) == 0) spec.answerDelayMs = std::atoi(parts[i].c_str() + 5);
            else return fail("unknown knob \"" + parts[i] + "\"");
        }
        modules.push_back(spec);
    }
    if (modules.empty())
        return fail("no module");
    return true;
}

} // namespace CollectorSim
