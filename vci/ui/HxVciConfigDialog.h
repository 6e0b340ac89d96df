#pragma once
// "Device Settings": the configured devices (HxVciDeviceWidget), opening and
// closing the selected device, its local address, and per channel the frame
// type, baud rates, CAN FD timing, LIN role and LDF binding, and starting
// and stopping single channels. Every edit goes straight into the channel
// store; the file is written only when the window is closed by its close
// button (and by the device list on remove / clear).

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class HxVciConfigManager;
class HxVciDeviceManager;
class HxVciDeviceWidget;
class HxVciLdfBindWidget;
struct HxVciBaudBounds;

class HxVciConfigDialog : public QDialog {
    Q_OBJECT
public:
    enum CanColumn { CanChannelColumn, CanTypeColumn, CanBaudColumn, CanFdColumn, CanConfigColumn };
    enum LinColumn { LinChannelColumn, LinTypeColumn, LinBaudColumn, LinLdfColumn };

    explicit HxVciConfigDialog(QWidget* parent = nullptr);

    int selectedDevice() const { return m_selectedDevice; }
    HxVciDeviceWidget* deviceWidget() const { return m_deviceWidget; }
    QGroupBox* deviceControlGroup() const { return m_deviceGroup; }
    QGroupBox* canGroup() const { return m_canGroup; }
    QGroupBox* linGroup() const { return m_linGroup; }
    QTableWidget* canTable() const { return m_canTable; }
    QTableWidget* linTable() const { return m_linTable; }
    QLineEdit* localIpEdit() const { return m_localIpEdit; }
    QPushButton* toggleButton() const { return m_toggleButton; }
    QLabel* versionLabel() const { return m_versionLabel; }
    // Cell widgets of a row (null when the row does not exist).
    QPushButton* canChannelButton(int row) const;
    QComboBox* canTypeBox(int row) const;
    QComboBox* canBaudBox(int row) const;
    QComboBox* canFdBaudBox(int row) const;
    QPushButton* canConfigureButton(int row) const;
    QPushButton* linChannelButton(int row) const;
    QComboBox* linTypeBox(int row) const;
    QComboBox* linBaudBox(int row) const;
    HxVciLdfBindWidget* ldfBindWidget(int row) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onDeviceSelected(int deviceIndex);
    void onToggleDeviceClicked();
    void onCanChannelClicked();
    void onLinChannelClicked();
    void onAdvancedButtonClicked();

private:
    void setupUi();
    void buildCanRows(int count);
    void buildLinRows(int count);
    void loadCanRows();
    void loadLinRows();
    void refreshDeviceControls();
    void setDeviceControlsEnabled(bool enabled);
    void reopenAfterLostLink();
    void toggleChannel(QTableWidget* table, int protocol, const QString& name);
    void showChannelError(const QString& action, const QString& protocolName, int code);
    void setChannelButtonState(QPushButton* button, int status, const QString& text);
    QComboBox* createBaudRateComboBox(int kind, QTableWidget* table);
    // Typed rates go to the store when editing ends and they are in bounds;
    // otherwise the field shows the stored rate again.
    void connectBaudField(QComboBox* combo, int protocol, int row, bool dataPhase, const HxVciBaudBounds& bounds);
    uint32_t* storedRate(int protocol, int row, bool dataPhase);

    HxVciConfigManager& m_store;
    HxVciDeviceManager& m_manager;
    HxVciDeviceWidget* m_deviceWidget = nullptr;
    QGroupBox* m_deviceGroup = nullptr;
    QGroupBox* m_canGroup = nullptr;
    QGroupBox* m_linGroup = nullptr;
    QTableWidget* m_canTable = nullptr;
    QTableWidget* m_linTable = nullptr;
    QLineEdit* m_localIpEdit = nullptr;
    QPushButton* m_toggleButton = nullptr;
    QLabel* m_versionLabel = nullptr;
    int m_selectedDevice = -1;
};
