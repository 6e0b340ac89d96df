/*
 * Replaces the bus, the modules, the passing of time and the template files around a real manager,
 * device and helper, which FakeBench puts together. A request enters FakeLink::send, is decoded
 * and recorded, and its echo, the scripted noise and the modules' answers reach the attached
 * callback before send returns. That is why FakeClock can end a wait at once: what was going to
 * arrive has already arrived. Tests script the link through its public fields, which no lock
 * guards, so they are set before an operation starts.
 */
#pragma once
// A fake VCI link with scripted modules behind it, a clock that never
// sleeps, and template DBC files in a scratch folder: the collector's logic
// runs in milliseconds without a device or a network.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "collector/CANCollectorLink.h"
#include "collector/CANCollectorSettings.h"

namespace CollectorTest {

// One request as the host put it on the wire.
struct SentFrame {
    int channel = 0;
    uint32_t id = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> data;
};

// The three flags pick a way to misbehave: silent takes requests without answering,
// wrongSubCommand echoes the sub-command plus one, and shortDiscoveryAnswer leaves out the channel
// count.
struct FakeModule {
    uint32_t serial = 0;
    int type = 1;
    uint8_t channels = 8;
    bool silent = false;
    bool wrongSubCommand = false;
    bool shortDiscoveryAnswer = false; // answers Identify with two bytes only
    std::vector<std::vector<uint8_t>> received; // every request addressed to it
};

// Builds a message as the link would deliver it. Kind 2, the default, is a received frame and kind
// 1 a transmit echo. Data beyond 64 bytes is cut off.
inline _HxVciMessage makeMessage(int channel, uint32_t id, const std::vector<uint8_t>& data, uint8_t kind = 2) {
    _HxVciCanDataType frame;
    frame.id = id;
    frame.flags = 0x01;
    frame.kind = kind;
    frame.dataLength = uint8_t(std::min<size_t>(data.size(), 64));
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (frame.dataLength > 0)
        std::memcpy(frame.data, data.data(), frame.dataLength);
    _HxVciMessage message;
    message.channelIndex = uint8_t(channel);
    // The payload carries the record as raw bytes, just as decode reads it back from the wire.
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

class FakeLink : public VCITool::CANCollectorLink {
public:
    std::vector<FakeModule> modules;
    bool singleOpenChannel = true;
    int openDevice = 0;
    int openChannel = 0;
    bool deviceOpen = true;
    // A value other than 0 is returned from send after the request has been recorded, and no echo
    // or answer follows.
    int sendResult = 0;
    bool echo = true; // the device's transmit echo, which is never an answer
    // Called before the modules answer each request (noise, late frames).
    std::function<void(const SentFrame&, const HxVciMessageCallback&)> beforeAnswers;

    bool findSingleOpenCanChannel(int& device, int& channel) override {
        // On failure device and channel keep whatever the caller had in them.
        if (!singleOpenChannel)
            return false;
        device = openDevice;
        channel = openChannel;
        return true;
    }
    bool attach(int deviceIndex, void*, HxVciMessageCallback callback) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts each try, including those that fail.
        ++attachCount;
        // Only the open device can be attached. A failed try also drops the callback of an earlier
        // one.
        m_attached = deviceOpen && deviceIndex == openDevice;
        m_callback = m_attached ? std::move(callback) : HxVciMessageCallback();
        return m_attached;
    }
    void detach(void*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attached = false;
        m_callback = nullptr;
    }
    bool isAttached() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attached;
    }
    // Delivers everything on the caller's thread before it returns: first the echo, then whatever
    // beforeAnswers injects, then the answers of the modules. A frame injected there therefore
    // comes before the real answer.
    int send(const std::vector<uint8_t>& wire) override {
        SentFrame frame = decode(wire);
        HxVciMessageCallback callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(frame);
            wireFrames.push_back(wire);
            // The callback is copied so that it can run after the lock is released. Called under
            // the lock, it would deadlock as soon as it used the link, since std::mutex is not
            // recursive.
            callback = m_callback;
        }
        if (sendResult != 0)
            return sendResult;
        // Without a subscription the send still succeeds, but nobody hears an answer.
        if (!callback)
            return 0;
        if (echo)
            callback({makeMessage(frame.channel, frame.id, frame.data, 1)});
        if (beforeAnswers)
            beforeAnswers(frame, callback);
        // All modules answer in one batch, in the order of the list, so a broadcast leads to a
        // single callback.
        std::vector<_HxVciMessage> answers;
        for (FakeModule& module : modules)
            answer(module, frame, answers);
        if (!answers.empty())
            callback(answers);
        return 0;
    }

    std::vector<SentFrame> sent() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void clearSent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
        wireFrames.clear();
    }
    // Holds the same requests as m_sent in raw form; both are filled and cleared together under
    // the lock.
    std::vector<std::vector<uint8_t>> wireFrames;
    std::atomic<int> attachCount{0};

