#pragma once
// Cuts device frames (55 AA ... 9 + N bytes) out of a stream of datagrams.
// Records are handed on in batches of at most 32, at least once per datagram
// that completed a frame. Steady reception does not allocate: one fixed
// reassembly buffer and one reused record vector.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciFrameReassembler {
public:
    static constexpr size_t BufferSize = 8193;
    static constexpr size_t BatchSize = 32;
    using BatchSink = std::function<void(const std::vector<_HxVciProtocolData>&)>;

    // prefix: the device index text, used in the overflow warning.
    explicit HxVciFrameReassembler(std::string prefix = {});

    // Scans one datagram; calls sink with every batch. Returns the number of
    // records handed on.
    size_t feed(const uint8_t* data, size_t length, const BatchSink& sink);

    size_t pendingBytes() const { return m_pending; }
    void reset() { m_pending = 0; }

private:
    size_t scan(const uint8_t* data, size_t length, const BatchSink& sink, size_t& consumed);
    size_t flush(const BatchSink& sink);

    std::string m_prefix;
    std::vector<uint8_t> m_buffer; // BufferSize bytes, allocated once
    size_t m_pending = 0;
    std::vector<_HxVciProtocolData> m_records;
};
