#pragma once
// The window in which the user sets up and runs the recording of one CAN
// trace view: file, ASC or CSV, size limit, error frames, extra info, a
// preview of the text, start and stop. The view passes every message it
// accepts to logMessage (on the thread that feeds the views); the window
// hands it to its recorder while recording. It keeps no settings.

#include <QMainWindow>
#include <atomic>
#include <memory>

#include "vci/HxVciTypes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Common {

class CANLogger;

class CANLoggerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CANLoggerWindow(QWidget* parent = nullptr);
    ~CANLoggerWindow() override;

    // Any thread: false unless recording.
    bool logMessage(const _HxVciMessage& message);
    // Stops the recorder only (the view closes); the form stays as it is.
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
    void loadDefaultSettings();
    void updateFileExtension();
    // On the GUI thread, after the recorder ended the recording itself.
    void onRecorderFailed(const QString& reason);

    QGroupBox* m_fileGroup = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QGroupBox* m_recordingGroup = nullptr;
    QComboBox* m_formatCombo = nullptr;
    QLabel* m_formatDescription = nullptr;
    QSpinBox* m_sizeSpin = nullptr;
    QCheckBox* m_errorFramesCheck = nullptr;
    QCheckBox* m_extraInfoCheck = nullptr;
    QGroupBox* m_previewGroup = nullptr;
    QLabel* m_previewLabel = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    std::atomic<bool> m_recording{false};
    std::unique_ptr<CANLogger> m_logger;
};

} // namespace Common
