#pragma once
// One BLF to CSV/ASC conversion, streamed: frames go from the reader to the
// writer one at a time, so memory stays bounded whatever the file's size.
// Plain logic; the converter dialog shows its report lines.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

namespace BLF {

class BLFParser;
class BLFTextWriter;

class BLFConversion {
public:
    // A log line; `value` >= 0 is the progress in percent.
    using Report = std::function<void(const QString& text, int value, bool isError)>;
    // Polled while reading; true stops the conversion.
    using CancelCheck = std::function<bool()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    enum class Outcome { Converted, Failed, Cancelled };

    BLFConversion(BLFParser& parser, Report report);
    void setCancelCheck(CancelCheck check) { m_cancelled = std::move(check); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Progress lines come at most this often.
    static constexpr std::chrono::milliseconds kProgressInterval{100};

    // Writes `output` in the writer's format. The output file is replaced
    // only when the whole input was read and written; a damaged input still
    // writes the frames before the damage but counts as failed.
    Outcome run(const QString& input, const QString& output, BLFTextWriter& writer);
    uint64_t frameCount() const { return m_frames; }

private:
    BLFParser& m_parser;
    Report m_report;
    CancelCheck m_cancelled;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    uint64_t m_frames = 0;
};

} // namespace BLF