private:
    static SentFrame decode(const std::vector<uint8_t>& wire) {
        SentFrame frame;
        // 25 is 8 header bytes, 16 bytes of record before the data, and 1 closing byte. Anything
        // shorter gives a frame with id 0, which the modules ignore.
        if (wire.size() < 25)
            return frame;
        frame.channel = wire[4];
        _HxVciCanDataType record;
        // The 9 leaves out the header and the closing byte. A 30-byte Identify frame gives 21
        // bytes of record: 16 before the data and 5 of data.
        std::memcpy(&record, wire.data() + 8, std::min<size_t>(wire.size() - 9, sizeof(record)));
        frame.id = record.id;
        frame.flags = record.flags;
        frame.data.assign(record.data, record.data + std::min<int>(record.dataLength, 64));
        return frame;
    }

    static void answer(FakeModule& module, const SentFrame& request, std::vector<_HxVciMessage>& answers) {
        // Requests carry id 1 and need five bytes, the command and the serial, before they can be
        // addressed to anyone.
        if (request.id != 1 || request.data.size() < 5)
            return;
        uint32_t target = 0;
        // The serial is stored with the low byte first, so on a little-endian host 45 23 01 00
        // reads as 0x12345.
        std::memcpy(&target, request.data.data() + 1, 4);
        if (target != module.serial && target != 0xFFFFFFFFu)
            return;
        // Recorded before the silent check, so a test can see that a request reached a module that
        // never answers.
        module.received.push_back(request.data);
        if (module.silent)
            return;
        const uint8_t command = request.data[0];
        if (command == 0x3E) {
            // Every matching Identify is answered anew, so repeated discovery rounds report the
            // same serial again.
            std::vector<uint8_t> reply{0x7E, uint8_t(module.type), module.channels};
            if (module.shortDiscoveryAnswer)
                reply.resize(2);
            answers.push_back(makeMessage(request.channel, module.serial, reply));
        } else if (request.data.size() >= 6) {
            // For 2E with sub-command 02 the reply is 6E 02, or 6E 03 with wrongSubCommand set.
            const uint8_t sub = uint8_t(request.data[5] + (module.wrongSubCommand ? 1 : 0));
            answers.push_back(makeMessage(request.channel, module.serial, {uint8_t(command + 0x40), sub}));
        }
    }

    mutable std::mutex m_mutex;
    bool m_attached = false;
    HxVciMessageCallback m_callback;
    std::vector<SentFrame> m_sent;
};

// Waits return at once; time passes only on paper.
class FakeClock : public VCITool::CANCollectorClock {
public:
    // Checks the condition, books the full time-out if it does not hold, and checks once more. The
    // caller's lock is never released, so state under that lock cannot change during the wait, and
    // only what arrived earlier can satisfy it.
    bool waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, int timeoutMs,
                 const std::function<bool()>& done) override {
        if (done())
            return true;
        if (timeoutMs > 0)
            elapsedMs += timeoutMs;
        return done();
    }
    // Atomic because the device's worker may add to it while the test thread reads.
    std::atomic<int64_t> elapsedMs{0};
};

// Three messages with channel signals named out of order.
inline const char* temperatureTemplate() {
    // CH10 stands before CH2 and CH1, and it would also sort before CH2 as plain text, so channel
    // order needs the number in the name. Status is a signal without a channel number.
    return "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: MOD\n\n"
           "BO_ 1 TempA: 8 MOD\n"
           " SG_ CH10 : 48|16@1+ (0.1,-40) [-40|200] \"degC\" Vector__XXX\n"
           " SG_ CH2 : 16|16@1+ (0.1,-40) [-40|200] \"degC\" Vector__XXX\n"
           " SG_ CH1 : 0|16@1+ (0.1,-40) [-40|200] \"degC\" Vector__XXX\n"
           " SG_ Status : 32|8@1+ (1,0) [0|255] \"\" Vector__XXX\n\n"
           "BO_ 2 TempB: 8 MOD\n"
           " SG_ CH3 : 0|16@1+ (0.1,-40) [-40|200] \"degC\" Vector__XXX\n\n"
           "BO_ 3 TempC: 8 MOD\n"
           " SG_ CH4 : 0|16@1+ (0.1,-40) [-40|200] \"degC\" Vector__XXX\n";
}

