/*
 * Turns LDF definitions into frames the device can send. A binding key packs device, channel and
 * role; makeLdfBindingKey builds it, and the LDF manager uses it to find the bound file. From
 * there a master key leads to the frames of a schedule table and a slave key to its response
 * frames, both converted by ldfFrameToLinData. The overloads without a manager use the shared
 * instance. Failures are logged and show up as an empty list or false.
 */
#include "vci/ui/HxVciLdfBinding.h"

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciTypes.h"
#include "vci/HxVciWireFrame.h"

#include <QStringList>
#include <algorithm>

namespace {

// Takes the place of the device index in the keys of sent frames: frame 0x10 on channel 2 gets the
// key made from this value, 2 and 0x10.
constexpr uint16_t kLdfWindowType = HxVciWindowLdf;

// A period of zero or less counts as not set and gives the default.
uint32_t sendPeriod(const LdfFrame& frame) {
    return frame.periodMs > 0 ? uint32_t(frame.periodMs) : HxVciLdfDefaultPeriodMs;
}

// Any role other than 1 and 2 reads "Unknown", including the 0 that makeLdfBindingKey uses for a
// channel without a record.
QString roleText(int role) {
    switch (role) {
    case 1:
        return QStringLiteral("Master");
    case 2:
        return QStringLiteral("Slave");
    default:
        return QStringLiteral("Unknown");
    }
}

uint16_t channelOfKey(uint64_t key) {
    uint16_t device = 0, channel = 0;
    Common::Utils::parseUtilsKey(key, device, channel);
    return channel;
}

} // namespace

// Only the exact text "Slave" gives role 2; any other type counts as master. Without a channel
// record a key with role 0 is still returned, after a warning. The role is fixed when the key is
// built, so a key made before a type change no longer matches one made after it.
uint64_t makeLdfBindingKey(int deviceIndex, int channelIndex) {
    const HxVciChannelConfig* config =
        HxVciConfigManager::getInstance().channelConfig(deviceIndex, HxVciProtocolLin, channelIndex);
    uint32_t role = 0;
    if (config)
        role = config->type == QLatin1String("Slave") ? 2 : 1;
    else
        logWarning("System exception: Unable to obtain LDF binding information");
    return Common::Utils::makeUtilsKey(uint16_t(deviceIndex), uint16_t(channelIndex), role);
}

QMap<QString, int> ldfBoundLinChannels(int deviceIndex) {
    return ldfBoundLinChannels(LdfManager::getInstance(), deviceIndex);
}

// Maps display text to the zero-based channel index: a slave key for channel 2 becomes
// "LIN3(Slave)" with value 2. If two keys give the same text, the later one replaces the earlier.
QMap<QString, int> ldfBoundLinChannels(const LdfManager& manager, int deviceIndex) {
    QMap<QString, int> channels;
    for (const auto& [key, path] : manager.getBindings()) {
        uint16_t device = 0, channel = 0;
        Common::Utils::parseUtilsKey(key, device, channel);
        if (int(device) != deviceIndex)
            continue;
        const QString text = QStringLiteral("LIN%1(%2)").arg(channel + 1).arg(roleText(ldfBindKeyRole(key)));
        const auto earlier = channels.constFind(text);
        if (earlier != channels.constEnd())
            logWarning("Channel LDF binding conflict detected: '{}' already exists for device {}, previous channel "
                       "index: {}, new channel index: {}",
                       text.toStdString(), deviceIndex, earlier.value(), int(channel));
        channels.insert(text, int(channel));
    }
    return channels;
}

// Packs one LDF frame into a transmit frame of the given message type. On failure it returns false
// and leaves out unchanged.
bool ldfFrameToLinData(std::vector<uint8_t>& out, const LdfFrame& frame, uint8_t channelIndex, uint8_t messageType) {
    if (frame.id > HxVciLinMaxFrameId) {
        logError("Failed to convert ldf frame({}) to lin data: identifier 0x{:X} is above 0x3F",
                 frame.name.toStdString(), int(frame.id));
        return false;
    }
    _HxVciLinDataType record;
    record.id = frame.id;
    record.dataLength = frame.length;
    record.checksumType = 1;
    record.messageType = messageType;
    // These two message types are sent without encoding the frame's signals; only the length is
    // passed along.
    if (messageType != HxVciLinMessageHeaderOnly && messageType != 4) {
        // A LIN frame carries at most 8 bytes; a longer one is refused
        // before it could overrun the record.
        if (frame.length > HxVciMaxLinData || frame.encodeInto(record.data, frame.length) != 0) {
            logError("Failed to convert ldf frame({}) to lin data", frame.name.toStdString());
            return false;
        }
    }
    out = buildLinTransmitFrame(channelIndex, record);
    return true;
}

std::vector<Common::SendFrame> scheduleTableSendFrames(uint64_t bindKey, const QString& scheduleTableName) {
    return scheduleTableSendFrames(LdfManager::getInstance(), bindKey, scheduleTableName);
}

