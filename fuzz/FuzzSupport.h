#pragma once
// Helpers shared by the fuzz targets.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace HxFuzz {

// Stops the process with the reason when an invariant does not hold, so the
// fuzzer records the input (and a replayed regression input fails loudly).
[[noreturn]] void fail(const char* what);
inline void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

// Log lines are not formatted unless HX_FUZZ_LOG is set: the targets run
// millions of inputs and the log would dominate. Called by every target.
void quietLog();

// A private working folder (created once per process) made current, so the
// settings targets read and write config/... there and nowhere else.
QString privateWorkingFolder();

// Writes bytes to a file below the current folder, creating its folder.
void writeFile(const QString& relativePath, const QByteArray& bytes);

// Reads consecutive pieces of the input: a piece is a 16-bit little-endian
// length followed by that many bytes (fewer at the end of the input).
class PieceReader {
public:
    PieceReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool next(const uint8_t*& piece, size_t& length);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace HxFuzz
