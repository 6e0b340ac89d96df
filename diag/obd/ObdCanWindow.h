#pragma once
// The "OBD-II Diagnostics Tool": picks a CAN channel, connects the OBD
// worker to it on a thread of its own, streams selected PIDs, reads and
// clears trouble codes and reads the VIN. The window never calls the worker
// directly: requests go by queued invocation, results come back by queued
// signals. Closing only disconnects and hides the window.

#include <QMainWindow>

class QSplitter;
class QThread;
class ObdCanWorker;
class ObdCanConnectionWidget;
class ObdCanPidSelectionWidget;
class ObdCanDtcViewWidget;
class ObdCanLogWidget;

class ObdCanWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ObdCanWindow(QWidget* parent = nullptr);
    ~ObdCanWindow() override;

    ObdCanWorker* worker() const { return m_worker; }
    QThread* workerThread() const { return m_workerThread; }
    ObdCanConnectionWidget* connectionBar() const { return m_connectionBar; }
    ObdCanPidSelectionWidget* pidSelection() const { return m_pidSelection; }
    ObdCanDtcViewWidget* resultView() const { return m_resultView; }
    ObdCanLogWidget* logView() const { return m_log; }

public slots:
    void onConnect();
    void onDisconnect();
    void onConnectionResult(bool success);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectTo(int deviceIndex, int channelIndex);

    QThread* m_workerThread;
    ObdCanWorker* m_worker;
    ObdCanConnectionWidget* m_connectionBar;
    ObdCanPidSelectionWidget* m_pidSelection;
    ObdCanDtcViewWidget* m_resultView;
    ObdCanLogWidget* m_log;
    QSplitter* m_mainSplitter;
};
