#pragma once
// The table component of a send window: the message table with one
// editable row per frame, the device list, the LDF channel list and the two
// sequence boxes. It builds rows with their editors, reads a row into its
// plain cells (monitor/send/HxVciSendRow.h) for checking and encoding, fills
// the table from DBC messages or the LDF frames of a bound LIN channel, and
// reads and writes the send file. Never shown by itself: the send window
// places its widgets. GUI thread only.

#include <QWidget>
#include <cstdint>
#include <vector>

#include "dbc/DbcMessageMap.h"
#include "hxcommon/SendFrame.h"
#include "ldf/LdfData.h"
#include "monitor/send/HxVciSendFile.h"
#include "monitor/send/HxVciSendRow.h"

class QComboBox;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
struct HxVciSendFileRow;

class HxVciSendWindowHelper : public QWidget {
    Q_OBJECT
public:
    enum Column {
        ColCheck = 0, ColSend, ColChannel, ColId, ColPeriod, ColDelay, ColCheckType, ColFrameType, ColIdFormat,
        ColLength, ColData, ColumnCount
    };
    static constexpr int MaxRows = 1000;

    HxVciSendWindowHelper(uint8_t windowType, QWidget* parent);

    uint8_t windowType() const { return m_windowType; }
    int deviceIndex() const { return m_deviceIndex; }
    QString dbcFilePath() const { return m_dbcFilePath; }
    QTableWidget* table() const { return m_table; }
    QComboBox* deviceComboBox() const { return m_deviceCombo; }
    QComboBox* ldfChannelComboBox() const { return m_ldfChannelCombo; }
    QSpinBox* sendTimes() const { return m_sendTimes; }
    QSpinBox* roundDelay() const { return m_roundDelay; }

    int addRow();
    bool addDbcRow();
    bool fillFromLdfFrames(const LdfFrameMap& frames);
    bool loadDbcMessages(const QString& path);
    const DbcMessage* dbcMessageForRow(int row) const;
    std::shared_ptr<const LdfFrame> ldfFrameForRow(int row) const;
    int currentLdfChannel() const;
    uint64_t currentLdfBindingKey() const;

    // The row's cells as plain values (the data text from the data cell or,
    // in DBC and LDF tables, its tooltip).
    HxVciSendRowCells rowCells(int row) const;
    bool isRowChecked(int row) const;
    // Shows "Error Row %1" boxes as the checks fail.
    bool checkRowChannel(int row, uint8_t& channel) const;
    bool buildSendFrame(int row, Common::SendFrame& frame) const;
    bool collectCheckedFrames(std::vector<Common::SendFrame>& frames);
    bool areCheckedRowChannelsOpen() const;

    // Column 7's list value (message type in LIN tables).
    void setRowFrameTypeValue(int row, int value);
    int rowFrameTypeValue(int row) const;
    // The data bytes of a DBC or LDF row (the data cell's tooltip).
    void setRowDataTooltip(int row, const QByteArray& bytes);

    enum class LoadResult { Loaded, OpenFailed, Damaged };
    // `read`, when given, receives the reader's answer (where a damaged
    // file was kept, or why it could not be).
    LoadResult loadFromFile(const QString& path, HxVciSendFileRead* read = nullptr);
    void fromJson(const QJsonObject& object);
    bool saveToFile(const QString& path, QString* reason = nullptr) const;
    QJsonObject toJson() const;
    HxVciSendFileRow rowToFileRow(int row) const;
    void rowFromFileRow(const HxVciSendFileRow& saved, int row);

signals:
    void sigSendMessage(int row);

public slots:
    void onDeviceComboBoxChanged();
    void updateLdfChannelComboBox();

private:
    void showRowError(int row, const QString& text) const;
    void fillDbcRow(int row, const DbcMessage& message);
    void fillLdfRow(int row, const LdfFrame& frame);
    QComboBox* comboAt(int row, int column) const;
    int channelProtocol() const;

    const uint8_t m_windowType;
    int m_deviceIndex = -1;
    const int m_protocol;
    QString m_dbcFilePath;
    DbcMessageMap m_dbcMessages;
    const DbcMessage* m_currentDbcMessage = nullptr;
    const LdfFrame* m_currentLdfFrame = nullptr;
    QTableWidget* m_table;
    QComboBox* m_deviceCombo;
    QComboBox* m_ldfChannelCombo;
    QSpinBox* m_sendTimes;
    QSpinBox* m_roundDelay;
};
