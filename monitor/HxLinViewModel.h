#pragma once
// Table model of the live LIN trace (window type 5) on the shared trace
// table core: one fold row per device, channel, direction and identifier,
// so reads and writes of one frame identifier are separate rows.

#include "monitor/HxVciTraceTableModel.h"

class HxLinViewModel : public HxVciTraceTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 11;

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxLinViewModel(QObject* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);

    static uint64_t foldKey(const _HxVciMessage& message);
    static const QStringList& headers();
    // Cells from column 2 on of a LIN record; the LDF view shows the same
    // cells but its own name in column 5.
    static QVariant frameCell(const _HxVciMessage& message, int column);

protected:
    uint64_t recordFoldKey(const _HxVciMessage& message) const override { return foldKey(message); }
    bool recordMatches(const _HxVciMessage& message) const override;
    const QStringList& columnHeaders() const override { return headers(); }
    QVariant recordCell(const _HxVciMessage& message, int column) const override {
        return frameCell(message, column);
    }
    QVariant recordForeground(const _HxVciMessage& message) const override;
};
