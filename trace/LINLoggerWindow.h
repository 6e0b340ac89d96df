#pragma once
// The recording window of one LIN trace view; the LIN twin of
// CANLoggerWindow, with a timestamp mode and a time resolution, keeping its
// settings across runs in the application's settings store (group
// "LINLogger").

#include <QMainWindow>
#include <atomic>
#include <memory>

#include "vci/HxVciTypes.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace Common {

class LINLogger;

class LINLoggerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LINLoggerWindow(QWidget* parent = nullptr);
    ~LINLoggerWindow() override;

    bool logMessage(const _HxVciMessage& message);
    void stopLogger();
    bool isRecording() const { return m_recording.load(std::memory_order_acquire); }
    QString generatePreviewText() const;

public slots:
    void startRecording();
    void stopRecording();
    void onBrowseClicked();
    void onOpenFileClicked();
    void onFormatChanged(int index);
    void onPreviewClicked();
    void onResetClicked();
    void onStartStopClicked();
    void onCloseClicked();
    void onFilePathChanged(const QString& path);
    void updateUI();
    void updateStatusMessage();

private:
    void setupUi();
    void loadSettings();
    void saveSettings();
    void updateFileExtension();
    void onRecorderFailed(const QString& reason);

    QGroupBox* m_fileGroup = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QGroupBox* m_recordingGroup = nullptr;
    QComboBox* m_formatCombo = nullptr;
    QLabel* m_formatDescription = nullptr;
    QSpinBox* m_sizeSpin = nullptr;
    QRadioButton* m_absoluteRadio = nullptr;
    QRadioButton* m_relativeRadio = nullptr;
    QDoubleSpinBox* m_resolutionSpin = nullptr;
    QCheckBox* m_extraInfoCheck = nullptr;
    QGroupBox* m_previewGroup = nullptr;
    QLabel* m_previewLabel = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    std::atomic<bool> m_recording{false};
    std::unique_ptr<LINLogger> m_logger;
};

} // namespace Common
