/*
 * Computes the value of six kinds of waveform from a step number, one small class per kind behind
 * the SignalGenerator interface. A caller gets a generator from create(), fills the four shared
 * slots in m_params, then calls valueAt() per step. What a slot means depends on the class reading
 * it. Only the random kind keeps state between calls; the others can be asked for steps in any
 * order.
 */
#include "SignalGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Common {

namespace {

// Position within a period, 0 <= u < 1, for any (also negative) step + shift.
double phaseOf(double position, double period) {
    // fmod keeps the sign of its dividend, so a negative shift needs the wrap below: position -1
    // with period 4 gives -0.25, then 0.75.
    const double u = std::fmod(position / period, 1.0);
    return u < 0 ? u + 1.0 : u;
}

// std::clamp is undefined when its lower bound exceeds the upper, hence the sorting: (12, 10, 0)
// gives 10.
double clampBetween(double value, double a, double b) {
    return std::clamp(value, std::min(a, b), std::max(a, b));
}

class SineGenerator : public SignalGenerator {
public:
    SignalType type() const override { return SignalType::Sine; }
    double valueAt(uint64_t step) override {
        return m_params[3] + m_params[0] * std::sin(double(step) * m_params[1] + m_params[2]);
    }
};

class TriangleGenerator : public SignalGenerator {
public:
    SignalType type() const override { return SignalType::Triangle; }
    double valueAt(uint64_t step) override {
        const double period = m_params[0], amplitude = m_params[1], centre = m_params[3];
        // Written as a negated comparison so that a NaN period is caught along with 0 and negative
        // ones, before the division in phaseOf().
        if (!(period >= 1))
            return centre;
        const double u = phaseOf(double(step) + m_params[2], period);
        // With period 8, amplitude 2 and centre 5, step 2 has u = 0.25 and rise 0.5, giving 5;
        // step 4 has rise 1, giving the peak 7.
        const double rise = u < 0.5 ? u * 2 : (1 - u) * 2; // 0 -> 1 -> 0
        return centre - amplitude + 2 * amplitude * rise;
    }
};

class SquareGenerator : public SignalGenerator {
public:
    SignalType type() const override { return SignalType::Square; }
    double valueAt(uint64_t step) override {
        const double period = m_params[0];
        if (!(period >= 1))
            return m_params[3];
        // Period 8 with duty 0.25 is high at steps 0 and 1 and low at steps 2 to 7, because the
        // comparison is strict.
        return phaseOf(double(step), period) < m_params[1] ? m_params[2] : m_params[3];
    }
};

class ArithmeticGenerator : public SignalGenerator {
public:
    SignalType type() const override { return SignalType::ArithmeticSequence; }
    double valueAt(uint64_t step) override {
        const double increment = m_params[0];
        const double low = std::min(m_params[1], m_params[2]), high = std::max(m_params[1], m_params[2]);
        // A negative increment has to start at the top, or the clamp would hold it at the minimum
        // from the outset: -2 within 0..5 gives 5, 3, 1, 0, 0.
        const double start = increment < 0 ? high : low;
        return clampBetween(start + increment * double(step), low, high);
    }
};

class GeometricGenerator : public SignalGenerator {
public:
    SignalType type() const override { return SignalType::GeometricSequence; }
    double valueAt(uint64_t step) override {
        const double value = m_params[0] * std::pow(m_params[1], double(step));
        // An initial value of 0 with ratio 2 becomes 0 * infinity = NaN at step 1024. It counts as
        // 0 here, since a clamp would let NaN through.
        if (std::isnan(value))
            return clampBetween(0, m_params[2], m_params[3]);
        return clampBetween(value, m_params[2], m_params[3]);
    }
};

class RandomGenerator : public SignalGenerator {
public:
    RandomGenerator() : m_engine(std::random_device{}()) {}
    SignalType type() const override { return SignalType::Random; }
    double valueAt(uint64_t) override {
        const double low = std::min(m_params[0], m_params[1]), high = std::max(m_params[0], m_params[1]);
        // Equal limits return the fixed value without drawing from the engine.
        if (!(high > low))
            return low;
        return std::uniform_real_distribution<double>(low, high)(m_engine);
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace

// The switch has no default, so an integer cast to an unlisted SignalType also ends at the null
// return; callers must check for it.
std::unique_ptr<SignalGenerator> SignalGenerator::create(SignalType type) {
    switch (type) {
    case SignalType::Sine: return std::make_unique<SineGenerator>();
    case SignalType::Triangle: return std::make_unique<TriangleGenerator>();
    case SignalType::Square: return std::make_unique<SquareGenerator>();
    case SignalType::ArithmeticSequence: return std::make_unique<ArithmeticGenerator>();
    case SignalType::GeometricSequence: return std::make_unique<GeometricGenerator>();
    case SignalType::Random: return std::make_unique<RandomGenerator>();
    case SignalType::None: break;
    }
    return nullptr;
}

void SignalGenerator::setParameter(int index, double value) {
    if (index >= 0 && index < int(m_params.size()))
        m_params[size_t(index)] = value;
}

void SignalGenerator::setParameters(double first, double second, double third, double fourth) {
    m_params = {first, second, third, fourth};
}

// An index out of range reads as 0.0, just like a parameter that was never set.
double SignalGenerator::parameter(int index) const {
    return index >= 0 && index < int(m_params.size()) ? m_params[size_t(index)] : 0.0;
}

} // namespace Common
