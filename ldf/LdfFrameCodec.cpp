// Frame bytes <-> signal values (LIN numbering: least significant bit first,
// bit 0 of byte 0 first), send periods and frame maps.

#include "ldf/LdfData.h"

#include "hxcommon/Utils.h"

#include <algorithm>
#include <cstring>

// Turns signal values into frame bytes and back, picks send periods, and gives callers id-keyed
// copies or offset-ordered pointers of the model's records. Encoding starts from zeroed bytes and
// stops at the first signal the bit writer refuses: encode then returns an empty array, as for a
// zero-length frame, and encodeInto returns -1. Decoding stores raw values into the frame's own
// signal records.
QByteArray LdfFrame::encode(const LdfFrame& frame) {
    if (frame.length == 0)
        return QByteArray();
    QByteArray bytes(frame.length, '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    for (const LdfSignal& signal : frame.frameSignals) {
        if (Common::Utils::setSignalValueByLSB(data, frame.length, signal.bitOffset, signal.size, signal.value) != 0)
            return QByteArray();
    }
    return bytes;
}

int LdfFrame::encodeInto(const LdfFrame& frame, uint8_t* buffer, uint8_t length) {
    if (!buffer || length == 0 || length < frame.length)
        return -1;
    // Clears the full buffer, which may be longer than the frame, so bits no signal covers are 0.
    // After a -1 from the loop it can already hold earlier signals.
    std::memset(buffer, 0, length);
    for (const LdfSignal& signal : frame.frameSignals) {
        if (Common::Utils::setSignalValueByLSB(buffer, length, signal.bitOffset, signal.size, signal.value) != 0)
            return -1;
    }
    return 0;
}

int LdfFrame::decode(const uint8_t* data, uint8_t length, LdfFrame& frame) {
    if (!data || length == 0 || length < frame.length)
        return -1;
    for (LdfSignal& signal : frame.frameSignals)
        signal.value = Common::Utils::getUnsignedSignalValueByLSB(data, length, signal.bitOffset, signal.size);
    return 0;
}

double LdfFrame::sendPeriodMs(const LdfFrame& frame) {
    if (frame.periodMs > 0.0)
        return frame.periodMs;
    if (frame.type == EventTriggered && frame.maxPeriodMs > 0.0)
        return frame.maxPeriodMs;
    if (frame.type == Sporadic)
        return 0.0;
    return 100.0;
}

LdfFrameMap buildLdfFrameMap(const LdfData& data, int filter) {
    LdfFrameMap map;
    auto take = [&](const QMap<QString, LdfFrame>& frames) {
        for (const LdfFrame& frame : frames) {
            if ((filter == 1 && !frame.publishedByMaster) || (filter == 2 && frame.publishedByMaster))
                continue;
            // Inserting replaces an equal id, so a diagnostic frame, taken second, wins over an
            // ordinary one.
            map.insert(frame.id, frame);
        }
    };
    take(data.frames);
    take(data.diagnosticFrames);
    return map;
}

std::vector<LdfSignal*> sortedLdfSignals(LdfFrame* frame) {
    std::vector<LdfSignal*> result;
    if (!frame)
        return result;
    for (LdfSignal& signal : frame->frameSignals)
        result.push_back(&signal);
    // Signals at the same offset keep the map's name order.
    std::stable_sort(result.begin(), result.end(),
                     [](const LdfSignal* a, const LdfSignal* b) { return a->bitOffset < b->bitOffset; });
    return result;
}
