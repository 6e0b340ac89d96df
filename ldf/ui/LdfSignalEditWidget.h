#pragma once
// Shows the signals of one LDF frame as a table and lets the user set each
// value as a raw, physical or logical value, with a hex view of the frame
// data. Works on its own copy of the frame; accepted changes are reported
// through frameDataChanged.

#include <QGroupBox>

#include <cstdint>

#include "ldf/LdfData.h"

class QLineEdit;
class QTableWidget;

// How a line-edit text becomes a raw value of a signal without physical
// ranges: a whole number is read exactly (every 64-bit value can be given);
// any other number is truncated toward zero. `isNumber` false: not a number;
// a number no unsigned 64-bit value can hold (negative after truncation,
// NaN, infinite, 2^64 and above) gives `outOfRange`.
struct LdfRawInput {
    bool isNumber = false;
    bool outOfRange = false;
    uint64_t raw = 0;
};
LdfRawInput parseLdfRawInput(const QString& text);

// The largest raw value of a signal size (0 for size 0, all ones from 64).
uint64_t ldfRawLimit(int sizeBits);

class LdfSignalEditWidget : public QGroupBox {
    Q_OBJECT
public:
    explicit LdfSignalEditWidget(int margin, QWidget* parent = nullptr);

    // Copies the frame and decodes `data` into it when not empty (data
    // shorter than the frame keeps the frame's values). Always true.
    bool setFrame(const LdfFrame& frame, const QByteArray& data);
    void clear();

    const LdfFrame& frame() const { return m_frame; }

signals:
    void frameDataChanged(uint8_t frameId, QString frameName, QByteArray data);
    void signalValueChanged(QString signalName, uint64_t rawValue, double physicalValue);

private slots:
    void onLineEditFinished();
    void onComboBoxEdited();
    void onComboBoxIndexChanged(int index);

private:
    void populateTable();
    QWidget* createValueEditor(int row, const LdfSignal& signal);
    void updateDataLine();
    LdfSignal* signalAt(int row);
    int liveRow(QWidget* editor) const;
    void setRawValue(int row, uint64_t raw);
    // The "Invalid Value" box with the message, then the row restored.
    void refuse(int row, const QString& message);
    void refuseSizeLimit(int row, const LdfSignal& signal);
    void restoreRow(int row);
    // Runs an input handler; a standard exception gives the "Error" box and
    // restores the row.
    template <typename Handler>
    void guarded(int row, Handler handler);

    LdfFrame m_frame;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_dataLine = nullptr;
};
