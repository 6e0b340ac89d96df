#pragma once
// Dialogs that look at the modules found on the bus and bind them to the
// logical modules: the discovery result list, the per-type bind dialog (which
// keeps asking the selected module to identify itself), the automatic bind of
// one module, and two plain pick lists. Binding always writes the module's
// settings into the device first. Modal runs go through Common::UiPrompt.

#include <QDialog>
#include <QMap>
#include <QTimer>
#include <map>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace VCITool {
class CANCollectorDataManager;
class CANCollectorDevice;
class CANCollectorHelper;
} // namespace VCITool

class CANCollectorDiscoveryDialog : public QDialog {
    Q_OBJECT
public:
    // Runs a discovery and, when something answered, shows the devices.
    // Returns the dialog's result, 0 when it was not shown.
    static int execDiscovery(VCITool::CANCollectorDataManager* dataManager, VCITool::CANCollectorDevice* device,
                             QWidget* parent);

    CANCollectorDiscoveryDialog(VCITool::CANCollectorDataManager* dataManager, VCITool::CANCollectorDevice* device,
                                QWidget* parent = nullptr);
    void fillTable();
    QTableWidget* table() const { return m_table; }
    QLabel* statusLabel() const { return m_statusLabel; }

public slots:
    void onItemDoubleClicked(QTableWidgetItem* item);

private:
    VCITool::CANCollectorDataManager* m_dataManager;
    VCITool::CANCollectorDevice* m_device;
    QTableWidget* m_table;
    QLabel* m_statusLabel;
};

namespace VCITool {

class CANCollectorModuleSelectDialog : public QDialog {
    Q_OBJECT
public:
    CANCollectorModuleSelectDialog(const QMap<int, QString>& modules, QWidget* parent = nullptr);
    int selectedModuleId() const;
    QListWidget* listWidget() const { return m_listWidget; }

private:
    QListWidget* m_listWidget;
    QMap<int, QString> m_modules;
};

class CANCollectorDeviceSelectDialog : public QDialog {
    Q_OBJECT
public:
    CANCollectorDeviceSelectDialog(const QMap<uint32_t, QString>& devices, QWidget* parent = nullptr);
    uint32_t selectedSerialNumber() const;
    QListWidget* listWidget() const { return m_listWidget; }

private:
    QListWidget* m_listWidget;
    QMap<uint32_t, QString> m_devices;
};

class CANCollectorTypeBindDialog : public QDialog {
    Q_OBJECT
public:
    CANCollectorTypeBindDialog(CANCollectorDataManager* dataManager, CANCollectorHelper* helper,
                               QWidget* parent = nullptr);
    ~CANCollectorTypeBindDialog() override;

    void setModuleType(int type);
    static void bindModuleAuto(int moduleId, CANCollectorDataManager* dataManager, CANCollectorHelper* helper,
                               QWidget* parent);

    // "0X0012ABCD": the serial column of the bind table.
    static QString bindTableSerialText(uint32_t serial);
    // "SN: 0x12ABCD, Channels: 8".
    static QString candidateText(uint32_t serial, int channelCount);

    QTableWidget* table() const { return m_table; }
    QPushButton* stopIdentifyButton() const { return m_stopIdentifyButton; }
    QPushButton* bindButton() const { return m_bindButton; }
    QPushButton* unbindButton() const { return m_unbindButton; }
    QPushButton* bindAllButton() const { return m_bindAllButton; }
    QPushButton* unbindAllButton() const { return m_unbindAllButton; }
    const QTimer& identifyTimer() const { return m_identifyTimer; }
    uint32_t identifyingSerial() const { return m_identifyingSerial; }

public slots:
    void onBind();
    void onUnbind();
    void onQuickBind();
    void onQuickUnbind();
    void onSelectionChanged();
    void onIdentifyTimeout();
    void onStopIdentify();
    // The helper's waits: no identify is sent while a bind's configuration runs.
    void onWaitStateChanged(bool waiting);

private:
    bool selectedDevice(uint32_t& serial) const;
    void fillRow(uint32_t serial);
    void updateButtons();
    std::vector<uint32_t> freeModulesOfType() const;
    bool configureAndBind(uint32_t moduleId, uint32_t serial);

    CANCollectorDataManager* m_dataManager;
    CANCollectorHelper* m_helper;
    int m_moduleType = 0;
    QTableWidget* m_table;
    QPushButton* m_stopIdentifyButton;
    QPushButton* m_bindButton;
    QPushButton* m_unbindButton;
    QPushButton* m_bindAllButton;
    QPushButton* m_unbindAllButton;
    QTimer m_identifyTimer;
    uint32_t m_identifyingSerial = 0;
    std::map<uint32_t, int> m_rowOfDevice;
};

} // namespace VCITool
