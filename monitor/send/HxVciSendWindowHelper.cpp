/*
 * Holds the table of frames to send, with the device list, send count and round delay beside it,
 * and turns rows into frames or into a send file. New rows pass through addRow, which builds
 * default cells and then lets a DBC message or LDF frame overwrite them. In the other direction
 * rowCells gathers the cell contents, and buildSendFrame checks the channel before a frame is made
 * from them. DBC and LDF rows show a name in the data cell and keep the bytes as hex in its
 * tooltip, so that tooltip is working data and not decoration.
 */
#include "monitor/send/HxVciSendWindowHelper.h"

#include <QComboBox>
#include <QHeaderView>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "common/log/HxLog.h"
#include "dbc/DbcDisplayText.h"
#include "dbc/DbcManager.h"
#include "dbc/ui/DbcMessageSelectDialog.h"
#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfTooltips.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciRecordText.h"
#include "vci/ui/HxVciLdfBinding.h"
#include "vci/ui/HxVciUiHelpers.h"

using Common::UiPrompt;

namespace {

// Eight bytes, to agree with the length of 8 that addRow puts into a new row.
const char* const kDefaultData = "01 02 03 04 05 06 07 08";

// The range has to be set before the value: a new QSpinBox ends at 99, so the round delay of 1000
// would be cut to 99 if the order were reversed.
QSpinBox* makeSendBox(int value, int step, const QString& tooltip, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, 9999999);
    box->setValue(value);
    box->setSingleStep(step);
    box->setMaximumWidth(60);
    box->setAlignment(Qt::AlignCenter);
    box->setToolTip(tooltip);
    return box;
}

// A null list or a text the list does not have leaves the selection as it was.
void selectByText(QComboBox* combo, const QString& text) {
    const int index = combo ? combo->findText(text) : -1;
    if (index >= 0)
        combo->setCurrentIndex(index);
}

void selectPosition(QComboBox* combo, int position) {
    // A position the list does not have keeps the default rather than
    // leaving the cell without a value.
    if (combo && position >= 0 && position < combo->count())
        combo->setCurrentIndex(position);
}

// The whole trimmed text has to be a decimal int: " 50 " gives 50, while "", "5a" or a number too
// large for int gives the fallback. A negative number is accepted as it stands.
int decimalOr(const QString& text, int fallback) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

} // namespace

HxVciSendWindowHelper::HxVciSendWindowHelper(uint8_t windowType, QWidget* parent)
    : QWidget(parent), m_windowType(windowType),
      m_protocol(isLinWindowType(windowType) ? HxVciProtocolLin : HxVciProtocolCan) {
    m_table = new QTableWidget(0, ColumnCount, this);
    m_deviceCombo = createDeviceComboBox(windowType, this);
    m_deviceCombo->setMinimumWidth(75);
    m_ldfChannelCombo = new QComboBox(this);
    m_ldfChannelCombo->setMinimumWidth(90);
    m_sendTimes = makeSendBox(0, 10, tr("Sequential sending count, 0 indicates continuous sequential sending."), this);
    m_sendTimes->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_roundDelay = makeSendBox(1000, 1000, tr("Interval between rounds (ms)"), this);
    connect(m_deviceCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &HxVciSendWindowHelper::onDeviceComboBoxChanged);
    // The list already exists when the signal is connected, so the device selected in it has to be
    // taken over by hand; rows added later build their channel lists from this index.
    if (m_deviceCombo->count() > 0)
        m_deviceIndex = m_deviceCombo->currentData().toInt();
}

int HxVciSendWindowHelper::channelProtocol() const {
    return m_protocol;
}

// Null when the cell has no widget or holds something other than a combo box, such as the send
// button, so callers that cannot be sure of the cell test the result.
QComboBox* HxVciSendWindowHelper::comboAt(int row, int column) const {
    return qobject_cast<QComboBox*>(m_table->cellWidget(row, column));
}

// ---- rows -------------------------------------------------------------------

