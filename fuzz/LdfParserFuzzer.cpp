// LDF bytes through the loader's steps (decode, pick the dialect by the
// protocol version, parse), then every frame and signal through the codecs
// with frame bytes taken from the input.

#include <QByteArray>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "ldf/LdfLoader.h"

namespace HxFuzz {

namespace {

void exerciseFrame(LdfFrame& frame, const uint8_t* bytes) {
    LdfFrame::decode(bytes, frame.length, frame);
    LdfFrame::decode(bytes, 8, frame);
    for (LdfSignal& signal : frame.frameSignals) {
        const double physical = LdfSignal::rawToPhysical(signal);
        LdfSignal::valueText(signal);
        LdfSignal::unitText(signal);
        LdfSignal::valueRange(signal);
        LdfSignal::isPhysicalValueValid(physical, signal);
        LdfSignal::tryPhysicalToRaw(physical, signal);
        signal.value = LdfSignal::physicalToRaw(physical, signal);
        signal.initialRawValue();
    }
    LdfFrame::encode(frame);
    uint8_t out[8] = {};
    check(LdfFrame::encodeInto(frame, out, sizeof out) <= int(sizeof out), "encodeInto stays in its buffer");
    LdfFrame::sendPeriodMs(frame);
    sortedLdfSignals(&frame);
}

} // namespace

int ldfParser(const uint8_t* data, size_t size) {
    quietLog();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const Common::LdfText text(Common::LdfParser::decodeFileBytes(bytes, QString(), false));
    const LdfProtocolVersion version = detectLdfProtocolVersion(text);
    // An unknown version still reaches the LIN 2.x reader, which must refuse
    // the text on its own.
    std::unique_ptr<Common::LdfParser> parser(createLdfParserForVersion(version));
    if (!parser->loadText(text, QStringLiteral("fuzz.ldf")))
        return 0;

    LdfData& ldf = parser->ldfData;
    ldf.applyInitialValues();
    uint8_t frameBytes[8];
    for (size_t i = 0; i < sizeof frameBytes; ++i)
        frameBytes[i] = size ? data[(i * 13) % size] : uint8_t(i);
    for (LdfFrame& frame : ldf.frames) {
        check(frame.length <= 8, "LIN frame at most 8 bytes");
        exerciseFrame(frame, frameBytes);
    }
    for (LdfFrame& frame : ldf.diagnosticFrames)
        exerciseFrame(frame, frameBytes);
    for (int filter = 0; filter < 3; ++filter)
        buildLdfFrameMap(ldf, filter);
    return 0;
}

} // namespace HxFuzz
