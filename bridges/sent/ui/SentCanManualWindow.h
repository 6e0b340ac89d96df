#pragma once
// The fast- and slow-channel messages a SENT sensor sends in Manual mode,
// as two tables of hexadecimal cells. The list lengths follow the sensor
// page's "FS Msg Num" / "SL Msg Num"; this window fills the rows.
//
// The window stays bound to the sensor it was made for. When the record is
// replaced (load, import) it reads the tables again; when its sensor is
// removed it hides without writing and refuses to configure or save.

#include <QMainWindow>

#include <cstdint>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace vci::sent {
class DataManager;
class Device;
struct FastChannelEntry;
struct SlowChannelEntry;
struct SensorConfig;

// The value of a hex cell: "0x" (either case) optional; unreadable text is 0.
uint32_t parseHexCell(const QString& text);
} // namespace vci::sent

class SentCanManualWindow : public QMainWindow {
    Q_OBJECT
public:
    SentCanManualWindow(int channel, int sensor, vci::sent::DataManager* manager, vci::sent::Device* device,
                        QWidget* parent = nullptr);

    void reloadTables();
    // The sensor it edits was removed: it no longer touches the record.
    bool isDetached() const { return m_detached; }

    QTableWidget* fsTable() const { return m_fsTable; }
    QTableWidget* slTable() const { return m_slTable; }
    QPushButton* configureFsButton() const { return m_configureFs; }
    QPushButton* configureSlButton() const { return m_configureSl; }
    QPushButton* saveButton() const { return m_save; }
    static QLineEdit* createHexEdit(int max);

public slots:
    void onConfigureFsDataClicked();
    void onConfigureSlDataClicked();
    void onSaveClicked();
    void updateButtonStates();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    vci::sent::SensorConfig* sensorRecord();
    bool refuseWhenDetached();
    void onRecordReplaced();
    void onSensorsChanged(int channel);
    void detach();
    void loadTables();
    void saveFsTable();
    void saveSlTable();
    void fillFsRow(int row, const vci::sent::FastChannelEntry& entry);
    void fillSlRow(int row, const vci::sent::SlowChannelEntry& entry);

    int m_channel;
    int m_sensor;
    vci::sent::DataManager* m_manager;
    vci::sent::Device* m_device;
    bool m_detached = false;
    QTabWidget* m_tabs;
    QTableWidget* m_fsTable;
    QTableWidget* m_slTable;
    QPushButton* m_configureFs;
    QPushButton* m_configureSl;
    QPushButton* m_save;
};