int HxVciSendWindowHelper::addRow() {
    // The warning waits a second, so the caller gets its -1 and can finish before the message
    // opens. Using this object as the timer's context drops the warning if the helper is destroyed
    // meanwhile. The methods here that add rows in a loop stop at the first -1, which keeps it to
    // one warning per batch.
    if (m_table->rowCount() >= MaxRows) {
        QTimer::singleShot(1000, this, [this] {
            UiPrompt::warning(this, tr("Warning"), tr("Maximum row limit (%1) reached.").arg(MaxRows));
        });
        return -1;
    }
    // Blocks the table's own signals until the method returns, fill methods included, so that a
    // listener for item changes does not react to a half-built row.
    const QSignalBlocker blocker(m_table);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const bool lin = isLinWindowType(m_windowType);
    const bool database = m_windowType == HxVciWindowDbc || m_windowType == HxVciWindowLdf;

    auto* check = new QTableWidgetItem;
    // Leaving out the editable flag means the cell can be ticked but not typed into.
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    check->setCheckState(Qt::Unchecked);
    m_table->setItem(row, ColCheck, check);

    auto* send = new QPushButton(QIcon(QStringLiteral(":/resource/single_send.png")), QString(), m_table);
    send->setToolTip(tr("Send a single message"));
    // The row is looked up at the click: rows move and are deleted.
    connect(send, &QPushButton::clicked, this, [this, send] {
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (m_table->cellWidget(r, ColSend) == send) {
                emit sigSendMessage(r);
                return;
            }
    });
    m_table->setCellWidget(row, ColSend, send);
    m_table->setCellWidget(row, ColChannel, createChannelComboBox(m_windowType, m_deviceIndex, this));
    auto* id = new QTableWidgetItem(defaultRowIdText(m_windowType, row));
    m_table->setItem(row, ColId, id);
    m_table->setItem(row, ColPeriod, new QTableWidgetItem(QStringLiteral("1000")));
    m_table->setItem(row, ColDelay, new QTableWidgetItem(QStringLiteral("50")));
    m_table->setCellWidget(row, ColCheckType, createFrameTypeComboBox(m_windowType, false, this));
    auto* frameType = new QComboBox(this);
    if (lin) {
        for (const auto& [value, text] : linMessageTypeItems())
            frameType->addItem(text, value);
    } else {
        // The item data, 0 or 2, is what rowCells reads as the frame type, while the send file
        // stores the position in the list. Changing the order of these items therefore changes the
        // meaning of saved files.
        frameType->addItem(QStringLiteral("Data"), 0);
        frameType->addItem(QStringLiteral("Remote"), 2);
    }
    m_table->setCellWidget(row, ColFrameType, frameType);
    auto* idFormat = createIdFormatComboBox(m_windowType, false, this);
    m_table->setCellWidget(row, ColIdFormat, idFormat);
    auto* length = new QComboBox(this);
    // In an editable list, setEditText changes the text but not the current index. The length must
    // therefore be read with currentText; the index would still point at the first entry, 0.
    length->setEditable(true);
    for (int n = 0; n <= 8; ++n)
        length->addItem(QString::number(n));
    // Above 8 bytes CAN FD allows just these sizes, and LIN ends at 8.
    if (!lin)
        for (int n : {12, 16, 20, 24, 32, 48, 64})
            length->addItem(QString::number(n));
    length->setEditText(QStringLiteral("8"));
    m_table->setCellWidget(row, ColLength, length);
    auto* data = new QTableWidgetItem(QString::fromLatin1(kDefaultData));
    m_table->setItem(row, ColData, data);

    // Identifier, format and length belong to the database entry, so the user may not change them
    // here. The locks stop input from the user only; the fill methods below still write to the
    // same cells.
    if (database) {
        id->setFlags(id->flags() & ~Qt::ItemIsEditable);
        data->setFlags(data->flags() & ~Qt::ItemIsEditable);
        idFormat->setEnabled(false);
        length->setEnabled(false);
    }
    // The pointer is borrowed for one call: the caller sets it just before addRow and clears it
    // right after. When it is null the row keeps the defaults from above. The fill methods need
    // the cells to exist, so they come last.
    if (m_windowType == HxVciWindowDbc && m_currentDbcMessage)
        fillDbcRow(row, *m_currentDbcMessage);
    if (m_windowType == HxVciWindowLdf && m_currentLdfFrame)
        fillLdfRow(row, *m_currentLdfFrame);
    return row;
}

