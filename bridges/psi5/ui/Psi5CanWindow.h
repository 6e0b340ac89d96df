/*
 * Declares a window that mediates between two group boxes which don't know each other: the left
 * one emits selectionChanged(), the window decodes the item, and the right one shows the matching
 * page. All three work on one data manager, which the window creates and passes down. Channel and
 * slot indexes in these interfaces count from 0; only displayed text counts from 1.
 */
#pragma once
// The PSI5 CAN configuration tool: the gateway's channels and slots as a
// tree, the editor of the selected one beside it, and tool bar actions for
// the configuration file, the CAN channel choice and the EEPROM write. The
// main window builds it once and shows it again on later uses.

#include <QGroupBox>
#include <QMainWindow>

// Forward declarations suffice because the classes appear here only as pointers; code that calls
// through the accessors needs the full headers.
class QAction;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vci::psi5 {
class DataManager;
class Device;
class Psi5CanChannelPropertiesWidget;
class Psi5CanSlotPropertiesWidget;
} // namespace vci::psi5

class Psi5CanLeftWidget : public QGroupBox {
    Q_OBJECT
public:
    Psi5CanLeftWidget(vci::psi5::DataManager* dataManager, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return m_tree; }

signals:
    // The item may be null and belongs to the tree; don't keep the pointer, as the next
    // populateTree() deletes it.
    void selectionChanged(QTreeWidgetItem* current);

public slots:
    void populateTree();

private:
    vci::psi5::DataManager* m_dataManager;
    QTreeWidget* m_tree;
};

class Psi5CanRightWidget : public QGroupBox {
    Q_OBJECT
public:
    Psi5CanRightWidget(vci::psi5::DataManager* dataManager, QWidget* parent = nullptr);
    vci::psi5::Psi5CanChannelPropertiesWidget* channelPanel() const { return m_channelPanel; }
    vci::psi5::Psi5CanSlotPropertiesWidget* slotPanel() const { return m_slotPanel; }
    QStackedWidget* pages() const { return m_pages; }

public slots:
    void displayChannelConfig(int channel_index);
    void displaySlotConfig(int channel_index, int slot_index);
    // Shows the placeholder page; the panels keep what they were last given.
    void clearPanel();

private:
    vci::psi5::DataManager* m_dataManager;
    QStackedWidget* m_pages;
    vci::psi5::Psi5CanChannelPropertiesWidget* m_channelPanel;
    vci::psi5::Psi5CanSlotPropertiesWidget* m_slotPanel;
};

class Psi5CanWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit Psi5CanWindow(QWidget* parent = nullptr);

    vci::psi5::DataManager* dataManager() const { return m_dataManager; }
    vci::psi5::Device* device() const { return m_device; }
    Psi5CanLeftWidget* leftWidget() const { return m_left; }
    Psi5CanRightWidget* rightWidget() const { return m_right; }
    QAction* loadAction() const { return m_load; }
    QAction* saveAction() const { return m_save; }
    QAction* selectChannelAction() const { return m_selectChannel; }
    QAction* writeEepAction() const { return m_writeEep; }
    QAction* settingsAction() const { return m_settings; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onLoadFile();
    void onSaveFile();
    void onSelectCanChannel();
    void onSettings();
    void onTreeSelectionChanged(QTreeWidgetItem* current);

private:
    void showChannelInTitle(int device_index, int channel_index);
    void onWriteEep();

    // Must stay declared before m_device: members are initialised in declaration order, and the
    // device's constructor receives this pointer.
    vci::psi5::DataManager* m_dataManager;
    vci::psi5::Device* m_device;
    QAction* m_load;
    QAction* m_save;
    QAction* m_selectChannel;
    QAction* m_writeEep;
    QAction* m_settings;
    Psi5CanLeftWidget* m_left;
    Psi5CanRightWidget* m_right;
};
