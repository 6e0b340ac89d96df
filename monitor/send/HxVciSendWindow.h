#pragma once
// The window in which the user sends frames of one kind to the buses of one
// device: CAN (window type 1), LIN (5), DBC-encoded CAN (16) or LDF-encoded
// LIN (17). The table and send file are HxVciSendWindowHelper's, the sending
// is HxVciSendController's; this class lays them out, wires the buttons and
// the signal editors, and keeps the send file when it closes: its kind's
// file, or a numbered one while other windows of its kind are open
// (HxVciSendFileSlots).
// Deletes itself when closed. GUI thread only.

#include <QMainWindow>
#include <cstdint>
#include <vector>

#include "monitor/send/HxVciSendController.h"

class DbcSignalEditWidget;
class HxVciSendPort;
class HxVciSendWindowHelper;
class LdfSignalEditWidget;
class QComboBox;
class QGroupBox;
class QTableWidgetItem;
class QToolButton;

class HxVciSendWindow : public QMainWindow, private HxVciSendSource {
    Q_OBJECT
public:
    HxVciSendWindow(uint8_t windowType, QWidget* parent = nullptr);
    // Tests hand in a port of their own (owned by the window).
    HxVciSendWindow(uint8_t windowType, HxVciSendPort* port, QWidget* parent = nullptr);
    ~HxVciSendWindow() override;

    uint8_t windowType() const { return m_windowType; }
    QString sendFilePath() const { return m_sendFilePath; }
    HxVciSendWindowHelper* helper() const { return m_helper; }
    HxVciSendController* controller() const { return m_controller; }
    QGroupBox* messageGroup() const { return m_messageGroup; }
    QWidget* buttonBar() const { return m_buttonBar; }
    QComboBox* scheduleTableList() const { return m_scheduleList; }
    QToolButton* sequenceButton() const { return m_buttonSequence; }
    QToolButton* periodButton() const { return m_buttonPeriod; }
    DbcSignalEditWidget* dbcEditor() const { return m_dbcEditor; }
    LdfSignalEditWidget* ldfEditor() const { return m_ldfEditor; }

public slots:
    void onVciStatusChanged(int deviceIndex, uint8_t cmd);
    void onSequenceSendStopped(int err);
    void onDbcMessageDataChanged(uint32_t messageId, QByteArray data);
    void onLdfFrameDataChanged(uint8_t frameId, QString frameName, QByteArray data);
    void on_comboBoxDevice_currentTextChanged(const QString& text);
    void on_comboBoxChannel_currentTextChanged(const QString& text);
    void on_buttonImportConfigFile_clicked();
    void onToggleChecked(bool checked);
    void onSendSingleMessage(int row);
    void onTableMessageCellDoubleClicked(int row, int column);
    void onTableMessageItemChanged(QTableWidgetItem* item);
    void on_buttonAdd_clicked();
    void on_buttonDelete_clicked();
    void on_buttonTop_clicked();
    void on_buttonUp_clicked();
    void on_buttonDown_clicked();
    void on_buttonBottom_clicked();
    void on_buttonClear_clicked();
    void on_buttonImport_clicked();
    void on_buttonExport_clicked();
    void on_buttonSequence_clicked();
    void on_buttonPeriod_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // HxVciSendSource
    int sendDeviceIndex() const override;
    QString sendDeviceText() const override;
    bool collectCheckedFrames(std::vector<Common::SendFrame>& frames) override;
    bool collectScheduleFrames(std::vector<Common::SendFrame>& frames) override;
    bool buildSendFrame(int row, Common::SendFrame& frame) override;
    bool areCheckedRowChannelsOpen() const override;
    uint64_t sendTimes() const override;
    uint32_t roundDelayMs() const override;
    int sendingKeyForStart() const override;

    void setupLayout();
    void createButtons();
    void createToolBar();
    void setupTable();
    void createSignalEditor();
    void initForType();
    void loadContent();
    void connectSignals();
    void updateSendButton(int button, bool active);
    void refreshSendButtons();
    void editRowSignals(int row);
    void toggleSendMode(bool periodic);
    // False when the send file could not be written; `reason` says why.
    bool stopAndSave(QString* reason = nullptr);
    // Once saved for the last time: the next window may take this file.
    void releaseSendFile();
    void setTableTitle(const QString& path);

    const uint8_t m_windowType;
    QString m_kindText;
    int m_sendFileSlot = -1; // held in HxVciSendFileSlots::openWindows() until released
    QString m_sendFilePath;
    bool m_keepSendFile = false; // a damaged send file that could not be kept aside
    bool m_savedOnClose = false; // the close event saved and reported its result
    HxVciSendWindowHelper* m_helper = nullptr;
    HxVciSendPort* m_port = nullptr;
    HxVciSendController* m_controller = nullptr;
    DbcSignalEditWidget* m_dbcEditor = nullptr;
    LdfSignalEditWidget* m_ldfEditor = nullptr;
    QGroupBox* m_messageGroup = nullptr;
    QWidget* m_buttonBar = nullptr;
    QWidget* m_toolBar = nullptr;
    QToolButton* m_buttonImportConfigFile = nullptr;
    QToolButton* m_buttonToggle = nullptr;
    QToolButton* m_buttonAdd = nullptr;
    QToolButton* m_buttonDelete = nullptr;
    QToolButton* m_buttonTop = nullptr;
    QToolButton* m_buttonUp = nullptr;
    QToolButton* m_buttonDown = nullptr;
    QToolButton* m_buttonBottom = nullptr;
    QToolButton* m_buttonClear = nullptr;
    QToolButton* m_buttonImport = nullptr;
    QToolButton* m_buttonExport = nullptr;
    QToolButton* m_buttonSequence = nullptr;
    QToolButton* m_buttonPeriod = nullptr;
    QComboBox* m_scheduleList = nullptr;
    bool m_stopped = false;
};
