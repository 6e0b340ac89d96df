#pragma once
// The "Request List" panel of the UDS-on-CAN window: saved requests (name,
// PDU text, wait time) that the user reorders, edits, exports, imports,
// copies back into the request entry and runs as a batch. The table is kept
// in the configuration as the request list text, which the batch runner
// reads.
#include <QString>
#include <QVector>
#include <QWidget>

#include "diag/udscan/UdsRequestListFormat.h"

class QGroupBox;
class QTableWidget;
class QToolButton;
class UdsCanUiConfiguration;

class UdsCanRequestManagerWidget : public QWidget {
    Q_OBJECT
public:
    UdsCanRequestManagerWidget(UdsCanUiConfiguration* configuration, QWidget* parent = nullptr);

    // Stores the table as the configuration's request list text.
    void saveRequests();
    // Enables the batch button when `enabled` and the table has rows.
    void setBatchEnabled(bool enabled);

    QVector<UdsRequestRow> rows() const;
    QString serializeRequests() const;

    QTableWidget* table() const { return m_table; }
    QToolButton* upButton() const { return m_upButton; }
    QToolButton* downButton() const { return m_downButton; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QToolButton* clearButton() const { return m_clearButton; }
    QToolButton* selectButton() const { return m_selectButton; }
    QToolButton* importButton() const { return m_importButton; }
    QToolButton* exportButton() const { return m_exportButton; }
    QToolButton* batchButton() const { return m_batchButton; }

signals:
    void pduSelected(QString pdu);
    void batchExecuteRequested();
    void batchStopRequested();

public slots:
    void addRequest(QString pdu);
    void onBatchExecutionFinished();

private slots:
    void onUpButtonClicked();
    void onDownButtonClicked();
    void onDeleteButtonClicked();
    void onClearButtonClicked();
    void onSelectButtonClicked();
    void onImportButtonClicked();
    void onExportButtonClicked();
    void onBatchButtonToggled(bool checked);

private:
    void loadRequests();
    void appendRow(const UdsRequestRow& row);
    void moveRow(int from, int to);
    void updateButtonStates();
    void setRunningLook(bool running);
    QToolButton* makeButton(const QString& icon, const QString& tip);

    UdsCanUiConfiguration* m_configuration;
    QGroupBox* m_group = nullptr;
    QTableWidget* m_table = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    QToolButton* m_selectButton = nullptr;
    QToolButton* m_importButton = nullptr;
    QToolButton* m_exportButton = nullptr;
    QToolButton* m_batchButton = nullptr;
};