// Overwrites a default row with the values of one message. Items and lists are used without a null
// test, so the row must have been completed by addRow.
void HxVciSendWindowHelper::fillDbcRow(int row, const DbcMessage& message) {
    QTableWidgetItem* id = m_table->item(row, ColId);
    id->setText(QString::number(message.id, 16));
    id->setToolTip(buildDbcMessageTooltip(message));
    m_table->item(row, ColPeriod)->setText(QString::number(uint16_t(DbcMessage::cycleTimeMs(message))));
    m_table->item(row, ColDelay)->setText(QString::number(uint16_t(DbcMessage::startDelayMs(message))));
    // Bit rate switching includes the FD bit, so it is tested first. An FD message with bit rate
    // switching and an extended identifier gives 0x48 | 0x01 = 0x49; a plain remote frame with a
    // standard identifier gives 0x02.
    uint8_t flags = message.brs ? 0x48 : message.canFd ? 0x40 : 0;
    if (message.remote)
        flags |= 0x02;
    if (message.extended)
        flags |= 0x01;
    // The three lists are set by display text, so the texts made from the flags must match the
    // list entries exactly; one that does not match silently leaves the default selected.
    selectByText(comboAt(row, ColCheckType), canTypeText(flags));
    selectByText(comboAt(row, ColFrameType), canFrameFormatText(flags));
    selectByText(comboAt(row, ColIdFormat), canIdFormatText(flags));
    comboAt(row, ColLength)->setEditText(QString::number(message.size));
    QTableWidgetItem* data = m_table->item(row, ColData);
    data->setText(message.name);
    data->setToolTip(Common::hexBytesText(DbcMessage::encode(message)));
}

// Overwrites a default row with one LDF frame and ties it to the channel chosen in the LDF channel
// list, which is why the row's own channel list is locked.
void HxVciSendWindowHelper::fillLdfRow(int row, const LdfFrame& frame) {
    QTableWidgetItem* id = m_table->item(row, ColId);
    id->setText(QString::number(frame.id, 16));
    id->setToolTip(buildLdfFrameTooltip(frame));
    QComboBox* channel = comboAt(row, ColChannel);
    selectChannelComboItem(channel, m_windowType, currentLdfChannel());
    channel->setEnabled(false);
    // Format 'g' drops trailing zeros, so a period of 10 shows as "10" and 2.5 as "2.5".
    m_table->item(row, ColPeriod)->setText(QString::number(LdfFrame::sendPeriodMs(frame), 'g', 6));
    // The same frame in a schedule table goes out with the enhanced
    // checksum; a row with the classic one would put other bytes on the bus
    // and, as a live update, change the running table's frame.
    if (QComboBox* checksum = comboAt(row, ColCheckType))
        checksum->setCurrentIndex(qMax(0, checksum->findData(1)));
    QComboBox* type = comboAt(row, ColFrameType);
    // Disabling the list keeps the user out, but the selection can still be set from code, as the
    // next line does.
    type->setEnabled(false);
    setRowFrameTypeValue(row, frame.publishedByMaster ? HxVciLinMessageHeaderAndResponse : HxVciLinMessageResponse);
    // Frames the master does not publish start out checked; the master's own stay unchecked until
    // the user picks them.
    if (!frame.publishedByMaster)
        m_table->item(row, ColCheck)->setCheckState(Qt::Checked);
    comboAt(row, ColLength)->setEditText(QString::number(frame.length));
    QTableWidgetItem* data = m_table->item(row, ColData);
    // The name is more than a label: ldfFrameForRow looks the frame up by this text.
    data->setText(frame.name);
    data->setToolTip(Common::hexBytesText(LdfFrame::encode(frame)));
}

// Adds a row for each message picked in the dialog. Cancelling returns false, and so does an
// unknown identifier or a full table; rows added before such a failure stay in the table.
bool HxVciSendWindowHelper::addDbcRow() {
    DbcMessageSelectDialog dialog(&m_dbcMessages, this);
    if (UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
        return false;
    for (uint32_t identifier : dialog.getSelectedMessageIds()) {
        const auto it = m_dbcMessages.constFind(identifier);
        if (it == m_dbcMessages.constEnd()) {
            UiPrompt::warning(this, tr("Error"), tr("Invalid DBC message ID: 0x%1").arg(identifier, 0, 16));
            return false;
        }
        m_currentDbcMessage = &it.value();
        const int row = addRow();
        m_currentDbcMessage = nullptr;
        if (row < 0)
            return false;
    }
    return true;
}

// Replaces the whole table. True needs at least one frame and room for all of them; when the row
// limit is hit, the rows added so far remain.
bool HxVciSendWindowHelper::fillFromLdfFrames(const LdfFrameMap& frames) {
    m_table->setRowCount(0);
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        m_currentLdfFrame = &it.value();
        const int row = addRow();
        m_currentLdfFrame = nullptr;
        if (row < 0)
            return false;
    }
    return !frames.isEmpty();
}

