#pragma once
// Lists the store's devices and channels of one bus as a tree. Pick mode:
// the user chooses one opened channel (sigChannelSelected); the choice is
// exclusive across devices and OK is offered only once a channel is chosen.
// Filter mode: the user ticks any devices and channels (sigUpdateFilters).
// The store is read once, when the dialog is built.

#include <QDialog>
#include <QString>
#include <map>
#include <vector>

#include "vci/HxVciTypes.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class HxVciConfigManager;

class HxVciChannelSelectDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { FilterEditor = 0, PickOpenedChannel = 1 };
    static constexpr int ColumnsPerRow = 8;

    HxVciChannelSelectDialog(int windowType, int mode, const HxVciChannelFilter& filter,
                             QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* hintLabel() const { return m_hint; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* selectNoneButton() const { return m_selectNone; }
    // The channel buttons of a device in channel order (radio buttons or
    // check boxes); empty when the device is not listed.
    std::vector<QAbstractButton*> channelButtons(int deviceIndex) const;
    QTreeWidgetItem* deviceItem(int deviceIndex) const;

signals:
    void sigChannelSelected(int deviceIndex, int channelIndex);
    void sigUpdateFilters(HxVciChannelFilter devices);

private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onSelectAll();
    void onSelectNone();
    void onConfirm();

private:
    struct ChannelEntry {
        int channelIndex = 0;
        QString name;
        bool checked = false;
        bool opened = false;
    };
    struct DeviceEntry {
        int deviceIndex = 0;
        QString name;
        bool checked = false;
        bool opened = false;
        std::vector<ChannelEntry> channels;
    };

    bool isPickMode() const { return m_mode == PickOpenedChannel; }
    bool isLinFamily() const;
    void loadDevices(const HxVciChannelFilter& filter);
    void setupUi();
    void populateTree();
    QWidget* buildChannelGrid(DeviceEntry& entry);
    void updateItemStates();
    void setAll(bool checked);
    void onChannelToggled(int deviceIndex, int position, bool checked);
    HxVciChannelFilter collectFilters() const;
    bool hasPickedChannel() const;

    HxVciConfigManager& m_store;
    int m_mode;
    int m_windowType;
    int m_protocol;
    std::map<int, DeviceEntry> m_devices;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_selectNone = nullptr;
    QPushButton* m_confirm = nullptr;
    QButtonGroup* m_pickGroup = nullptr; // pick mode: one exclusive group over every device's channels
};
