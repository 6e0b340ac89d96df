#pragma once
// One object of a BLF trace as the converter sees it: a CAN or CAN FD frame,
// or an internal event (error frame, driver error, statistic ...) with a
// readable description.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace BLF {

enum BLFFrameType {
    FrameData = 0,
    FrameRtr = 1,
    FrameError = 2,
    FrameFdError = 3,
    FrameDriverError = 4,
    FrameOverload = 5,
    FrameSetting = 6,
    FrameSysVar = 7,
    FrameStatistic = 8,
};

struct BLFFrame {
    double time = 0;  // seconds
    int channel = 0;  // as stored (1-based in files of common writers)
    uint32_t id = 0;  // bit 31 cleared
    int dlc = 0;      // the DLC code as stored
    QByteArray data;
    bool isFd = false;
    bool isExtended = false;
    bool brs = false;
    bool esi = false;
    bool isRemote = false;
    bool wu = false;
    bool nerr = false;
    QString dir;
    QString description;
    int frameType = FrameData;
    uint16_t arbBitCount = 0;
    uint16_t bitCount = 0;
    uint32_t frameLength = 0;
    uint32_t arbBitrate = 0;
    uint32_t dataBitrate = 0;
    uint32_t brsOffset = 0;
    uint32_t crcDelOffset = 0;
    uint32_t crc = 0;

    bool isDataFrame() const { return frameType < FrameError; }
    // Error frames and bus faults: types 2 to 5.
    bool isErrorReport() const { return frameType >= FrameError && frameType <= FrameOverload; }
};

} // namespace BLF
