#pragma once
// The latest bus-load report of a device: stored as it arrives on the
// receive thread, parsed when the bus-load view asks (update()).

#include <QObject>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vci/HxVciTypes.h"

struct HxVciChannelLoad {
    uint32_t messages = 0;
    uint32_t busyTime = 0;
    double loadPercent = 0;
};

class HxVciDeviceBusLoad : public QObject {
public:
    static constexpr size_t MaxPayload = 512;
    static constexpr int MaxChannelCount = (0xFFFF - 25) / 8;

    // A channel count below 1 is taken as 2.
    explicit HxVciDeviceBusLoad(int channelCount, QObject* parent = nullptr);

    // Receive thread. Keeps a copy of a 1..512-byte payload.
    void setReport(const _HxVciProtocolData& record);
    // GUI thread. Parses the stored report if a new one came since the last call.
    void update();

    const std::vector<HxVciChannelLoad>& channelLoads() const { return m_channelLoads; }
    uint32_t deviceRxFrames() const { return m_deviceRxFrames; }
    uint32_t deviceRxBytes() const { return m_deviceRxBytes; }
    uint32_t deviceTxBytes() const { return m_deviceTxBytes; }
    double periodMs() const { return m_period * 0.001; }

    int channelCount() const { return m_channelCount; }
    uint16_t minimumLength() const { return m_minimumLength; }
    uint16_t lengthWithCounters() const { return m_lengthWithCounters; }
    uint16_t reportFrameSize() const { return m_reportFrameSize; }

private:
    void parse();

    uint16_t m_minimumLength = 0;
    uint16_t m_lengthWithCounters = 0;
    uint16_t m_reportFrameSize = 0;
    std::mutex m_mutex;
    uint16_t m_storedLength = 0;
    uint8_t m_stored[MaxPayload] = {};
    bool m_newReport = false;
    int m_channelCount = 0;
    uint32_t m_period = 0;
    std::vector<HxVciChannelLoad> m_channelLoads;
    uint32_t m_deviceRxFrames = 0;
    uint32_t m_deviceRxBytes = 0;
    uint32_t m_deviceTxBytes = 0;
};
