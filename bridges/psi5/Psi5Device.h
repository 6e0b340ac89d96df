#pragma once
// Sends the PSI5 gateway's configuration, command by command, each frame
// confirmed by the device's echo before the next (see ConfirmedSequencer).
// The record and the device channel come from the data manager at the moment
// a command is given.

#include "bridges/common/ConfirmedSequencer.h"

namespace vci::psi5 {

class DataManager;

class Device : public bridges::ConfirmedSequencer {
    Q_OBJECT
public:
    static constexpr uint32_t NoPending = 0x20000000; // above every 29-bit identifier

    explicit Device(DataManager* dataManager, QObject* parent = nullptr);

public slots:
    void writeConfigToEep();
    void configureChannel(int channel_index);
    void configureSlot(int channel_index, int slot_index);
    void configureSlotData(int channel_index, int slot_index);

private:
    DataManager* m_dataManager;
};

} // namespace vci::psi5