bool HxVciSendWindowHelper::loadDbcMessages(const QString& path) {
    DbcManager& manager = DbcManager::getInstance();
    // The file must already be registered with DbcManager. If it is not, the current path,
    // messages and rows stay untouched.
    if (!manager.hasDbcFile(path)) {
        logError("Load DBC messages failed: {} not exist", path.toStdString());
        return false;
    }
    m_dbcFilePath = path;
    m_dbcMessages = manager.getMessages(path);
    // The old rows go because their identifiers refer to the previous messages. This also happens
    // when the new file has no messages and the result is false.
    m_table->setRowCount(0);
    return !m_dbcMessages.isEmpty();
}

// Null for a row out of range, an identifier that is not hex or one that the loaded file does not
// have. The pointer leads into m_dbcMessages, so do not keep it across loadDbcMessages, which
// replaces that map.
const DbcMessage* HxVciSendWindowHelper::dbcMessageForRow(int row) const {
    const QTableWidgetItem* id = row >= 0 && row < m_table->rowCount() ? m_table->item(row, ColId) : nullptr;
    uint32_t identifier = 0;
    if (!id || !parseHexIdentifier(id->text(), identifier))
        return nullptr;
    const auto it = m_dbcMessages.constFind(identifier);
    return it == m_dbcMessages.constEnd() ? nullptr : &it.value();
}

std::shared_ptr<const LdfFrame> HxVciSendWindowHelper::ldfFrameForRow(int row) const {
    const QTableWidgetItem* data = row >= 0 && row < m_table->rowCount() ? m_table->item(row, ColData) : nullptr;
    if (!data)
        return nullptr;
    // The lookup uses the device and LDF channel selected now, not those at the time the row was
    // filled, so the same row can give another result after a change of channel.
    return LdfManager::getInstance().findFrame(currentLdfBindingKey(), data->text());
}

int HxVciSendWindowHelper::currentLdfChannel() const {
    return m_ldfChannelCombo->count() == 0 ? -1 : m_ldfChannelCombo->currentData().toInt();
}

// Without an LDF channel the key is 0, so -1 never reaches makeLdfBindingKey.
uint64_t HxVciSendWindowHelper::currentLdfBindingKey() const {
    const int channel = currentLdfChannel();
    return channel == -1 ? 0 : makeLdfBindingKey(m_deviceIndex, channel);
}

