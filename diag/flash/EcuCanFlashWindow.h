#pragma once
// The ECU flashing tool: connects to one ECU over one opened CAN channel,
// edits the flash sequence, runs and stops it and shows its progress over
// the raw CAN traffic of the connection. The flasher reports on its own
// thread; each report is copied and posted to this window.

#include <QMainWindow>

#include <functional>
#include <memory>

#include "diag/flash/EcuCanFlasher.h"

class EcuCanFlashUiConfiguration;
class EcuCanFlashSequenceList;
class EcuCanFlashPropertyManager;
class UdsCanConnectionWidget;
class UdsCanLogViewWidget;
class QLabel;
class QProgressBar;
class QPushButton;
struct UdsSessionConfig;
namespace vci::uds {
class Service;
}

class EcuCanFlashWindow : public QMainWindow {
    Q_OBJECT
public:
    // Makes the connection's service; throws std::exception when it cannot
    // (tests hand in one over a scripted link).
    using ServiceFactory = std::function<std::unique_ptr<vci::uds::Service>(const UdsSessionConfig&)>;

    explicit EcuCanFlashWindow(QWidget* parent = nullptr);
    ~EcuCanFlashWindow() override;

    void setServiceFactory(ServiceFactory factory) { m_serviceFactory = std::move(factory); }

    EcuCanFlashUiConfiguration* configuration() const { return m_config; }
    EcuCanFlasher* flasher() const { return m_flasher.get(); }
    bool isConnected() const { return m_connected; }
    UdsCanConnectionWidget* connectionBar() const { return m_connectionBar; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLabel() const { return m_statusLabel; }
    EcuCanFlashSequenceList* sequenceList() const { return m_sequenceList; }
    EcuCanFlashPropertyManager* propertyManager() const { return m_propertyManager; }
    UdsCanLogViewWidget* rawLog() const { return m_rawLog; }

public slots:
    void onConnectTriggered();
    void onChannelSelected(int deviceIndex, int channelIndex);
    void onDisconnectTriggered();
    void onSettingsTriggered();
    void onStartFlashClicked();
    void onStopFlashClicked();
    void onFlashStatusUpdated(const EcuCanFlashStatus& status);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setIdleState();

    EcuCanFlashUiConfiguration* m_config;
    std::unique_ptr<EcuCanFlasher> m_flasher;
    std::unique_ptr<vci::uds::Service> m_service;
    bool m_connected = false;
    UdsCanConnectionWidget* m_connectionBar = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusLabel = nullptr;
    EcuCanFlashSequenceList* m_sequenceList = nullptr;
    EcuCanFlashPropertyManager* m_propertyManager = nullptr;
    UdsCanLogViewWidget* m_rawLog = nullptr;
    ServiceFactory m_serviceFactory;
};
