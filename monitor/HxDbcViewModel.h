#pragma once
// Tree model of the DBC-decoded CAN trace (window type 16) on the shared
// trace tree core: one row per device, channel, kind and identifier of the
// messages the bound DBC file knows, its signals decoded as child rows
// (name, raw value, physical value, unit).

#include "dbc/DbcMessageMap.h"
#include "monitor/HxVciTraceTreeModel.h"

class HxDbcViewModel : public HxVciTraceTreeModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 12;
    static constexpr int DataColumn = 11;

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxDbcViewModel(QObject* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);

    // GUI thread: binds the messages of a DBC file and empties the tree.
    void setDbcDatabase(DbcMessageMap&& messages);
    // Pump thread: whether the bound file has a message of that identifier.
    bool acceptsMessageId(uint32_t identifier) const;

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
    DbcMessageMap m_messages; // the GUI thread's decoding copy
};
