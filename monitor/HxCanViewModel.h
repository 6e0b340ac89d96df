#pragma once
// Table model of the live CAN trace (window type 1) on the shared trace
// table core: one fold row per device, channel, kind and identifier, so a
// received frame, its transmitted echo and an error frame of one identifier
// are separate rows.

#include "monitor/HxVciTraceTableModel.h"

class HxCanViewModel : public HxVciTraceTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 12;

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxCanViewModel(QObject* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);

    static uint64_t foldKey(const _HxVciMessage& message);
    static const QStringList& headers();
    // Cells from column 2 on and the colour of a CAN record; the DBC view
    // shows the same cells.
    static QVariant frameCell(const _HxVciMessage& message, int column);
    static QVariant frameForeground(const _HxVciMessage& message);

protected:
    uint64_t recordFoldKey(const _HxVciMessage& message) const override { return foldKey(message); }
    bool recordMatches(const _HxVciMessage& message) const override;
    const QStringList& columnHeaders() const override { return headers(); }
    QVariant recordCell(const _HxVciMessage& message, int column) const override {
        return frameCell(message, column);
    }
    QVariant recordForeground(const _HxVciMessage& message) const override { return frameForeground(message); }
};
