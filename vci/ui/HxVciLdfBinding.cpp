#include "vci/ui/HxVciLdfBinding.h"

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciTypes.h"
#include "vci/HxVciWireFrame.h"

namespace {

constexpr uint16_t kLdfWindowType = HxVciWindowLdf;

uint32_t sendPeriod(const LdfFrame& frame) {
    return frame.periodMs > 0 ? uint32_t(frame.periodMs) : HxVciLdfDefaultPeriodMs;
}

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

std::vector<Common::SendFrame> scheduleTableSendFrames(const LdfManager& manager, uint64_t bindKey,
                                                       const QString& scheduleTableName) {
    std::vector<Common::SendFrame> frames;
    if (!isLdfMasterKey(bindKey))
        return frames;
    const uint16_t channel = channelOfKey(bindKey);
    const auto table = manager.findScheduleTable(bindKey, scheduleTableName);
    if (!table) {
        logError("Unable to get schedule table '{}'", scheduleTableName.toStdString());
        return frames;
    }
    for (const LdfScheduleEntry& entry : table->entries) {
        const auto frame = manager.findFrame(bindKey, entry.frameName);
        if (!frame) {
            logError("Unable to get ldf frame('{}') definition", entry.frameName.toStdString());
            return {};
        }
        const uint8_t type = frame->publishedByMaster ? HxVciLinMessageHeaderAndResponse : HxVciLinMessageHeaderOnly;
        Common::SendFrame send;
        if (!ldfFrameToLinData(send.data, *frame, uint8_t(channel), type))
            continue;
        send.key = Common::Utils::makeUtilsKey(kLdfWindowType, channel, frame->id);
        send.periodMs = sendPeriod(*frame);
        send.delayMs = entry.delayMs > 0 ? uint64_t(entry.delayMs) : 0;
        frames.push_back(std::move(send));
    }
    return frames;
}

std::vector<Common::SendFrame> slaveResponseFrames(uint64_t bindKey, uint32_t delayMs) {
    return slaveResponseFrames(LdfManager::getInstance(), bindKey, delayMs);
}

std::vector<Common::SendFrame> slaveResponseFrames(const LdfManager& manager, uint64_t bindKey, uint32_t delayMs) {
    std::vector<Common::SendFrame> frames;
    if (!isLdfSlaveKey(bindKey))
        return frames;
    const uint16_t channel = channelOfKey(bindKey);
    const LdfFrameMap map = manager.getFramesForKey(bindKey);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        Common::SendFrame send;
        if (!ldfFrameToLinData(send.data, it.value(), uint8_t(channel), HxVciLinMessageResponse))
            continue;
        send.key = Common::Utils::makeUtilsKey(kLdfWindowType, channel, it.value().id);
        send.periodMs = sendPeriod(it.value());
        send.delayMs = delayMs;
        frames.push_back(std::move(send));
    }
    return frames;
}