// Converts a schedule table slot by slot, in table order. The result is empty if the key is not a
// master key, if the table or file is not found, or if a slot names an unknown frame.
std::vector<Common::SendFrame> scheduleTableSendFrames(const LdfManager& manager, uint64_t bindKey,
                                                       const QString& scheduleTableName) {
    std::vector<Common::SendFrame> frames;
    if (!isLdfMasterKey(bindKey))
        return frames;
    const uint16_t channel = channelOfKey(bindKey);
    const auto table = manager.findScheduleTable(bindKey, scheduleTableName);
    // The table gives the slots; the file is needed as well for its event-triggered and sporadic
    // definitions.
    const LdfFileSnapshot file = manager.entryForKey(bindKey);
    if (!table || !file) {
        logError("Unable to get schedule table '{}'", scheduleTableName.toStdString());
        return frames;
    }
    QStringList skipped;
    // A skipped slot's time goes to the next frame sent, so every later
    // frame keeps its place in the table's timing.
    double carriedDelayMs = 0.0;
    for (const LdfScheduleEntry& entry : table->entries) {
        // Example: a skipped slot of 10 ms followed by a frame slot of 15 ms gives that frame a
        // delay of 25 ms.
        const double delayMs = carriedDelayMs + entry.delayMs;
        Common::SendFrame send;
        // Stays in force for event-triggered slots, which have no period taken from a frame.
        uint32_t periodMs = HxVciLdfDefaultPeriodMs;
        uint8_t frameId = 0;
        if (entry.frameName.isEmpty()) {
            // Node configuration commands need the master request frame
            // built from their arguments; the device cannot send them as a
            // table slot.
            skipped << entry.command;
            carriedDelayMs = delayMs;
            continue;
        }
        if (const auto frame = manager.findFrame(bindKey, entry.frameName)) {
            // The master supplies the data for frames it publishes itself; for the others it sends
            // just the header and a slave answers.
            const uint8_t type =
                frame->publishedByMaster ? HxVciLinMessageHeaderAndResponse : HxVciLinMessageHeaderOnly;
            if (!ldfFrameToLinData(send.data, *frame, uint8_t(channel), type)) {
                // The conversion has already logged the reason. The slot is left out, but its time
                // is kept for the next frame.
                carriedDelayMs = delayMs;
                continue;
            }
            frameId = frame->id;
            periodMs = sendPeriod(*frame);
        } else if (file->data.eventTriggeredFrames.contains(entry.frameName)) {
            // The master sends the event-triggered header; the slaves with
            // an updated frame answer it.
            const LdfEventTriggeredFrame& event = file->data.eventTriggeredFrames[entry.frameName];
            _HxVciLinDataType record;
            record.id = event.id;
            // Starts from the full 8 bytes and takes the length of the first associated frame that
            // can be found: if the first name is unknown and the second frame has 4 bytes, the
            // length is 4.
            record.dataLength = HxVciMaxLinData;
            for (const QString& name : event.frames)
                if (const auto associated = manager.findFrame(bindKey, name)) {
                    record.dataLength = std::min<uint8_t>(associated->length, HxVciMaxLinData);
                    break;
                }
            record.checksumType = 1;
            record.messageType = HxVciLinMessageHeaderOnly;
            // This record is built without ldfFrameToLinData, so the identifier limit has to be
            // checked here too.
            if (event.id > HxVciLinMaxFrameId) {
                logError("Failed to convert ldf frame({}) to lin data: identifier 0x{:X} is above 0x3F",
                         entry.frameName.toStdString(), int(event.id));
                carriedDelayMs = delayMs;
                continue;
            }
            send.data = buildLinTransmitFrame(uint8_t(channel), record);
            frameId = event.id;
        } else if (file->data.sporadicFrames.contains(entry.frameName)) {
            // Which of its frames a sporadic slot carries is decided by
            // signal updates the device does not know of.
            skipped << entry.frameName;
            carriedDelayMs = delayMs;
            continue;
        } else {
            // Unlike a skipped slot, an undefined name gives up the whole table, including the
            // frames already collected, so the caller never gets a table cut off at that point.
            logError("Unable to get ldf frame('{}') definition", entry.frameName.toStdString());
            return {};
        }
        // Reached only when a frame is really sent, so the carried time is used exactly once.
        carriedDelayMs = 0.0;
        send.key = Common::Utils::makeUtilsKey(kLdfWindowType, channel, frameId);
        send.periodMs = periodMs;
        // Time is added up as a double and cut to whole milliseconds only here: 7.5 ms skipped
        // plus 7.5 ms gives 15, not 14.
        send.delayMs = delayMs > 0 ? uint64_t(delayMs) : 0;
        frames.push_back(std::move(send));
    }
    if (!skipped.isEmpty())
        logWarning("Schedule table '{}': entries the device cannot send were skipped: {}",
                   scheduleTableName.toStdString(), skipped.join(QStringLiteral(", ")).toStdString());
    return frames;
}

std::vector<Common::SendFrame> slaveResponseFrames(uint64_t bindKey, uint32_t delayMs) {
    return slaveResponseFrames(LdfManager::getInstance(), bindKey, delayMs);
}

// Makes one response frame for each frame the manager returns for a slave key; any other key gives
// an empty list. All get the same delay.
std::vector<Common::SendFrame> slaveResponseFrames(const LdfManager& manager, uint64_t bindKey, uint32_t delayMs) {
    std::vector<Common::SendFrame> frames;
    if (!isLdfSlaveKey(bindKey))
        return frames;
    const uint16_t channel = channelOfKey(bindKey);
    const LdfFrameMap map = manager.getFramesForKey(bindKey);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        Common::SendFrame send;
        // A frame that cannot be converted is logged there and left out; the others are still
        // sent.
        if (!ldfFrameToLinData(send.data, it.value(), uint8_t(channel), HxVciLinMessageResponse))
            continue;
        send.key = Common::Utils::makeUtilsKey(kLdfWindowType, channel, it.value().id);
        send.periodMs = sendPeriod(it.value());
        send.delayMs = delayMs;
        frames.push_back(std::move(send));
    }
    return frames;
}
