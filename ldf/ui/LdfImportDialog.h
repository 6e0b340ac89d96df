#pragma once
// Picks an LDF file and its encoding, loads it into the LDF manager and keeps
// the manager's list of loaded files. Besides the chosen path, callers read
// the LIN bit rate the file declares.

#include "hxcommon/DatabaseImportDialog.h"

// The LIN bit rate in bit/s of a speed in kbit/s (19.2 -> 19200, 10.417 ->
// 10417); 19200 for a speed that is not a positive finite number that fits.
int linBaudRateFromKbps(double kbps);

class LdfImportDialog : public Common::DatabaseImportDialog {
    Q_OBJECT
public:
    static constexpr int defaultLinBaudRate = 19200;

    explicit LdfImportDialog(QWidget* parent = nullptr);

    int getLinBaudRate() const { return m_linBaudRate; }

protected:
    void fileTaken(const QString& path) override;

private:
    int m_linBaudRate = defaultLinBaudRate;
};
