#pragma once
// Slow waveforms derived from a streamed frame's sequence number, so that a
// plot has shapes to show and a test can compute every value it should see.
// Periods count frames: at 1,000 frames/s the ramp and the square repeat
// every second and the sine every two.
//
// CAN data (classic, or the first 8 bytes of an FD frame):
//   bytes 0..3  sequence number, little-endian
//   byte  4     ramp, unsigned
//   byte  5     square, signed (two's complement)
//   bytes 6..7  sine, signed 16 bits, big-endian (a Motorola signal)
// LIN data (8 bytes; LIN signals are little-endian):
//   bytes 0..3  sequence number, little-endian
//   byte  4     ramp
//   byte  5     square, signed
//   bytes 6..7  sine, signed 16 bits, little-endian

#include <cmath>
#include <cstdint>

namespace HxVciSim {

struct StreamWaveforms {
    static constexpr uint32_t RampPeriod = 1000;
    static constexpr uint32_t SquarePeriod = 1000;
    static constexpr uint32_t SinePeriod = 2000;

    // 0, 0, 0, 0, 1, ... 249: one step every fourth frame.
    static uint8_t ramp(uint32_t sequence) { return uint8_t((sequence % RampPeriod) / 4); }
    // +100 for the first half of each period, -100 for the second.
    static int8_t square(uint32_t sequence) { return sequence % SquarePeriod < SquarePeriod / 2 ? 100 : -100; }
    // 10,000 x sin(2 pi n / period), rounded.
    static int16_t sine(uint32_t sequence) {
        const double phase = 2.0 * M_PI * double(sequence % SinePeriod) / double(SinePeriod);
        return int16_t(std::lround(10000.0 * std::sin(phase)));
    }

    static void fillCan(uint8_t* data, uint32_t sequence) {
        putSequence(data, sequence);
        data[4] = ramp(sequence);
        data[5] = uint8_t(square(sequence));
        const uint16_t s = uint16_t(sine(sequence));
        data[6] = uint8_t(s >> 8);
        data[7] = uint8_t(s);
    }
    static void fillLin(uint8_t* data, uint32_t sequence) {
        putSequence(data, sequence);
        data[4] = ramp(sequence);
        data[5] = uint8_t(square(sequence));
        const uint16_t s = uint16_t(sine(sequence));
        data[6] = uint8_t(s);
        data[7] = uint8_t(s >> 8);
    }

private:
    static void putSequence(uint8_t* data, uint32_t sequence) {
        for (int i = 0; i < 4; ++i)
            data[i] = uint8_t(sequence >> (8 * i));
    }
};

} // namespace HxVciSim
