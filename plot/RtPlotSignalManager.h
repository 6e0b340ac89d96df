#pragma once
// Bookkeeping behind one analysis window: its own copy of the database of
// its bus (DBC for CAN, LDF for LIN), the signals selected for plotting and
// their plot configurations, and the selection file
// "config/<can|lin>_analysis.json" read when the window opens and written
// when it closes. No widgets and no message boxes: failures are log lines
// and false results.

#include "dbc/DbcMessageMap.h"
#include "dbc/ui/DbcMessageSelectDialog.h"
#include "ldf/LdfData.h"
#include "plot/PlotRecords.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <vector>

namespace RealTimePlot {

class RtPlotSignalManager : public QObject {
    Q_OBJECT
public:
    using SelectionTable = QHash<uint32_t, QHash<QString, SignalConfig>>;

    RtPlotSignalManager(int windowType, QObject* parent = nullptr);

    // Appends the saved (id, name) pairs to `out` after loading the saved
    // database; true when `out` is not empty afterwards.
    bool loadConfig(std::vector<SelectedSignal>& out);
    // Writes the database path and the selection. With `keepWaitingSignals`
    // the signals the last loadConfig read still wait to be restored (their
    // database is not loaded yet): they follow, written back as they were read.
    // False when the file was not written; `reason` then says why.
    bool saveConfig(bool keepWaitingSignals = false, QString* reason = nullptr);
    // Runs the import dialog of the bus; true when a file was imported.
    bool importDatabase();
    void loadDatabase(const QString& path);

    SignalConfig buildSignalConfig(uint32_t id, const QString& signalName);
    const DbcSignal* findDbcSignal(uint32_t id, const QString& signalName) const;
    const LdfSignal* findLdfSignal(uint32_t id, const QString& signalName) const;
    void removeSignal(uint32_t id, const QString& signalName);
    void clear();

    QString windowTitle() const;
    int windowType() const { return m_windowType; }
    QString configPath() const { return m_configPath; }
    QString databasePath() const { return m_databasePath; }
    const DbcMessageMap& dbcMessages() const { return m_dbcMessages; }
    const LdfFrameMap& ldfFrames() const { return m_ldfFrames; }
    const SelectionTable& selection() const { return m_selection; }

    static QColor randomSignalColor();

private:
    const int m_windowType;
    const QString m_configPath;
    QString m_databasePath;
    DbcMessageMap m_dbcMessages;
    LdfFrameMap m_ldfFrames;
    SelectionTable m_selection;
    QJsonArray m_readSignals; // the "signals" entries of the file, as loadConfig read them
};

} // namespace RealTimePlot
