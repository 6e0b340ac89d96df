#pragma once
// The CAN collector's top-level window: owns the data manager, the collector
// device and the helper, hosts the module tree and the module panel, and
// offers every collector operation under four drop-down buttons. Closing it
// hides it and saves the modules to the default module file.
//
// While a discovery or configuration wait runs, the actions, the tree and the
// panel are disabled, so nothing changes the module being written.

#include <QMainWindow>

class QAction;
class QToolButton;
class QTreeWidgetItem;
class CANCollectorLeftWidget;
class CANCollectorRightWidget;
namespace VCITool {
class CANCollectorDataManager;
class CANCollectorDevice;
class CANCollectorHelper;
} // namespace VCITool

class CANCollectorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CANCollectorWindow(QWidget* parent = nullptr);
    ~CANCollectorWindow() override;

    VCITool::CANCollectorDataManager* dataManager() const { return m_dataManager; }
    VCITool::CANCollectorDevice* device() const { return m_device; }
    VCITool::CANCollectorHelper* helper() const { return m_helper; }
    CANCollectorLeftWidget* leftPanel() const { return m_left; }
    CANCollectorRightWidget* rightPanel() const { return m_right; }
    // By its text ("Discover", "Export DBC File", ...); null when unknown.
    QAction* action(const QString& text) const;
    QList<QToolButton*> menuButtons() const;

public slots:
    void onOpenFile();
    void onSaveFile();
    void onMergeDbc();
    void onPreConfiguration();
    void onDiscoverDevices();
    void onStartWorking();
    void onStopWorking();
    void onSelectChannel();
    void onAssignAllIds();
    void onModuleTreeSelectionChanged(QTreeWidgetItem* current);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    QWidget* createToolStrip();
    void setBusy(bool busy);

    VCITool::CANCollectorDataManager* m_dataManager;
    VCITool::CANCollectorDevice* m_device;
    VCITool::CANCollectorHelper* m_helper;
    QList<QAction*> m_actions;
    QList<QToolButton*> m_buttons;
    CANCollectorLeftWidget* m_left;
    CANCollectorRightWidget* m_right;
};