// Selects by item data, not by position. A value the list does not offer leaves the selection
// alone.
void HxVciSendWindowHelper::setRowFrameTypeValue(int row, int value) {
    if (QComboBox* combo = comboAt(row, ColFrameType)) {
        const int index = combo->findData(value);
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
}

int HxVciSendWindowHelper::rowFrameTypeValue(int row) const {
    QComboBox* combo = comboAt(row, ColFrameType);
    return combo ? combo->currentData().toInt() : 0;
}

// For DBC and LDF rows this sets the bytes that rowCells hands on for the next frame. In the other
// window types the bytes come from the cell text, and the tooltip has no effect on sending.
void HxVciSendWindowHelper::setRowDataTooltip(int row, const QByteArray& bytes) {
    if (QTableWidgetItem* data = m_table->item(row, ColData))
        data->setToolTip(Common::hexBytesText(bytes));
}

// ---- reading and checking ---------------------------------------------------

bool HxVciSendWindowHelper::isRowChecked(int row) const {
    const QTableWidgetItem* check = m_table->item(row, ColCheck);
    return check && check->checkState() == Qt::Checked;
}

// Copies the cells as they are, without judging them; parsing and range errors are left to
// buildRowSendFrame. A missing item or list gives an empty text or 0, and hasChannelList tells a
// missing channel list apart from channel 0.
HxVciSendRowCells HxVciSendWindowHelper::rowCells(int row) const {
    HxVciSendRowCells cells;
    cells.checked = isRowChecked(row);
    QComboBox* channel = comboAt(row, ColChannel);
    cells.hasChannelList = channel != nullptr;
    cells.channel = channel ? channel->currentData().toInt() : 0;
    auto text = [&](int column) {
        const QTableWidgetItem* item = m_table->item(row, column);
        return item ? item->text() : QString();
    };
    cells.idText = text(ColId);
    cells.periodText = text(ColPeriod);
    cells.delayText = text(ColDelay);
    auto value = [&](int column) {
        QComboBox* combo = comboAt(row, column);
        return combo ? combo->currentData().toInt() : 0;
    };
    cells.checkType = value(ColCheckType);
    cells.frameType = value(ColFrameType);
    cells.idFormat = value(ColIdFormat);
    QComboBox* length = comboAt(row, ColLength);
    cells.lengthText = length ? length->currentText() : QString();
    const QTableWidgetItem* data = m_table->item(row, ColData);
    if (data)
        cells.dataText = m_windowType == HxVciWindowDbc || m_windowType == HxVciWindowLdf ? data->toolTip()
                                                                                         : data->text();
    return cells;
}

void HxVciSendWindowHelper::showRowError(int row, const QString& text) const {
    // Rows count from 0 in code and from 1 for the user: row 0 is reported as "Error Row 1".
    UiPrompt::critical(nullptr, tr("Error Row %1").arg(row + 1), text);
}

bool HxVciSendWindowHelper::checkRowChannel(int row, uint8_t& channel) const {
    QComboBox* list = comboAt(row, ColChannel);
    if (!list) {
        showRowError(row, tr("System exception, unable to obtain channel: unknown control."));
        return false;
    }
    // The channel is written before the status is known, so it is filled in even when the result
    // is false because the channel is closed. Status 1 is the one value taken as open.
    channel = uint8_t(list->currentData().toInt());
    if (HxVciConfigManager::getInstance().channelStatus(m_deviceIndex, m_protocol, channel) == 1)
        return true;
    // Channels are numbered from 0 inside and from 1 in the message, while the device index is
    // shown unchanged.
    showRowError(row, tr("The device %1 channel %2 is closed").arg(m_deviceIndex).arg(int(channel) + 1));
    return false;
}

// The channel comes first, so a closed one is reported before any mistake in the row's texts.
// Whichever check fails has already told the user, and callers need not show a second message.
bool HxVciSendWindowHelper::buildSendFrame(int row, Common::SendFrame& frame) const {
    uint8_t channel = 0;
    if (!checkRowChannel(row, channel))
        return false;
    const HxVciRowError error = buildRowSendFrame(m_windowType, row, rowCells(row), frame);
    if (!error.ok()) {
        showRowError(row, error.text);
        return false;
    }
    return true;
}

// Builds frames in table order and stops at the first bad row, leaving the earlier frames in the
// vector, so a caller must not use it after false. The closing test looks at the whole vector; it
// has to come in empty for the "nothing selected" warning to work.
bool HxVciSendWindowHelper::collectCheckedFrames(std::vector<Common::SendFrame>& frames) {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (!isRowChecked(row))
            continue;
        Common::SendFrame frame;
        if (!buildSendFrame(row, frame))
            return false;
        frames.push_back(std::move(frame));
    }
    if (!frames.empty())
        return true;
    UiPrompt::warning(this, tr("Warning"),
                      tr("No messages selected for sending.") + QLatin1Char('\n') +
                          tr("Please check the checkbox in the first column of the messages you want to send."));
    return false;
}

// A silent check that opens no message box. With no row checked the answer is true, since there is
// no closed channel to object to.
bool HxVciSendWindowHelper::areCheckedRowChannelsOpen() const {
    const HxVciConfigManager& store = HxVciConfigManager::getInstance();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QComboBox* list = comboAt(row, ColChannel);
        if (!list || !isRowChecked(row))
            continue;
        if (store.channelStatus(m_deviceIndex, m_protocol, list->currentData().toInt()) != 1)
            return false;
    }
    return true;
}

// ---- device and LDF channel lists ----------------------------------------------