// Two messages of three signals each.
inline const char* voltageTemplate() {
    // The six signals decide how many channel writes a voltage configuration sends, so adding one
    // here changes the request counts in the tests.
    return "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: MOD\n\n"
           "BO_ 1 VoltA: 8 MOD\n"
           " SG_ V1 : 0|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n"
           " SG_ V2 : 16|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n"
           " SG_ V3 : 32|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n\n"
           "BO_ 2 VoltB: 8 MOD\n"
           " SG_ V4 : 0|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n"
           " SG_ V5 : 16|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n"
           " SG_ V6 : 32|16@1+ (1,0) [0|60000] \"mV\" Vector__XXX\n";
}

// Creates the missing folders and replaces an existing file. False means the file could not be
// opened or not all bytes were taken.
inline bool writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Settings whose templates live in a scratch folder: Temperature and Voltage
// from the texts above, Current and Frequency reuse them.
struct TemplateFolder {
    // The folder and all files in it are deleted with this object, so no path from it may be used
    // afterwards.
    QTemporaryDir dir;
    VCITool::CANCollectorSettings settings;

    TemplateFolder() {
        // Has to come first: the defaults fill in the template paths that the calls below then
        // replace.
        settings.loadDefaults();
        setTemplate(VCITool::ModuleTypeTemperature, temperatureTemplate());
        setTemplate(VCITool::ModuleTypeVoltage, voltageTemplate());
        setTemplate(VCITool::ModuleTypeCurrent, temperatureTemplate());
        setTemplate(VCITool::ModuleTypeFrequency, voltageTemplate());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Overwrites the type's file and points both the CAN and the CAN FD path at it, so a test may
    // switch canType and still get the same template.
    void setTemplate(int type, const QByteArray& text) {
        const QString file = path(QStringLiteral("can/type%1.dbc").arg(type));
        writeText(file, text);
        settings.typeSettings[type].canDbcPath = file;
        settings.typeSettings[type].canFdDbcPath = file;
    }
    // Only redirects the paths and writes nothing, so the named file may just as well be missing.
    void setTemplateFile(int type, const QString& file) {
        settings.typeSettings[type].canDbcPath = file;
        settings.typeSettings[type].canFdDbcPath = file;
    }
};

} // namespace CollectorTest

#include "hxcommon/UiPrompt.h"

namespace CollectorTest {
// The text or title of the last box of a kind; "<none>" when none was shown.
inline QString lastText(const Common::ScriptedUiPrompt& prompt, Common::UiPrompt::Kind kind) {
    // The pointer is null when no box of this kind was requested, hence the check before it is
    // read.
    const Common::ScriptedUiPrompt::Request* request = prompt.last(kind);
    return request ? request->text : QStringLiteral("<none>");
}
inline QString lastTitle(const Common::ScriptedUiPrompt& prompt, Common::UiPrompt::Kind kind) {
    const Common::ScriptedUiPrompt::Request* request = prompt.last(kind);
    return request ? request->title : QStringLiteral("<none>");
}
} // namespace CollectorTest

#include <ostream>
// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"

namespace CollectorTest {
// The collector's logic over the fake link and clock, with scratch templates
// and a scripted prompt.
struct FakeBench {
    // The order of the members matters: the manager points to the settings in folder, the device
    // to the manager, and the helper to both. Members are destroyed in reverse, so each one goes
    // before what it points to.
    TemplateFolder folder;
    VCITool::CANCollectorDataManager manager{&folder.settings, nullptr};
    // Shared with the device, so a test can script and inspect the very link and clock the device
    // uses.
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    VCITool::CANCollectorDevice device{&manager, link, clock};
    VCITool::CANCollectorHelper helper{&manager, &device};
    Common::ScriptedUiPrompt prompt;
};
} // namespace CollectorTest
