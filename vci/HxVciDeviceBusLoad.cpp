/*
 * Keeps the newest report payload as raw bytes and turns it into channel and device figures only
 * on demand. setReport copies the bytes and raises a flag; update clears the flag and runs parse
 * under the same mutex, so a half-copied report is never parsed. Reports that arrive between two
 * updates overwrite each other, and the last one counts.
 */
#include "vci/HxVciDeviceBusLoad.h"

#include <algorithm>
#include <cstring>

#include "common/log/HxLog.h"

namespace {
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

HxVciDeviceBusLoad::HxVciDeviceBusLoad(int channelCount, QObject* parent) : QObject(parent) {
    // Bounded so that 8n + 25 still fits the 16-bit lengths: a wrapped
    // minimum would let a short report be parsed for thousands of channels.
    // Any count this large can never be parsed anyway (payloads hold 512 bytes).
    m_channelCount = channelCount < 1 ? 2 : std::min(channelCount, MaxChannelCount);
    // For two channels the three sizes are 20, 32 and 41: the payload holds a 4-byte period, 8
    // bytes per channel and then 12 bytes of device counters.
    m_minimumLength = static_cast<uint16_t>(8 * m_channelCount + 4);
    m_lengthWithCounters = static_cast<uint16_t>(8 * m_channelCount + 16);
    m_reportFrameSize = static_cast<uint16_t>(8 * m_channelCount + 25);
    m_channelLoads.resize(static_cast<size_t>(m_channelCount));
}

void HxVciDeviceBusLoad::setReport(const _HxVciProtocolData& record) {
    const size_t length = std::min<size_t>(record.length, HxVciProtocolDataMax);
    if (length < 1 || length > MaxPayload)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memcpy(m_stored, record.data, length);
    m_storedLength = static_cast<uint16_t>(length);
    m_newReport = true;
}

void HxVciDeviceBusLoad::update() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_newReport)
        return;
    m_newReport = false;
    parse();
}

void HxVciDeviceBusLoad::parse() {
    const size_t length = m_storedLength;
    if (length < m_minimumLength) {
        logWarning("Received busload data is too short. Expected at least {} bytes for {} channels, but got {}.",
                   m_minimumLength, m_channelCount, length);
        return;
    }
    const uint32_t period = readU32(m_stored);
    m_period = period;
    // The loads below divide by the period, so with zero the previous channel values stay.
    if (period == 0)
        return;
    for (int i = 0; i < m_channelCount; ++i) {
        HxVciChannelLoad& load = m_channelLoads[static_cast<size_t>(i)];
        load.messages = readU32(m_stored + 4 + 8 * i);
        load.busyTime = readU32(m_stored + 8 + 8 * i);
        load.loadPercent = static_cast<double>(load.busyTime) / period * 100.0;
    }
    if (length < m_lengthWithCounters)
        return;
    // Counted back from the end of the payload: at length 32 the counters start at bytes 20, 24
    // and 28.
    m_deviceRxFrames = readU32(m_stored + length - 12);
    m_deviceRxBytes = readU32(m_stored + length - 8);
    m_deviceTxBytes = readU32(m_stored + length - 4) + m_reportFrameSize;
}
