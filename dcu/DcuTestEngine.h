#pragma once
// Runs a DCU test on all bound channels at once: one channel tester per
// binding of the data manager, their lines and errors forwarded to whoever
// listens, the end of the run noticed when the last tester finished, and
// the testers' statuses published on a timer while a run goes on.
//
// GUI thread only. The process-wide instance outlives QApplication: the
// main window stops it while the devices are still open, and its destructor
// then has nothing left to do.

#include <QColor>
#include <QHash>
#include <QObject>
#include <atomic>
#include <shared_mutex>

#include "dcu/DcuTestModel.h"

class HxVciDeviceManager;
class QTimer;

namespace DCUTest {

class DcuChannelTester;

class DcuTestEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int StatusIntervalMs = 500;

    static DcuTestEngine* getInstance();
    // Public so tests can run an engine of their own on a manager of their own.
    explicit DcuTestEngine(HxVciDeviceManager* manager = nullptr, QObject* parent = nullptr);
    ~DcuTestEngine() override;

    bool start();
    void stop();
    bool isRunning() const { return running.load(); }
    // Restarts the status timer with the interval, only while running.
    void setStatusInterval(int ms);
    void stopStatusTimer();
    void stopAllTesters();
    bool isStatusTimerActive() const;
    int testerCount() const;

signals:
    void sigLogMessage(const QString& message, const QColor& color = QColor(Qt::black));
    void sigTestError(const QString& error);
    void sigAllTestsFinished();

public slots:
    void onTesterFinished();
    void onUpdateStatus();

private:
    void deleteTesters(QHash<ChannelKey, DcuChannelTester*>& built);

    HxVciDeviceManager* deviceManager;
    std::atomic<bool> running{false};
    // Testers that end together each queue a finish that sees them all
    // ended: the run's end is announced once.
    bool finishAnnounced = false;
    mutable std::shared_mutex testersLock;
    QHash<ChannelKey, DcuChannelTester*> testers;
    QTimer* statusTimer = nullptr;
};

} // namespace DCUTest
