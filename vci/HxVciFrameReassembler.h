#pragma once
// Cuts device frames (55 AA ... 9 + N bytes) out of a stream of datagrams.
// Records are handed on in batches of at most 32, at least once per datagram
// that completed a frame. Steady reception does not allocate: one fixed
// reassembly buffer and one reused record vector.
//
// A datagram may be as large as UDP allows; what stays pending between
// datagrams is at most one unfinished frame, so the buffer holds one frame
// of the largest accepted length plus one datagram of the largest size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciFrameReassembler {
public:
    // Largest UDP payload over IPv4: the largest datagram a device can send.
    static constexpr size_t MaxDatagramSize = 65507;
    // A length field claiming a longer frame is not a frame start.
    static constexpr size_t MaxFrameSize = 8193;
    static constexpr size_t BufferSize = MaxFrameSize + MaxDatagramSize;
    static constexpr size_t BatchSize = 32;
    using BatchSink = std::function<void(const std::vector<_HxVciProtocolData>&)>;

    // prefix: the device index text, used in the overflow warning.
    explicit HxVciFrameReassembler(std::string prefix = {});

    // Scans one datagram; calls sink with every batch. Returns the number of
    // records handed on.
    size_t feed(const uint8_t* data, size_t length, const BatchSink& sink);

    size_t pendingBytes() const { return m_pending; }
    // Drops the pending bytes, e.g. the cut-off tail of a truncated datagram,
    // which must not be joined to the next datagram.
    void reset() { m_pending = 0; }

private:
    size_t scan(const uint8_t* data, size_t length, const BatchSink& sink, size_t& consumed);
    size_t flush(const BatchSink& sink);

    std::string m_prefix;
    std::vector<uint8_t> m_buffer; // BufferSize bytes, allocated once
    size_t m_pending = 0;
    std::vector<_HxVciProtocolData> m_records;
};
