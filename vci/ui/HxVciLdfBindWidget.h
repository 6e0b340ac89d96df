#pragma once
// The "LDF" cell of a LIN channel row: binds an LDF file to the channel in
// the store (persistent half) and, while the channel is open, maps the
// channel's key to that file in the LDF manager (live half). A slave
// channel's response frames are sent to the device once when it opens, by
// HxVciLinSlaveResponder, which outlives the dialog.

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>

#include "hxcommon/ElidedLabel.h"

class QPushButton;
class HxVciConfigManager;
class LdfManager;

class HxVciLdfBindWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr uint32_t SlaveResponseDelayMs = 50;

    explicit HxVciLdfBindWidget(QWidget* parent = nullptr);
    ~HxVciLdfBindWidget() override;

    void setChannel(int deviceIndex, int channelIndex);
    void setControlsEnabled(bool enabled);
    // Called right after the channel was opened or closed from its row.
    void applyBinding(bool channelOpen);

    bool isBound() const { return m_bound.load(); }
    QString boundFile() const { return m_ldfFilePath; }
    uint64_t bindKey() const { return m_bindKey; }
    QPushButton* bindButton() const { return m_button; }
    // The bound file's path, elided where the cell is too narrow.
    Common::ElidedLabel* fileLabel() const { return m_label; }

signals:
    void sigUpdateLinBaudRate(uint32_t baudRate);
    // The slave responses' outcome: -1 at once when they cannot start, else
    // once the last response went out (0) or a send failed (negative).
    void sigConfigureSlaveFinished(int err);

private slots:
    void onBindButtonClicked();

private:
    void setBoundFile(const QString& path);
    void updateBindState();
    bool configureSlave();
    struct HxVciLinChannelConfig* channelRecord();

    LdfManager& m_ldf;
    HxVciConfigManager& m_store;
    std::atomic<bool> m_bound{false};
    int m_deviceIndex = -1;
    int m_channelIndex = -1;
    QString m_ldfFilePath;
    uint64_t m_bindKey = 0;
    QPushButton* m_button = nullptr;
    Common::ElidedLabel* m_label = nullptr;
};
