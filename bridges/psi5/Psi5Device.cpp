/*
 * Turns parts of the configuration record into queues of CAN frames, one queue per command, for
 * the sequencer base class to send. The commands share one path: check the index where there is
 * one, open a sequence with startSequence, enqueue the frames, then call processNextMessage once.
 * If startSequence returns false, nothing is queued. Frames are built while queueing, so later
 * edits to the record do not reach a command already under way.
 */
#include "Psi5Device.h"

#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/Psi5Frames.h"
#include "common/log/HxLog.h"

namespace vci::psi5 {

namespace {

// Pads to three digits, so 0x2A reads 02a; a longer identifier keeps all its digits.
QString hex3(uint32_t id) { return QString::number(id, 16).rightJustified(3, QLatin1Char('0')); }

// The fixed texts are translated here, once per Device construction; the two lambdas translate
// when they run, because their text depends on the identifier.
bridges::SequencerFlavour psi5Flavour() {
    bridges::SequencerFlavour f;
    f.noPending = Device::NoPending;
    f.keepDevice = false;
    f.logProgress = true;
    f.busyText = Device::tr("Another configuration sequence is already in progress. Please wait.");
    f.noChannelText = Device::tr("Please select a CAN channel first.");
    f.noHandleText = Device::tr("Failed to get VCI device handle. Please check the connection.");
    f.successText = Device::tr("Configuration sequence completed successfully.");
    f.sendFailedText = [](uint32_t id) { return Device::tr("Failed to send CAN message (ID: 0x%1).").arg(hex3(id)); };
    f.timeoutText = [](uint32_t pending, uint32_t none) {
        QString text = Device::tr("Configuration sequence timed out.");
        // When pending equals none there is no identifier to name, and the text ends after the
        // first sentence.
        if (pending != none)
            text += Device::tr(" No response from hardware for ID 0x%1.").arg(hex3(pending));
        return text;
    };
    return f;
}

} // namespace

// The data manager must not be null, as it is dereferenced at once; it is kept but not owned.
Device::Device(DataManager* dataManager, QObject* parent)
    : ConfirmedSequencer(psi5Flavour(), *dataManager, parent), m_dataManager(dataManager) {}

void Device::writeConfigToEep() {
    logInfo("Queueing 'Write to EEP' command...");
    if (!startSequence())
        return;
    enqueue(WriteEepFrameId, buildWriteEepFrame(vciChannel()));
    processNextMessage();
}

void Device::configureChannel(int channel_index) {
    logInfo("Queueing configuration for PSI5 channel {}.", channel_index);
    // A record read from a file may hold fewer channels than the gateway has.
    if (!m_dataManager->hasChannel(channel_index)) {
        emit errorOccurred(tr("Invalid channel index provided."));
        return;
    }
    // Comes after the index check, so a bad index never opens a sequence.
    if (!startSequence())
        return;
    const ChannelConfig& channel = m_dataManager->config().channels[size_t(channel_index)];
    const uint8_t ch = uint8_t(channel_index);
    const uint32_t configId = DataManager::channelConfigId(ch), analogId = DataManager::analogConfigId(ch);
    enqueue(configId, buildChannelConfigFrame(vciChannel(), int(configId), channel));
    enqueue(analogId, buildAnalogConfigFrame(vciChannel(), int(analogId), channel.analog_config));
    processNextMessage();
}

// Queues one configuration frame, one frame per init entry and one status frame: a slot with 3
// init entries gives 5 frames.
void Device::configureSlot(int channel_index, int slot_index) {
    logInfo("Queueing configuration for PSI5 channel {}, slot {}.", channel_index, slot_index);
    if (!m_dataManager->hasSlot(channel_index, slot_index)) {
        emit errorOccurred(tr("Invalid channel or slot index provided."));
        return;
    }
    if (!startSequence())
        return;
    const SlotConfig& slot = m_dataManager->config().channels[size_t(channel_index)].slot_list[size_t(slot_index)];
    const uint32_t configId = DataManager::slotConfigId(uint8_t(channel_index), uint8_t(slot_index));
    enqueue(configId, buildSlotConfigFrame(vciChannel(), int(configId), slot));
    // These frames share one identifier. Channel, slot and index in the payload tell them apart,
    // and they come from the entry itself, not from this method's arguments.
    for (const InitData& init : slot.init_datas)
        enqueue(InitDataFrameId, buildInitDataFrame(vciChannel(), init));
    enqueue(SlotStatusFrameId, buildStatusFrame(vciChannel(), slot.status));
    processNextMessage();
}

void Device::configureSlotData(int channel_index, int slot_index) {
    logInfo("Queueing data for PSI5 channel {}, slot {}.", channel_index, slot_index);
    if (!m_dataManager->hasSlot(channel_index, slot_index)) {
        emit errorOccurred(tr("Invalid channel or slot index provided."));
        return;
    }
    if (!startSequence())
        return;
    const SlotConfig& slot = m_dataManager->config().channels[size_t(channel_index)].slot_list[size_t(slot_index)];
    const uint32_t dataId = DataManager::slotDataId(uint8_t(channel_index), uint8_t(slot_index));
    enqueue(dataId, buildSlotDataFrame(vciChannel(), int(dataId), slot.sensor_data));
    processNextMessage();
}

} // namespace vci::psi5
