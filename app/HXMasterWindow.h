#pragma once
// The program's main window: the tool strip whose menus hold every tool, the
// MDI area of the trace views, the send windows (at most 17), single
// instances of the tool windows, the device button and the orderly shutdown
// on close.

#include <QMainWindow>
#include <QSet>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/HXMasterWindowForm.h"
#include "hxcommon/ReadWriteLock.h"

class QMdiArea;
class HxMasterWindowHelper;
class HxVciBusLoadView;
class HxVciConfigManager;
class HxVciDeviceManager;
class UdsCanWindow;
class ObdCanWindow;
class EcuCanFlashWindow;
class CANCollectorWindow;
class Psi5CanWindow;
class SentCanWindow;

class HXMasterWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MaxSendWindows = 17;

    // Builds a send window of a window type (1, 5, 16, 17) that deletes
    // itself on close and has the slot onVciStatusChanged(int,uint8_t).
    using SendWindowFactory = std::function<QMainWindow*(uint8_t windowType, QWidget* parent)>;

    explicit HXMasterWindow(QWidget* parent = nullptr);
    ~HXMasterWindow() override;

    const HXMasterWindowForm& form() const { return *m_form; }
    QMdiArea* mdiArea() const { return m_form->areaVCI; }
    HxMasterWindowHelper* helper() const { return m_helper; }

    void setSendWindowFactory(SendWindowFactory factory) { m_sendWindowFactory = std::move(factory); }
    // Null when the factory is missing or 17 windows are open already.
    QMainWindow* openSendWindow(uint8_t windowType);
    QSet<QMainWindow*> sendWindows() const;

    HxVciBusLoadView* busLoadView() const { return m_busLoadView; }
    QMainWindow* udsWindow() const;
    QMainWindow* obdWindow() const;
    QMainWindow* collectorWindow() const;
    QMainWindow* psi5Window() const;
    QMainWindow* sentWindow() const;

    // Called once by the entry after the window is shown: opens one CAN
    // view, then runs the device settings dialog modally.
    void onStarted();

public slots:
    void onVciStatusChanged(int deviceIndex, uint8_t cmd);
    void onCloseSendWindow(QMainWindow* sendWindow);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_toolVCIDevice_clicked();
    void on_toolVCIView_clicked();
    void on_toolVCISend_clicked();
    void on_toolVCISettings_clicked();
    void on_actionNew_CAN_View_triggered();
    void on_actionNew_DBC_View_triggered();
    void on_actionNew_LIN_View_triggered();
    void on_actionNew_LDF_View_triggered();
    void on_actionBusLoad_View_triggered();
    void on_actionReset_View_triggered();
    void on_actionClose_View_triggered();
    void on_actionCAN_Send_triggered();
    void on_actionDBC_Send_triggered();
    void on_actionLIN_Send_triggered();
    void on_actionLDF_Send_triggered();
    void on_actionCAN_Signal_triggered();
    void on_actionLIN_Signal_triggered();
    void on_actionUDSonCAN_triggered();
    void on_actionOBD_Diagnose_triggered();
    void on_actionDCU_Test_triggered();
    void on_actionBLF_Converter_triggered();
    void on_actionSwitch_Test_triggered();
    void on_actionECU_CAN_Flash_triggered();
    void on_actionCAN_Collector_triggered();
    void on_actionPSI5_CAN_Config_triggered();
    void on_actionSENT_CAN_Config_triggered();
    void on_actionDevice_Settings_triggered();
    void on_actionDisplayTime_Settings_triggered();
    void on_actionDebugLog_Settings_triggered();
    void on_actionDevice_Version_triggered();

private:
    void removeSendWindow(QObject* window);
    void runDeviceSettingsDialog();
    template <typename Window>
    void showSingleInstance(Window*& member);

    HxVciDeviceManager& m_manager;
    HxVciConfigManager& m_store;
    std::unique_ptr<HXMasterWindowForm> m_form;
    HxMasterWindowHelper* m_helper = nullptr;
    HxVciBusLoadView* m_busLoadView = nullptr;
    mutable Common::ReadWriteLock m_sendWindowLock;
    QSet<QMainWindow*> m_sendWindows;
    SendWindowFactory m_sendWindowFactory;
    UdsCanWindow* m_udsWindow = nullptr;
    ObdCanWindow* m_obdWindow = nullptr;
    EcuCanFlashWindow* m_ecuFlashWindow = nullptr;
    CANCollectorWindow* m_collectorWindow = nullptr;
    Psi5CanWindow* m_psi5Window = nullptr;
    SentCanWindow* m_sentWindow = nullptr;
};
