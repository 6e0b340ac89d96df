/*
 * Declares the panels as thin views with one pattern: signals carry the user's requests out,
 * setters and slots bring results in, and the accessors hand out child widgets that stay owned by
 * their panel. The result slots take the record vectors of ObdRecords.h, whose meta type
 * registration lets them cross threads in queued signals.
 */
#pragma once
// The four parts of the OBD-II window: connection bar, PID selection,
// result tabs and raw log. Plain widgets; the window wires them to the
// worker.

#include <QMap>
#include <QWidget>

#include <vector>

#include "diag/obd/ObdRecords.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

class ObdCanConnectionWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObdCanConnectionWidget(QWidget* parent = nullptr);
    // Changes only what the button shows and emits neither of the signals below.
    void setConnected(bool on);
    QPushButton* button() const { return m_button; }

signals:
    void connectTriggered();
    void disconnectTriggered();

private:
    QPushButton* m_button;
};

class ObdCanPidSelectionWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObdCanPidSelectionWidget(QWidget* parent = nullptr);
    // Checked PIDs in tree order.
    std::vector<uint8_t> selectedPids() const;
    // Passing false during a stream also unchecks the stream button and so emits stopPidStreaming.
    void setSelectionEnabled(bool on);
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* streamButton() const { return m_streamButton; }

signals:
    // Carries no PIDs: the receiver calls selectedPids(), and the tree is already locked by then.
    void startPidStreaming();
    void stopPidStreaming();

private:
    void onStreamToggled(bool on);

    QTreeWidget* m_tree;
    QPushButton* m_streamButton;
};

class ObdCanDtcViewWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObdCanDtcViewWidget(QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }
    QTableWidget* liveTable() const { return m_liveTable; }
    QTableWidget* dtcTable() const { return m_dtcTable; }
    QLabel* vinLabel() const { return m_vinLabel; }
    QPushButton* readDtcButton() const { return m_readDtc; }
    QPushButton* clearDtcButton() const { return m_clearDtc; }
    QPushButton* readVinButton() const { return m_readVin; }

    // "0x7e8" upper-cased as the tables show a responder: 0X7E8.
    static QString ecuText(uint32_t sourceId);

signals:
    void readDtcClicked();
    void clearDtcClicked();
    void readVinClicked();

public slots:
    void updatePidValues(std::vector<vci::obd::ObdPidValue> values);
    void updateDtcs(std::vector<vci::obd::ObdDtc> dtcs);
    void updateVehicleInfo(std::vector<vci::obd::ObdVehicleInfo> info);

private:
    QTabWidget* m_tabs;
    QTableWidget* m_liveTable;
    QTableWidget* m_dtcTable;
    QLabel* m_vinLabel;
    QPushButton* m_readDtc;
    QPushButton* m_clearDtc;
    QPushButton* m_readVin;
    // Row of each PID in m_liveTable. The numbers hold as long as rows are only appended; code
    // that removes or sorts single rows would have to update them.
    QMap<uint8_t, int> m_pidRows;
};

class ObdCanLogWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;

    explicit ObdCanLogWidget(QWidget* parent = nullptr);
    QPlainTextEdit* view() const { return m_view; }

public slots:
    void appendLog(QString message);
    void clearLog();

private:
    QPlainTextEdit* m_view;
};
