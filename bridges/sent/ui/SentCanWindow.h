/*
 * Declares two group boxes and the main window that joins them. The boxes do not know each other:
 * the left one emits the selected item, and the window turns it into a call on the right one. The
 * data manager and the device belong to the window and are lent to the boxes as plain pointers.
 */
#pragma once
// The SENT CAN configuration tool: the gateway's four channels and their
// sensors as a tree, the editor of the selected one beside it, and tool bar
// actions for the configuration file, the CAN channel choice and sending.
// The main window builds it once and shows it again on later uses.

#include <QGroupBox>
#include <QMainWindow>

class QAction;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vci::sent {
class DataManager;
class Device;
class SentCanChannelPropertiesWidget;
class SentCanSensorPropertiesWidget;
} // namespace vci::sent

// Shows what the data manager holds and never edits it. The tree does not follow changes by
// itself, so the slots must be called after the configuration changes.
class SentCanLeftWidget : public QGroupBox {
    Q_OBJECT
public:
    SentCanLeftWidget(vci::sent::DataManager* manager, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return m_tree; }

    // Both create functions return an item that belongs to no tree yet; the caller owns it until
    // it adds it to one.
    QTreeWidgetItem* createChannelItem(int channel) const;
    QTreeWidgetItem* createSensorItem(int channel, int sensor) const;

signals:
    // current is null when no item is current.
    void selectionChanged(QTreeWidgetItem* current);

public slots:
    // Rebuilds every item; after a change to a single channel, the two slots below do less and
    // keep its item.
    void populateTree();
    void refreshChannelSensors(int channel_index);
    void updateChannelText(int channel_index);

private:
    QString channelText(int channel) const;
    void addSensorItems(QTreeWidgetItem* channelItem, int channel) const;

    vci::sent::DataManager* m_manager;
    QTreeWidget* m_tree;
};

// Holds three pages, of which one is visible: a placeholder, the channel editor and the sensor
// editor.
class SentCanRightWidget : public QGroupBox {
    Q_OBJECT
public:
    SentCanRightWidget(vci::sent::DataManager* manager, vci::sent::Device* device, QWidget* parent = nullptr);
    // The window needs this page to connect its change signals.
    vci::sent::SentCanChannelPropertiesWidget* channelPropertiesWidget() const { return m_channelPage; }
    vci::sent::SentCanSensorPropertiesWidget* sensorPropertiesWidget() const { return m_sensorPage; }
    QStackedWidget* pages() const { return m_pages; }

public slots:
    void displayChannelConfig(int channel_index);
    void displaySensorConfig(int channel_index, int sensor_index);
    void clearPanel();
    void refreshCurrentSensor();

private:
    vci::sent::DataManager* m_manager;
    QStackedWidget* m_pages;
    vci::sent::SentCanChannelPropertiesWidget* m_channelPage;
    vci::sent::SentCanSensorPropertiesWidget* m_sensorPage;
    // The sensor on display, or -1 for both when none is. These two and the flag below change
    // together in each display call and in clearPanel.
    int m_channel = -1;
    int m_sensor = -1;
    bool m_showsSensor = false;
};

// Coordinates the boxes, the file dialogs and the device; the slots are private because they are
// reached through the connections made in the constructor.
class SentCanWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit SentCanWindow(QWidget* parent = nullptr);

    vci::sent::DataManager* dataManager() const { return m_dataManager; }
    vci::sent::Device* device() const { return m_device; }
    SentCanLeftWidget* leftWidget() const { return m_left; }
    SentCanRightWidget* rightWidget() const { return m_right; }
    QAction* importAction() const { return m_import; }
    QAction* exportAction() const { return m_export; }
    QAction* selectChannelAction() const { return m_selectChannel; }
    QAction* configSysAction() const { return m_configSys; }
    QAction* configAllAction() const { return m_configAll; }

    void updateWindowTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onImportFile();
    void onExportFile();
    void onSelectCanChannel();
    void onConfigureSysConfig();
    void onConfigureAllChannels();
    void onTreeSelectionChanged(QTreeWidgetItem* current);
    void onSensorCountChanged(int channel_index);
    void onChannelModeChanged(int channel_index);
    void onDeviceAutoConnected(int device_index, int channel_index);
    void onDeviceError(const QString& message);
    void onDeviceCommandSucceeded(const QString& message);

private:
    // True when a CAN channel is chosen; otherwise warns the user and returns false.
    bool requireChannel();

    // Must stay declared before m_device: members are initialised in this order, and the device is
    // constructed with this pointer.
    vci::sent::DataManager* m_dataManager;
    vci::sent::Device* m_device;
    QAction* m_import;
    QAction* m_export;
    QAction* m_selectChannel;
    QAction* m_configSys;
    QAction* m_configAll;
    SentCanLeftWidget* m_left;
    SentCanRightWidget* m_right;
};
