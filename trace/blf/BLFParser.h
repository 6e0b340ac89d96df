#pragma once
// Reads a BLF trace through the BL* calls of binlog and turns every object
// it understands into a BLFFrame. The streaming form hands each frame to a
// sink as it is read, so a trace of any size converts in bounded memory;
// parseFile() collects them into a vector for small files and tests.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "trace/blf/BLFFrame.h"

namespace BLF {

struct BLFParseResult {
    bool opened = false;
    uint64_t frames = 0;
    bool cancelled = false;  // the sink or the progress callback said stop
    // Set when reading stopped at a damaged place ("BLF read stopped at ...").
    QString readError;
    // Objects of types neither handled nor skipped silently, by type.
    std::map<uint32_t, uint64_t> unhandled;

    bool damaged() const { return !readError.isEmpty(); }
    // A complete read that yielded frames.
    bool ok() const { return opened && frames > 0 && !damaged() && !cancelled; }
};

class BLFParser : public QObject {
    Q_OBJECT
public:
    // Return false to stop reading (a write failed, the user cancelled).
    using FrameSink = std::function<bool(const BLFFrame&)>;
    // Share of the file read (0..1); return false to stop reading.
    using ProgressFn = std::function<bool(double)>;

    explicit BLFParser(bool logEveryFrame = false, QObject* parent = nullptr);

    // Appends the file's frames. True when at least one frame was appended
    // and the file was read to its end.
    bool parseFile(const QString& path, std::vector<BLFFrame>& frames);
    BLFParseResult parse(const QString& path, const FrameSink& sink, const ProgressFn& progress = {});
    // Whether the file holds a CAN FD frame: reads object types and flags
    // only and stops at the first FD frame.
    static bool containsFdFrames(const QString& path);
    // "Frame Parsed: Time=... Ch=... Dir=... Type=... ID=0x... DLC=... Data=..."
    static QString frameReport(const BLFFrame& frame);

signals:
    void sigProcessReport(const QString& text, int value = -1, bool isError = false);

private:
    bool m_logEveryFrame = false;
};

} // namespace BLF