void HxVciSendWindowHelper::onDeviceComboBoxChanged() {
    // An emptied list also changes the index; -1 then stands for no device.
    if (m_deviceCombo->count() == 0) {
        m_deviceIndex = -1;
        return;
    }
    const int device = m_deviceCombo->currentData().toInt();
    // Without this test the channel lists would be rebuilt although the device is the same.
    if (device == m_deviceIndex)
        return;
    m_deviceIndex = device;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QComboBox* old = comboAt(row, ColChannel);
        // The old selection must be read before setCellWidget below, because the table disposes of
        // the widget it replaces. The channel is carried over by its value, so it survives a
        // different position in the new list; if the new device lacks it, the new list's default
        // stays.
        const QVariant previous = old ? old->currentData() : QVariant();
        QComboBox* fresh = createChannelComboBox(m_windowType, m_deviceIndex, this);
        const int index = previous.isValid() ? fresh->findData(previous) : -1;
        if (index >= 0)
            fresh->setCurrentIndex(index);
        m_table->setCellWidget(row, ColChannel, fresh);
    }
}

void HxVciSendWindowHelper::updateLdfChannelComboBox() {
    m_ldfChannelCombo->clear();
    const QMap<QString, int> channels = ldfBoundLinChannels(m_deviceIndex);
    // Picks the entry whose name contains "master" in any case; with several, the last one wins.
    // If there is none, the first entry stays selected, because Qt selects the first item added to
    // an empty list.
    int master = -1;
    for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
        m_ldfChannelCombo->addItem(it.key(), it.value());
        if (it.key().contains(QLatin1String("master"), Qt::CaseInsensitive))
            master = m_ldfChannelCombo->count() - 1;
    }
    if (master >= 0)
        m_ldfChannelCombo->setCurrentIndex(master);
}

// ---- send file ----------------------------------------------------------------

HxVciSendWindowHelper::LoadResult HxVciSendWindowHelper::loadFromFile(const QString& path,
                                                                       HxVciSendFileRead* details) {
    // The details are handed out whatever the outcome, so the caller can explain a failure. A file
    // that cannot be opened or is damaged leaves the table as it was. Loaded means the file could
    // be read; fromJson does not report rows it had to leave out.
    const HxVciSendFileRead read = readSendFile(path);
    if (details)
        *details = read;
    if (read.status == HxVciSendFileRead::OpenFailed)
        return LoadResult::OpenFailed;
    if (read.status == HxVciSendFileRead::Damaged)
        return LoadResult::Damaged;
    fromJson(read.object);
    return LoadResult::Loaded;
}

void HxVciSendWindowHelper::fromJson(const QJsonObject& object) {
    const HxVciSendFileContent content = sendFileFromJson(m_windowType, object);
    // The limit is applied in 64 bits, before the value is narrowed to int: 4294967297 becomes
    // 9999999, whereas narrowing first could turn it into 1. Negative values become 0.
    m_sendTimes->setValue(int(qBound<qint64>(0, content.sendTimes, m_sendTimes->maximum())));
    m_roundDelay->setValue(int(qBound<qint64>(0, content.roundDelay, m_roundDelay->maximum())));
    if (m_windowType == HxVciWindowDbc) {
        QString path = content.dbcFile;
        // If the saved DBC file is gone, the user picks another. That one must be added to
        // DbcManager first, since loadDbcMessages accepts only files the manager knows. When this
        // fails, the count and delay are already set but no rows are loaded.
        if (!Common::Utils::fileExists(path.toUtf8().toStdString())) {
            path = UiPrompt::instance().openFileName(this, tr("Select DBC File"), QString(),
                                                     tr("DBC Files (*.dbc);;All Files (*)"));
            if (!DbcManager::getInstance().addDbcFile(path, QStringLiteral("UTF-8")))
                return;
        }
        if (!loadDbcMessages(path))
            return;
    }
    // LDF rows are built from the LDF frames by fillFromLdfFrames, so such a file supplies just
    // the count and the delay.
    if (m_windowType == HxVciWindowLdf)
        return;
    // Rows are appended. For DBC the table was emptied by loadDbcMessages, but for CAN and LIN the
    // caller has to clear it if the old rows should go.
    for (const HxVciSendFileRow& saved : content.rows) {
        if (m_windowType == HxVciWindowDbc) {
            uint32_t identifier = 0;
            m_currentDbcMessage = nullptr;
            if (parseHexIdentifier(saved.id, identifier)) {
                auto it = m_dbcMessages.find(identifier);
                if (it != m_dbcMessages.end()) {
                    // The saved bytes are decoded into the message before the row is built, so
                    // that fillDbcRow encodes them back into the tooltip. Data shorter than the
                    // message is ignored and its present signal values stay. The limit of 255 is
                    // needed because a size of 256 would become 0 as uint8_t.
                    const QByteArray bytes = QByteArray::fromHex(saved.data.trimmed().toUtf8());
                    if (bytes.size() >= it->size)
                        DbcMessage::decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           uint8_t(qMin(bytes.size(), 255)), it.value());
                    m_currentDbcMessage = &it.value();
                }
            }
        }
        const int row = addRow();
        m_currentDbcMessage = nullptr;
        if (row < 0)
            return;
        // Must follow addRow, whose defaults and database values would otherwise overwrite what
        // was saved.
        rowFromFileRow(saved, row);
    }
}

