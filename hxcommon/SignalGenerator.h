#pragma once
// Waveforms as a function of the step number, for signals that a tool sends
// again and again with a changing value (bridge offsets of a SENT gateway).
//
// Each generator holds four parameters, set after creation in the order
// below. Sine, Triangle, Square and both sequences are pure functions of the
// step: the same step always gives the same value, and step 0 is where the
// waveform starts. Random draws from its own engine, seeded per generator.
//
//   Sine        amplitude, phase step per step (rad), phase (rad), offset:
//               offset + amplitude * sin(step * phaseStep + phase)
//   Triangle    period (steps), amplitude, phase shift (steps), centre:
//               rises from centre - amplitude (at step 0 without a shift) to
//               centre + amplitude over half a period and falls back over
//               the other half; a period below 1 gives the centre
//   Square      period (steps), duty cycle 0..1, high value, low value:
//               high for the first duty * period steps of every period, low
//               for the rest; a period below 1 gives the low value
//   Arithmetic  step, minimum, maximum: starts at the minimum (at the maximum
//   sequence    when the step is negative) and adds the step once per step;
//               "clamped": once a limit is reached the value stays there
//   Geometric   initial value, ratio, minimum, maximum: initial * ratio^step,
//   sequence    held within minimum..maximum (clamped the same way)
//   Random      minimum, maximum: uniform in minimum..maximum
// Limits given the wrong way round are taken in order. Unset parameters are 0.

#include <array>
#include <cstdint>
#include <memory>

namespace Common {

enum class SignalType : int {
    None = 0,
    Sine = 1,
    Triangle = 2,
    Square = 3,
    ArithmeticSequence = 4,
    GeometricSequence = 5,
    Random = 6,
};

class SignalGenerator {
public:
    virtual ~SignalGenerator() = default;

    // Empty for a type without a waveform (None or any other value).
    static std::unique_ptr<SignalGenerator> create(SignalType type);
    static std::unique_ptr<SignalGenerator> create(int type) { return create(SignalType(type)); }

    void setParameter(int index, double value); // index 0..3; others ignored
    void setParameters(double first, double second, double third, double fourth);
    double parameter(int index) const;
    virtual SignalType type() const = 0;

    // The waveform's value at a step (0 = the first value).
    virtual double valueAt(uint64_t step) = 0;

protected:
    std::array<double, 4> m_params{};
};

} // namespace Common
