#pragma once
// Picks an LDF file and its encoding, loads it into the LDF manager and keeps
// the manager's list of loaded files (shown on demand, with delete and clear
// all). Callers act on the result only when the dialog was accepted and
// isImported() is true; they then read the path and the file's LIN bit rate.
//
// The dialog changes the manager directly (loaded files, the start folder,
// the configuration file); those changes stay when the user cancels.

#include <QDialog>

class LdfManager;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The LIN bit rate in bit/s of a speed in kbit/s (19.2 -> 19200, 10.417 ->
// 10417); 19200 for a speed that is not a positive finite number that fits.
int linBaudRateFromKbps(double kbps);

class LdfImportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int defaultLinBaudRate = 19200;

    explicit LdfImportDialog(QWidget* parent = nullptr);

    bool isImported() const { return m_imported; }
    QString getFilePath() const;
    int getLinBaudRate() const { return m_linBaudRate; }

private slots:
    void onBrowseClicked();
    void onImportClicked();
    void onManageClicked();
    void onDeleteFileClicked();
    void onClearAllClicked();
    void onFileDoubleClicked(QListWidgetItem* item);

private:
    void buildForm();
    void refreshStatus();
    void refreshFileList();
    void takeLinBaudRate(const QString& path);

    LdfManager& m_manager;
    QLineEdit* m_pathEdit = nullptr;
    QComboBox* m_encodingBox = nullptr;
    QLabel* m_statusLabel = nullptr;
    QGroupBox* m_filesPanel = nullptr;
    QListWidget* m_fileList = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_clearAllButton = nullptr;
    QPushButton* m_manageButton = nullptr;
    QPushButton* m_importButton = nullptr;
    bool m_imported = false;
    int m_linBaudRate = defaultLinBaudRate;
};
