#pragma once
// Left-hand column of the device settings dialog: the configured devices
// with an open/closed lamp, and Scan, Add (a device entered by hand), Remove
// and Clear. Mirrors the channel store; selecting a device emits
// deviceSelected.

#include <QGroupBox>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class HxVciConfigManager;

class HxVciDeviceWidget : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int ScanBudgetMs = 2000;

    explicit HxVciDeviceWidget(QWidget* parent = nullptr);

    void refreshDeviceList();
    void selectDevice(int deviceIndex);
    void selectRow(int row);
    int selectedDeviceIndex() const;
    void updateDeviceItem(int deviceIndex);
    void updateDeviceItems();

    // The smallest index no configured device uses (15 when all are used).
    static int proposedDeviceIndex(const HxVciConfigManager& store);

    QListWidget* deviceList() const { return m_list; }
    QPushButton* scanButton() const { return m_scan; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* clearButton() const { return m_clear; }

signals:
    void deviceSelected(int deviceIndex);

private slots:
    void onScanDeviceClicked();
    void onAddDeviceClicked();
    void onDeleteDeviceClicked();
    void onClearDevicesClicked();
    void onDeviceListCurrentRowChanged(int row);
    void onDeviceListItemDoubleClicked(QListWidgetItem* item);

private:
    // Writes the store after a removal; a failure is shown with its reason.
    void saveStore();
    void removeDevice(int deviceIndex);
    QListWidgetItem* itemOf(int deviceIndex) const;

    HxVciConfigManager& m_store;
    QListWidget* m_list = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_clear = nullptr;
    const QString m_lampOn = QStringLiteral(":/resource/light_on.png");
    const QString m_lampOff = QStringLiteral(":/resource/light_off.png");
};
