#pragma once
// The collector's operations layer between its window and its model: builds
// modules from the per-type DBC templates and numbers their messages, turns
// the device's discovery and configuration runs into blocking waits on the
// GUI thread, creates and binds modules automatically, and exports or merges
// the DBC description of all modules. GUI thread only; every box goes through
// Common::UiPrompt.
//
// One wait at a time: while a discovery or configuration wait runs (a nested
// event loop that keeps the window live), another one is refused with a
// message, and waitStateChanged tells the window to keep the user away from
// the modules until it ends.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "collector/CANCollectorTypes.h"

class QEventLoop;
class QTimer;
class QWidget;

namespace VCITool {

class CANCollectorDataManager;
class CANCollectorDevice;
class CANCollectorSettings;

class CANCollectorHelper : public QObject {
    Q_OBJECT
public:
    // Where the merged file comes from and goes to; false when cancelled.
    struct MergeTarget {
        QString source;
        QString destination;
        QString encoding;
    };
    using MergeTargetChooser = std::function<bool(QWidget* parent, MergeTarget& target)>;

    CANCollectorHelper(CANCollectorDataManager* dataManager, CANCollectorDevice* device, QObject* parent = nullptr);

    // Module building and identifiers.
    int addModule(int type);
    void assignAllIds();
    bool setModuleStartId(int moduleId, uint32_t startId);
    bool setModuleFrequency(int moduleId, uint16_t frequency);
    void removeModule(int moduleId);
    void removeModulesOfType(int type);
    QString typeIconPath(int type) const;
    int moduleIdBase(int type) const;
    // The number in a signal's name by which template signals are ordered.
    static int signalNameNumber(const QString& name);

    // Blocking waits.
    bool discoverDevices();
    bool configureDeviceBlocking(int moduleId, uint32_t serialNumber);
    bool isWaiting() const { return m_waitRun != 0; }
    void identifyDevice(uint32_t serialNumber);

    int autoCreateModules();
    int autoBindModules();
    std::vector<DbcMessage> buildExportDbc() const;
    void exportDbc();
    void mergeDbc();

    // The ui layer installs the merge dialog here; without one a merge is
    // treated as cancelled.
    void setMergeTargetChooser(MergeTargetChooser chooser) { m_mergeTargetChooser = std::move(chooser); }

    // The result table of the last automatic binding (its detailed text).
    QString lastAutoBindTable() const { return m_lastAutoBindTable; }

public slots:
    void onDiscoveryFinished(bool isSuccess, quint64 run);
    void onConfigurationFinished(bool isSuccess, quint64 run);
    void onTimeout();

signals:
    void waitStateChanged(bool waiting);

private:
    // Starts an operation with `start` (which returns its run number, 0 when
    // refused) and runs the nested loop until its own run ends or `boundMs`.
    bool blockingWait(int boundMs, const std::function<quint64()>& start);
    bool refuseWhileBusy();
    // Lets a worker whose wait ran out end before anything new is started.
    void waitForDeviceIdle(int boundMs);
    QWidget* parentWidget() const;
    int configurationBoundMs() const;

    CANCollectorSettings& m_settings;
    CANCollectorDataManager* m_dataManager;
    CANCollectorDevice* m_device;
    std::map<int, int> m_moduleIdBases;
    std::map<int, QString> m_typeIcons;
    QEventLoop* m_waitLoop;
    QTimer* m_waitTimer;
    bool m_waitResult = false;
    quint64 m_waitRun = 0;
    MergeTargetChooser m_mergeTargetChooser;
    QString m_lastAutoBindTable;
};

} // namespace VCITool
