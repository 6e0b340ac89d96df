#pragma once
// Tree model of the LDF-decoded LIN trace (window type 17) on the shared
// trace tree core: one row per device, channel, direction and identifier of
// the frames the bound LDF file knows, its signals decoded as child rows in
// the order of the frame's signal map (name, raw value, physical value with
// its unit).

#include "ldf/LdfData.h"
#include "monitor/HxVciTraceTreeModel.h"

class HxLdfViewModel : public HxVciTraceTreeModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 11;
    static constexpr int DataColumn = 9;

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxLdfViewModel(QObject* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);

    // GUI thread: binds the frames of an LDF file and empties the tree.
    void setLdfFrames(LdfFrameMap&& frames);
    // Pump thread: whether the bound file has a frame of that identifier.
    bool acceptsFrameId(uint8_t identifier) const;

    static uint64_t rowKeyOf(const _HxVciMessage& message);
    static uint32_t identifierOf(const _HxVciMessage& message);
    static const QStringList& headers();

protected:
    uint64_t recordRowKey(const _HxVciMessage& message) const override { return rowKeyOf(message); }
    uint32_t recordIdentifier(const _HxVciMessage& message) const override { return identifierOf(message); }
    const QStringList& columnHeaders() const override { return headers(); }
    const QStringList& childHeaders() const override;
    QVariant recordCell(const Row& row, int column) const override;
    QVariant recordForeground(const Row& row) const override;
    bool decodeSignals(Row& row) override;

private:
    LdfFrameMap m_frames; // the GUI thread's decoding copy
};
