#pragma once
// "Debug Log Settings": level, console or file output, file size and count
// and path of the log; OK saves them and restarts logging at once.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class DebugLogDialog : public QDialog {
    Q_OBJECT
public:
    DebugLogDialog(const QString& softwareName, const QString& version, QWidget* parent = nullptr);

    // Saves the values and restarts logging; false (dialog stays open) when
    // the restart failed.
    bool applySettings();

    QComboBox* levelBox() const { return m_level; }
    QCheckBox* logToFileBox() const { return m_logToFile; }
    QSpinBox* fileSizeBox() const { return m_fileSize; }
    QSpinBox* fileCountBox() const { return m_fileCount; }
    QLineEdit* pathEdit() const { return m_path; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QGroupBox* fileSettingsGroup() const { return m_fileGroup; }

private slots:
    void onLogToFileToggled(bool checked);
    void onBrowseClicked();
    void onOkClicked();
    void onCancelClicked();

private:
    QString m_softwareName;
    QString m_version;
    QComboBox* m_level = nullptr;
    QCheckBox* m_logToFile = nullptr;
    QSpinBox* m_fileSize = nullptr;
    QSpinBox* m_fileCount = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QGroupBox* m_fileGroup = nullptr;
};
