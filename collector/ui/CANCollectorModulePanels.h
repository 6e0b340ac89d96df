#pragma once
// The two panels of the collector window. The left one shows the modules as
// a tree of module types and modules with buttons to create, delete, bind and
// export; the right one shows the selected module's first identifier and
// frequency, its signals and the selected signal's properties. Neither keeps
// module data: both work on the data manager's records.

#include <QGroupBox>

#include "collector/CANCollectorTypes.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class CANCollectorChannelWidget;
class CANCollectorSignalWidget;
namespace VCITool {
class CANCollectorDataManager;
class CANCollectorHelper;
} // namespace VCITool

class CANCollectorLeftWidget : public QGroupBox {
    Q_OBJECT
public:
    CANCollectorLeftWidget(VCITool::CANCollectorDataManager* dataManager, VCITool::CANCollectorHelper* helper,
                           QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QToolButton* bindToggleButton() const { return m_bindToggle; }
    QTreeWidgetItem* findItemByModuleId(int value) const;

signals:
    void moduleSelectionChanged(QTreeWidgetItem* current);

public slots:
    void onAddModule();
    void onDeleteModule();
    void onBindDevice();
    void onUnbindDevice();
    void onExportDbc();
    void autoCreateModules();
    void autoBindModules();
    void populateTree();
    void onTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onToggleBindUnbind();

private:
    void updateBindButton(bool bound);
    void updateModuleItem(QTreeWidgetItem* item, int moduleId);
    // After the module records were replaced: the right panel follows the
    // tree's current item as a selection change would make it.
public:
    void refreshSelection();

private:

    VCITool::CANCollectorDataManager* m_dataManager;
    VCITool::CANCollectorHelper* m_helper;
    QTreeWidget* m_tree;
    QToolButton* m_bindToggle;
};

class CANCollectorRightWidget : public QGroupBox {
    Q_OBJECT
public:
    CANCollectorRightWidget(VCITool::CANCollectorDataManager* dataManager, VCITool::CANCollectorHelper* helper,
                            QWidget* parent = nullptr);

    int currentModuleId() const { return m_moduleId; }
    QLineEdit* startIdEdit() const { return m_startIdEdit; }
    QLineEdit* frequencyEdit() const { return m_frequencyEdit; }
    QListWidget* channelList() const { return m_channelList; }
    CANCollectorSignalWidget* signalWidget() const { return m_signalWidget; }
    CANCollectorChannelWidget* channelWidget() const { return m_channelWidget; }

public slots:
    void updatePanel(int moduleId);
    void clearAndDisablePanel();
    void updateIdEdit();
    void onChannelListSelectionChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void onIdEditFinished();
    void onFrequencyEditFinished();

private:
    VCITool::CANCollectorDataManager* m_dataManager;
    VCITool::CANCollectorHelper* m_helper;
    int m_moduleId = -1;
    VCITool::SelectedSignalPointers m_selection;
    QLineEdit* m_startIdEdit;
    QLineEdit* m_frequencyEdit;
    QListWidget* m_channelList;
    CANCollectorSignalWidget* m_signalWidget;
    CANCollectorChannelWidget* m_channelWidget;
};
