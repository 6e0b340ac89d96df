#pragma once
// Edits the signal values of one DBC message and its data bytes, each kept
// consistent with the other. Works on its own copy of the message; accepted
// edits are reported through messageDataChanged.

#include <QGroupBox>

#include <cstdint>

#include "dbc/DbcMessage.h"

class QLineEdit;
class QTableWidget;

class DbcSignalEditWidget : public QGroupBox {
    Q_OBJECT
public:
    explicit DbcSignalEditWidget(int margin, QWidget* parent = nullptr);
    ~DbcSignalEditWidget() override;

    // Copies the message and decodes `data` into it when not empty (data
    // shorter than the message keeps the message's values). Always true.
    bool setMessage(const DbcMessage& message, const QByteArray& data);
    void clear();

    const DbcMessage& message() const { return m_message; }

signals:
    void messageDataChanged(uint32_t messageId, const QByteArray& data);
    void signalValueChanged(const QString& signalName, uint64_t rawValue, double physicalValue);

private slots:
    void onLineEditFinished();
    void onComboBoxEdited();
    void onComboBoxIndexChanged(int index);
    void onMessageDataEdited();

private:
    void populateTable();
    void fillRow(int row);
    QWidget* createValueEditor(int row);
    void updateDataLine();
    // The bytes to show: the signals encoded over the held data, so bits no
    // signal covers keep what the caller or the user gave.
    QByteArray encodedData() const;
    QByteArray currentData() const;
    void applyPhysicalValue(int row, double value);
    void applyRawValue(int row, uint64_t raw);
    void restoreValueEditor(int row);
    // A refusal's box. The box takes the focus, and the field that opened it
    // reports editingFinished again: that report is not a new entry.
    void warnRefused(const QString& title, const QString& text);
    // The row of an editor that is still the one shown in its row, else -1
    // (a replaced editor may still report a late focus loss).
    int liveRow(QWidget* editor) const;

    DbcMessage m_message;
    QByteArray m_data;     // the held data bytes, the message's size
    QByteArray m_coverage; // bits some signal covers, the message's size; empty when encoding fails
    QTableWidget* m_table = nullptr;
    QLineEdit* m_dataLine = nullptr;
    bool m_warning = false; // a refusal's box is open
};
