#pragma once
// What the CAN and LIN recording windows share: the path, format, size and
// extra-info fields, the preview, the buttons and the status line, and the
// flow of starting, stopping and closing a recording. A window builds its
// form, hands its widgets and its recorder's engine to this class, and
// supplies what differs through the hooks below.
//
// The view passes every message it accepts to logMessage, on the thread
// that feeds the views; the recording flag it reads is atomic.

#include <QList>
#include <QMainWindow>
#include <atomic>
#include <cstdint>
#include <string>

#include "vci/HxVciTypes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Common {

class TraceRecorder;

// The path with the extension of the chosen format ("asc" or "csv") when
// its own extension differs (compared without case); empty stays empty.
QString pathForFormat(const QString& path, bool csv);

class LoggerWindowBase : public QMainWindow {
    Q_OBJECT
public:
    // Any thread: false unless recording.
    bool logMessage(const _HxVciMessage& message);
    // Stops the recorder only (the view closes); the form stays as it is.
    void stopLogger();
    bool isRecording() const { return m_recording.load(std::memory_order_acquire); }
    virtual QString generatePreviewText() const = 0;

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

protected:
    struct Texts {
        QString ascDescription;
        QString csvDescription;
        const char* startStyle;
        const char* stopStyle;
        const char* startedLog; // {} path
        const char* stoppedLog;
    };

    LoggerWindowBase(QWidget* parent, const Texts& texts);
    // The shared parts of the form: "File Configuration" (label, path,
    // browse and open buttons), "Preview and Control" (preview label and
    // the button row) and the status line.
    QGroupBox* buildFileGroup(QWidget* parent, const QString& openText);
    QGroupBox* buildPreviewGroup(QWidget* parent);
    void buildStatusLine();
    // After the form exists: connects it and watches the recorder.
    void attach(TraceRecorder& recorder);

    // Configures the recorder from the form and starts it (its result).
    virtual int startLogger(const std::string& path) = 0;
    virtual QString browseDirectory() = 0;
    virtual void rememberBrowsedFile(const QString& file) { Q_UNUSED(file); }
    virtual void resetForm() = 0;
    // The fields locked while recording, beyond the shared ones.
    virtual QList<QWidget*> ownFormWidgets() const = 0;
    virtual QString statusText(bool recording) const = 0;
    // CAN: the start button keeps its enabled state while recording.
    virtual bool startButtonFollowsPathWhileRecording() const = 0;

    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_openButton = nullptr;
    QComboBox* m_formatCombo = nullptr;
    QLabel* m_formatDescription = nullptr;
    QSpinBox* m_sizeSpin = nullptr;
    QCheckBox* m_extraInfoCheck = nullptr;
    QLabel* m_previewLabel = nullptr;
    QPushButton* m_previewButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_statusLabel = nullptr;

private:
    void updateFileExtension();
    // On the GUI thread, after the recorder ended the recording itself.
    void onRecorderFailed(const QString& reason);

    const Texts m_texts;
    TraceRecorder* m_recorder = nullptr;
    std::atomic<bool> m_recording{false};
};

} // namespace Common
