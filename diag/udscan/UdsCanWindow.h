#pragma once
// The UDS-on-CAN tool window: connects to one open CAN channel, sends UDS
// requests physically or functionally, keeps a request list and runs it as a
// batch, and shows the diagnostic traffic in the raw CAN log. It owns the
// tool's configuration and wires the worker (on its own thread), the batch
// runner, the request list, the request entry and the raw log together.
#include <QByteArray>
#include <QMainWindow>
#include <QString>

class QThread;
class UdsCanBatchProcessor;
class UdsCanConnectionWidget;
class UdsCanInteractionWidget;
class UdsCanLogViewWidget;
class UdsCanRequestManagerWidget;
class UdsCanUiConfiguration;
class UdsCanWorker;

class UdsCanWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit UdsCanWindow(QWidget* parent = nullptr);
    ~UdsCanWindow() override;

    bool isConnected() const { return m_connected; }
    UdsCanUiConfiguration* configuration() const { return m_configuration; }
    UdsCanWorker* worker() const { return m_worker; }
    UdsCanBatchProcessor* batchProcessor() const { return m_batch; }
    UdsCanConnectionWidget* connectionWidget() const { return m_connectionWidget; }
    UdsCanRequestManagerWidget* requestManager() const { return m_requestManager; }
    UdsCanInteractionWidget* interactionWidget() const { return m_interaction; }
    UdsCanLogViewWidget* logView() const { return m_logView; }
    QThread* workerThread() const { return m_workerThread; }

    // The request bytes of an entry: blanks removed, then hex-decoded; empty
    // (after a warning) for an odd number of digits.
    QByteArray validatePdu(const QString& text);

signals:
    void operateSendPhysicalRequest(QByteArray pdu);
    void operateSendFunctionalRequest(QByteArray pdu);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onConnectTriggered();
    void onChannelSelected(int deviceIndex, int channelIndex);
    void onDisconnectTriggered();
    void onSettingsTriggered();
    void onPduDefinitionsTriggered();
    void onPhysicalSendTriggered(QString pdu);
    void onFunctionalSendTriggered(QString pdu);
    void onPhysicalRequestResult(int status, QByteArray response);
    void onFunctionalRequestFinished();

private:
    void setupUi();
    void setupConnections();
    void setConnected(bool connected);
    // Aborts a request in flight, then closes the service on the worker's
    // thread and waits for it.
    void disconnectWorker();

    UdsCanUiConfiguration* m_configuration = nullptr;
    QThread* m_workerThread = nullptr;
    UdsCanWorker* m_worker = nullptr;
    UdsCanBatchProcessor* m_batch = nullptr;
    UdsCanConnectionWidget* m_connectionWidget = nullptr;
    UdsCanRequestManagerWidget* m_requestManager = nullptr;
    UdsCanInteractionWidget* m_interaction = nullptr;
    UdsCanLogViewWidget* m_logView = nullptr;
    bool m_connected = false;
};
