#pragma once
// What the CAN and LIN recording windows share: the file-extension
// follow-up of the format box, the texts of a refused start, opening the
// recorded file, and the status text after a recording ended.

#include <QString>
#include <cstdint>

class QWidget;

namespace Common {

// The path with the extension of the chosen format ("asc" or "csv") when
// its own extension differs (compared without case); empty stays empty.
QString pathForFormat(const QString& path, bool csv);

// Reason shown for a start result other than 0.
QString startFailureReason(int result);

// Hands the recorded file to the desktop, or says why not.
void openRecordedFile(QWidget* parent, const QString& path);

// Status line after a recording ended early (reason) or lost records.
QString endedRecordingStatus(const QString& reason, uint64_t dropped);

} // namespace Common
