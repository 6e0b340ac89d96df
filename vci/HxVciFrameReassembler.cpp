#include "vci/HxVciFrameReassembler.h"

#include <algorithm>
#include <cstring>

#include "common/log/HxLog.h"
#include "vci/HxVciWireFrame.h"

HxVciFrameReassembler::HxVciFrameReassembler(std::string prefix)
    : m_prefix(std::move(prefix)), m_buffer(BufferSize) {
    m_records.reserve(BatchSize);
}

size_t HxVciFrameReassembler::feed(const uint8_t* data, size_t length, const BatchSink& sink) {
    if (!data || length == 0)
        return 0;
    if (m_pending + length > BufferSize) {
        logWarning("{} Protocol buffer overflow, clear buf. bufSize: {}, bytesRead: {}", m_prefix, m_pending, length);
        m_pending = 0;
    }
    size_t consumed = 0;
    size_t handed = 0;
    if (m_pending == 0) {
        // Nothing pending: scan the datagram where it lies (no copy) and keep
        // only its unfinished tail.
        handed = scan(data, length, sink, consumed);
        const size_t rest = length - consumed;
        if (rest > MaxFrameSize) // cannot happen: the scan stops only at a possible frame
            consumed = length - MaxFrameSize;
        std::memcpy(m_buffer.data(), data + consumed, length - consumed);
        m_pending = length - consumed;
    } else {
        std::memcpy(m_buffer.data() + m_pending, data, length);
        const size_t total = m_pending + length;
        handed = scan(m_buffer.data(), total, sink, consumed);
        std::memmove(m_buffer.data(), m_buffer.data() + consumed, total - consumed);
        m_pending = total - consumed;
    }
    return handed + flush(sink);
}

size_t HxVciFrameReassembler::scan(const uint8_t* data, size_t length, const BatchSink& sink, size_t& consumed) {
    using namespace HxVciWireFrame;
    size_t handed = 0;
    size_t pos = 0;
    while (length - pos >= FramingSize) {
        if (data[pos] != DeviceSync0 || data[pos + 1] != DeviceSync1) {
            ++pos;
            continue;
        }
        const size_t payload = size_t(data[pos + 6]) | size_t(data[pos + 7]) << 8;
        if (payload + FramingSize > MaxFrameSize) {
            // This length can never complete: it is not a frame start.
            // Resynchronise at the next byte rather than hold back valid
            // frames behind it until the buffer overflows.
            ++pos;
            continue;
        }
        if (length - pos < payload + FramingSize)
            break; // incomplete: keep from its sync bytes on
        m_records.push_back(makeProtocolData(data[pos + 2], data[pos + 3], data[pos + 4], data[pos + 5],
                                             data + pos + HeaderSize, payload));
        pos += payload + FramingSize;
        if (m_records.size() == BatchSize)
            handed += flush(sink);
    }
    consumed = pos;
    return handed;
}

size_t HxVciFrameReassembler::flush(const BatchSink& sink) {
    const size_t n = m_records.size();
    if (n == 0)
        return 0;
    if (sink)
        sink(m_records);
    m_records.clear();
    return n;
}