void HxVciSendWindowHelper::rowFromFileRow(const HxVciSendFileRow& saved, int row) {
    const QSignalBlocker blocker(m_table);
    m_table->item(row, ColCheck)->setCheckState(saved.checked ? Qt::Checked : Qt::Unchecked);
    selectChannelComboItem(comboAt(row, ColChannel), m_windowType, saved.channel);
    m_table->item(row, ColId)->setText(saved.id);
    m_table->item(row, ColPeriod)->setText(QString::number(saved.period));
    m_table->item(row, ColDelay)->setText(QString::number(saved.delay));
    // The file stores positions in these lists, not values, so their order is part of the file
    // format. A position out of range keeps what addRow selected.
    selectPosition(comboAt(row, ColCheckType), saved.canCheckType);
    selectPosition(comboAt(row, ColFrameType), saved.frameType);
    selectPosition(comboAt(row, ColIdFormat), saved.frameFormat);
    comboAt(row, ColLength)->setEditText(QString::number(saved.length));
    // A DBC row gets its name here; its bytes are already in the tooltip.
    m_table->item(row, ColData)->setText(m_windowType == HxVciWindowDbc ? saved.messageName : saved.data);
}

// The counterpart of rowFromFileRow; a field changed in one has to change in the other.
HxVciSendFileRow HxVciSendWindowHelper::rowToFileRow(int row) const {
    HxVciSendFileRow saved;
    saved.checked = isRowChecked(row);
    QComboBox* channel = comboAt(row, ColChannel);
    saved.channel = channel ? channel->currentData().toInt() : 0;
    const QTableWidgetItem* id = m_table->item(row, ColId);
    saved.id = id ? id->text() : QString();
    const QTableWidgetItem* period = m_table->item(row, ColPeriod);
    const QTableWidgetItem* delay = m_table->item(row, ColDelay);
    // Text that is not a whole decimal number is saved as 0, so a bad cell does not prevent
    // saving.
    saved.period = period ? decimalOr(period->text(), 0) : 0;
    saved.delay = delay ? decimalOr(delay->text(), 0) : 0;
    auto position = [&](int column) {
        QComboBox* combo = comboAt(row, column);
        // A missing list is saved as -1, which selectPosition ignores on loading.
        return combo ? combo->currentIndex() : -1;
    };
    saved.canCheckType = position(ColCheckType);
    saved.frameType = position(ColFrameType);
    saved.frameFormat = position(ColIdFormat);
    QComboBox* length = comboAt(row, ColLength);
    saved.length = length ? decimalOr(length->currentText(), 0) : 8;
    const QTableWidgetItem* data = m_table->item(row, ColData);
    if (data) {
        // For DBC the cell text is the message name, so the bytes have to come from the tooltip;
        // fromJson needs both.
        saved.data = m_windowType == HxVciWindowDbc ? data->toolTip() : data->text();
        if (m_windowType == HxVciWindowDbc)
            saved.messageName = data->text();
    }
    return saved;
}

QJsonObject HxVciSendWindowHelper::toJson() const {
    HxVciSendFileContent content;
    content.sendTimes = m_sendTimes->value();
    content.roundDelay = m_roundDelay->value();
    content.dbcFile = m_dbcFilePath;
    // LDF rows are left out to match fromJson, which does not read them.
    if (m_windowType != HxVciWindowLdf)
        for (int row = 0; row < m_table->rowCount(); ++row)
            content.rows.push_back(rowToFileRow(row));
    return sendFileToJson(m_windowType, content);
}

bool HxVciSendWindowHelper::saveToFile(const QString& path, QString* reason) const {
    return writeSendFile(path, toJson(), reason);
}
