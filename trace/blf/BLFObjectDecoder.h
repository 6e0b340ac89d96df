#pragma once
// Turns one object handed over by the BLF reader (32-byte header, payload
// after it) into a BLFFrame. Plain functions: tests feed crafted objects.

#include <cstddef>
#include <cstdint>

#include "trace/blf/BLFFrame.h"

namespace BLF {

enum class ObjectKind { Handled, SkippedSilently, Unhandled };

ObjectKind objectKind(uint32_t objectType);
// The buffer size the reader must fill for a handled type (0 otherwise).
size_t objectReadSize(uint32_t objectType);
// Builds the frame of a handled object. `object` holds `objectReadSize`
// bytes; `storedSize` is the object's size as handed over (header and
// payload) so that counts from the file never reach past the stored data.
BLFFrame decodeObject(const uint8_t* object, size_t storedSize);
// The same into `frame`, reusing its data buffer (the streaming reader's
// one frame).
void decodeObject(const uint8_t* object, size_t storedSize, BLFFrame& frame);
// Seconds of the header timestamp, by the object's time-unit flag.
double objectTime(const uint8_t* object);
// True for an object that carries a CAN FD frame (EDL set): the first pass
// of the CSV writer stops at the first one.
bool isFdObject(const uint8_t* object, size_t bytes);
// Bytes of a CAN FD data length code.
int canFdLength(int dlc);

} // namespace BLF
