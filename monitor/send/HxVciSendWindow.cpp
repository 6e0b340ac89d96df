/*
 * Shows a table of frames to send for one window type and turns clicks and edits into calls on a
 * send controller. The helper holds the table and the device and channel boxes, the controller
 * runs the sending, and the window stands between them: it is the source the controller asks for
 * frames, device and repeat counts, and it redraws its buttons from the controller's state. DBC
 * and LDF windows add a signal editor whose data is kept in the tooltip of the row's name cell.
 * The content is tied to a send file whose slot is taken on opening and given back on closing.
 */
#include "monitor/send/HxVciSendWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/log/HxLog.h"
#include "dbc/ui/DbcImportDialog.h"
#include "dbc/ui/DbcSignalEditWidget.h"
#include "hxcommon/HexText.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfSignalEditWidget.h"
#include "monitor/send/HxVciSendFile.h"
#include "monitor/send/HxVciSendFileSlots.h"
#include "monitor/send/HxVciSendPort.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "vci/HxVciTypes.h"
#include "vci/ui/HxVciLdfBinding.h"

using Common::UiPrompt;
using Common::UiUtils;
using Helper = HxVciSendWindowHelper;

namespace {

const char* const kFileFilter = "JSON Files (*.json);;All Files (*)";

QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    QToolButton* button = UiUtils::createToolButton(QString(), tooltip, icon, 2, parent);
    button->setToolTip(tooltip);
    return button;
}

} // namespace

// Without a port of its own the window creates one that works on the real devices.
HxVciSendWindow::HxVciSendWindow(uint8_t windowType, QWidget* parent)
    : HxVciSendWindow(windowType, nullptr, parent) {}

// The order of the steps matters. The helper comes first because the layout places its widgets,
// and the controller needs both the window and the port. The editor needs the splitter that
// setupLayout makes, and the buttons are refreshed last, once the content has decided what can be
// started.
HxVciSendWindow::HxVciSendWindow(uint8_t windowType, HxVciSendPort* port, QWidget* parent)
    : QMainWindow(parent), m_windowType(windowType) {
    m_helper = new HxVciSendWindowHelper(windowType, this);
    m_port = port ? port : new HxVciDeviceSendPort(this);
    // A port handed in from outside also becomes a child of the window, so the window owns it from
    // here on and the caller must not delete it.
    m_port->setParent(this);
    m_controller = new HxVciSendController(windowType, *this, *m_port, this, this);
    setAttribute(Qt::WA_DeleteOnClose);
    setupLayout();
    setupTable();
    createSignalEditor();
    initForType();
    // Runs before connectSignals, so filling the table and the boxes does not set off the handlers
    // while the window is still being built.
    loadContent();
    connectSignals();
    refreshSendButtons();
}

HxVciSendWindow::~HxVciSendWindow() {
    // Saved here only when destroyed without a close event, which saved and
    // showed its result already.
    if (m_savedOnClose) {
        // Only the sending is stopped here. The file slot was given back in closeEvent, so saving
        // again could overwrite a file that another window has taken since.
        m_controller->stopSending(true, true);
    } else {
        UiUtils::commitPendingEdits(this);
        stopAndSave();
    }
    releaseSendFile();
}

bool HxVciSendWindow::stopAndSave(QString* reason) {
    // Sending stops first, whatever then happens to the file. The result is false only when
    // saveToFile fails; when the file is left alone, the reason stays untouched and the result is
    // true, so closing shows no error.
    m_controller->stopSending(true, true);
    if (m_keepSendFile) {
        logWarning("Send config file {} was damaged and could not be kept aside; it is not overwritten",
                   m_sendFilePath.toStdString());
        return true; // the user was told when the window opened
    }
    return m_helper->saveToFile(m_sendFilePath, reason);
}

void HxVciSendWindow::closeEvent(QCloseEvent* event) {
    if (m_savedOnClose) { // closed again before its deferred delete: its file may be another window's now
        event->accept();
        return;
    }
    // A cell or signal entry still being typed is part of what is saved.
    UiUtils::commitPendingEdits(this);
    QString reason;
    // A failed save is reported but does not keep the window open: the event is accepted either
    // way, and WA_DeleteOnClose then deletes the window.
    if (!stopAndSave(&reason))
        UiPrompt::critical(this, tr("Error"), tr("Unable to save the send file %1: %2").arg(m_sendFilePath, reason));
    m_savedOnClose = true;
    // Given back now, not when the deferred delete comes: a window opened
    // in between takes this file, not a numbered one.
    releaseSendFile();
    event->accept();
}

void HxVciSendWindow::releaseSendFile() {
    // Both closeEvent and the destructor come here. Setting the slot to -1 makes the second call
    // do nothing, so a slot that another window has taken meanwhile is not released by mistake.
    if (m_sendFileSlot < 0)
        return;
    HxVciSendFileSlots::openWindows().release(m_windowType, m_sendFileSlot);
    m_sendFileSlot = -1;
}

// ---- construction -----------------------------------------------------------

void HxVciSendWindow::setupLayout() {
    resize(800, 600);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(3);
    layout->setContentsMargins(3, 3, 3, 3);
    m_messageGroup = new QGroupBox(tr("Message Table"), central);
    auto* groupLayout = new QVBoxLayout(m_messageGroup);
    groupLayout->setContentsMargins(3, 3, 3, 3);
    groupLayout->addWidget(m_helper->table());
    // Only the database windows get a splitter, since they alone have a signal editor to put below
    // the table.
    if (m_windowType == HxVciWindowDbc || m_windowType == HxVciWindowLdf) {
        auto* splitter = new QSplitter(Qt::Vertical, central);
        // createSignalEditor finds the splitter by this name, so the two strings must stay the
        // same.
        splitter->setObjectName(QStringLiteral("sendSplitter"));
        splitter->addWidget(m_messageGroup);
        layout->addWidget(splitter);
    } else {
        layout->addWidget(m_messageGroup);
    }
    setCentralWidget(central);
    // The buttons must exist before the tool bar, which arranges them. The finished bar then goes
    // into the group box, below the table.
    createButtons();
    createToolBar();
    groupLayout->addWidget(m_toolBar);
}

void HxVciSendWindow::createButtons() {
    m_buttonImportConfigFile = iconButton(QString(), QString(), this);
    m_buttonToggle = iconButton(QStringLiteral(":/resource/all_unchecked.png"), tr("Select/Deselect All"), this);
    m_buttonToggle->setCheckable(true);
    m_buttonAdd = iconButton(QStringLiteral(":/resource/single_add.png"), tr("Add New Row"), this);
    m_buttonDelete = iconButton(QStringLiteral(":/resource/single_delete.png"), tr("Delete Selected Row"), this);
    m_buttonClear = iconButton(QStringLiteral(":/resource/clear.png"), tr("Clear Table"), this);
    m_buttonTop = iconButton(QStringLiteral(":/resource/move_top.png"), tr("Move Selected Row to Top"), this);
    m_buttonUp = iconButton(QStringLiteral(":/resource/move_up.png"), tr("Move Selected Row Up"), this);
    m_buttonDown = iconButton(QStringLiteral(":/resource/move_down.png"), tr("Move Selected Row Down"), this);
    m_buttonBottom =
        iconButton(QStringLiteral(":/resource/move_bottom.png"), tr("Move Selected Row to Bottom"), this);
    m_buttonImport = iconButton(QStringLiteral(":/resource/import_file.png"), tr("Import from File"), this);
    m_buttonExport = iconButton(QStringLiteral(":/resource/export_file.png"), tr("Export to File"), this);
    m_buttonSequence = new QToolButton(this);
    m_buttonSequence->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_buttonPeriod = new QToolButton(this);
    m_buttonPeriod->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Gives the two send buttons their first text, icon and tooltip, as they were created bare.
    // The call for button 0 also replaces the tooltip set above with the one for the unchecked
    // state.
    updateSendButton(1, false);
    updateSendButton(2, false);
    updateSendButton(0, false);
}

void HxVciSendWindow::createToolBar() {
    m_toolBar = new QWidget(this);
    m_toolBar->setMinimumHeight(32);
    auto* layout = new QHBoxLayout(m_toolBar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* device = new QWidget(m_toolBar);
    auto* deviceLayout = new QHBoxLayout(device);
    deviceLayout->setContentsMargins(3, 3, 3, 3);
    deviceLayout->setSpacing(3);
    // Both boxes and the import button are placed for every window type; initForType then hides
    // those that the type does not use.
    deviceLayout->addWidget(m_helper->deviceComboBox());
    deviceLayout->addWidget(m_helper->ldfChannelComboBox());
    deviceLayout->addWidget(m_buttonImportConfigFile);
    layout->addWidget(device);
    // A widget of its own, so that all table and send commands can be disabled together while the
    // device box, the channel box and the database import stay usable.
    m_buttonBar = new QWidget(m_toolBar);
    auto* bar = new QHBoxLayout(m_buttonBar);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->setSpacing(3);
    for (QToolButton* button : {m_buttonToggle, m_buttonAdd, m_buttonDelete, m_buttonClear, m_buttonTop, m_buttonUp,
                                m_buttonDown, m_buttonBottom, m_buttonImport, m_buttonExport})
        bar->addWidget(button);
    bar->addStretch();
    m_scheduleList = new QComboBox(m_buttonBar);
    m_scheduleList->setMinimumWidth(100);
    bar->addWidget(m_scheduleList);
    bar->addWidget(m_helper->sendTimes());
    bar->addWidget(m_helper->roundDelay());
    bar->addWidget(m_buttonSequence);
    bar->addWidget(m_buttonPeriod);
    layout->addWidget(m_buttonBar, 1);
}

void HxVciSendWindow::setupTable() {
    QTableWidget* table = m_helper->table();
    const bool lin = isLinWindowType(m_windowType);
    // In database windows the last column shows the message or frame name. The data bytes are then
    // kept in the tooltip of that cell, where the editor handlers write them and editRowSignals
    // reads them.
    const bool database = m_windowType == HxVciWindowDbc || m_windowType == HxVciWindowLdf;
    table->setHorizontalHeaderLabels({QString(), tr("Send"), tr("Channel"), tr("ID(hex)"), tr("Period"), tr("Delay"),
                                      lin ? tr("Check Type") : tr("C-Type"), tr("F-Type"), tr("F-Format"),
                                      lin ? tr("Length") : tr("DLC"), database ? tr("Name") : tr("Data")});
    // One width per column, in the order of the header labels. The loop below reads the array up
    // to ColumnCount, so a new column needs an entry here as well as a label above.
    const int widths[] = {25, 45, 65, 80, 50, 60, 80, 60, 75, 40, 120};
    for (int column = 0; column < Helper::ColumnCount; ++column)
        table->setColumnWidth(column, widths[column]);
    if (lin) {
        table->setColumnWidth(Helper::ColFrameType, 80);
        // LIN has no standard and extended identifiers to choose between, so the format column
        // stays hidden.
        table->setColumnHidden(Helper::ColIdFormat, true);
        table->setColumnWidth(Helper::ColLength, 50);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setVisible(true);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
}

void HxVciSendWindow::createSignalEditor() {
    // Finding no splitter means a plain CAN or LIN window, which has no editor. Past this point
    // the type is either DBC or LDF, which is why the branch below needs no further test.
    auto* splitter = centralWidget()->findChild<QSplitter*>(QStringLiteral("sendSplitter"));
    if (!splitter)
        return;
    if (m_windowType == HxVciWindowDbc) {
        m_dbcEditor = new DbcSignalEditWidget(3, this);
        splitter->addWidget(m_dbcEditor);
        connect(m_dbcEditor, &DbcSignalEditWidget::messageDataChanged, this,
                &HxVciSendWindow::onDbcMessageDataChanged);
    } else {
        m_ldfEditor = new LdfSignalEditWidget(3, this);
        splitter->addWidget(m_ldfEditor);
        connect(m_ldfEditor, &LdfSignalEditWidget::frameDataChanged, this, &HxVciSendWindow::onLdfFrameDataChanged);
    }
    // The table takes three parts of any extra height and the editor two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
}

void HxVciSendWindow::initForType() {
    m_kindText = sendFileKindText(m_windowType);
    // Windows of the same type are told apart by their slot, and the file path is built from it.
    // The slot stays taken until releaseSendFile gives it back.
    m_sendFileSlot = HxVciSendFileSlots::openWindows().take(m_windowType);
    m_sendFilePath = ::sendFilePath(m_windowType, m_sendFileSlot);
    setWindowTitle(tr("%1 Sending").arg(m_kindText));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/%1_send.png").arg(m_kindText.toLower())));
    const bool dbc = m_windowType == HxVciWindowDbc;
    const bool ldf = m_windowType == HxVciWindowLdf;
    m_buttonImportConfigFile->setVisible(dbc);
    if (dbc || ldf) {
        // Without a database there is nothing to put in the table, so the commands start disabled.
        // loadContent, a DBC import or a device change enables them once a file or a channel is
        // there.
        m_buttonBar->setEnabled(false);
        m_buttonImportConfigFile->setIcon(QIcon(QStringLiteral(":/resource/%1_import.png").arg(m_kindText.toLower())));
        m_buttonImportConfigFile->setToolTip(tr("Import %1 File").arg(m_kindText));
    }
    m_helper->ldfChannelComboBox()->setVisible(ldf);
    m_scheduleList->setVisible(ldf);
    // The rows of an LDF window come from the frames of the bound file, so the commands that add,
    // delete, clear or check rows by hand are hidden.
    for (QToolButton* button : {m_buttonToggle, m_buttonAdd, m_buttonDelete, m_buttonClear})
        button->setVisible(!ldf);
}

void HxVciSendWindow::loadContent() {
    // An LDF window takes its rows from the bound file and returns without reading the send file.
    if (m_windowType == HxVciWindowLdf) {
        m_helper->updateLdfChannelComboBox();
        if (m_helper->currentLdfChannel() != -1)
            m_buttonBar->setEnabled(true);
        // Called directly because the channel box is not connected yet. The handler ignores its
        // argument and reads the current channel from the helper.
        on_comboBoxChannel_currentTextChanged(QString());
        return;
    }
    HxVciSendFileRead read;
    // Damage is the only result reported to the user here; any other outcome passes without a
    // message.
    if (m_helper->loadFromFile(m_sendFilePath, &read) == Helper::LoadResult::Damaged) {
        // The reader says whether the bytes are safe aside; a file of that
        // name left from before proves nothing.
        m_keepSendFile = read.damagedCopy.isEmpty();
        if (m_keepSendFile)
            UiPrompt::warning(this, tr("Warning"),
                              tr("The send file %1 is damaged and was not read. It could not be kept aside as %2 "
                                 "(%3), so it is not overwritten when this window closes.")
                                  .arg(m_sendFilePath, read.damagedTarget, read.damagedReason));
        else
            UiPrompt::warning(this, tr("Warning"),
                              tr("The send file %1 is damaged and was not read. Its content was kept as %2.")
                                  .arg(m_sendFilePath, read.damagedCopy));
    }
    // The path was read along with the rows. When there is one, the table already has its
    // database, and the commands can be used without a new import.
    const QString dbcFile = m_helper->dbcFilePath().trimmed();
    if (!dbcFile.isEmpty()) {
        setTableTitle(dbcFile);
        m_buttonBar->setEnabled(true);
    }
}

void HxVciSendWindow::connectSignals() {
    QTableWidget* table = m_helper->table();
    connect(m_helper->deviceComboBox(), &QComboBox::currentTextChanged, this,
            &HxVciSendWindow::on_comboBoxDevice_currentTextChanged);
    connect(m_helper->ldfChannelComboBox(), &QComboBox::currentTextChanged, this,
            &HxVciSendWindow::on_comboBoxChannel_currentTextChanged);
    connect(m_buttonImportConfigFile, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonImportConfigFile_clicked);
    connect(m_buttonToggle, &QToolButton::toggled, this, &HxVciSendWindow::onToggleChecked);
    connect(m_helper, &HxVciSendWindowHelper::sigSendMessage, this, &HxVciSendWindow::onSendSingleMessage);
    connect(table, &QTableWidget::cellDoubleClicked, this, &HxVciSendWindow::onTableMessageCellDoubleClicked);
    connect(table, &QTableWidget::itemChanged, this, &HxVciSendWindow::onTableMessageItemChanged);
    connect(m_buttonAdd, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonAdd_clicked);
    connect(m_buttonDelete, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonDelete_clicked);
    connect(m_buttonTop, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonTop_clicked);
    connect(m_buttonUp, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonUp_clicked);
    connect(m_buttonDown, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonDown_clicked);
    connect(m_buttonBottom, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonBottom_clicked);
    connect(m_buttonClear, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonClear_clicked);
    connect(m_buttonImport, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonImport_clicked);
    connect(m_buttonExport, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonExport_clicked);
    connect(m_buttonSequence, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonSequence_clicked);
    connect(m_buttonPeriod, &QToolButton::clicked, this, &HxVciSendWindow::on_buttonPeriod_clicked);
    // Lets the user read a schedule table name that is wider than the box.
    connect(m_scheduleList, &QComboBox::currentTextChanged, m_scheduleList, &QComboBox::setToolTip);
    // The buttons follow the controller's state and not the click, so they are also brought up to
    // date when a change does not start at a button.
    connect(m_controller, &HxVciSendController::stateChanged, this, &HxVciSendWindow::refreshSendButtons);
}

// ---- send buttons -------------------------------------------------------------

void HxVciSendWindow::updateSendButton(int button, bool active) {
    struct Look {
        const char* text;
        const char* icon;
        const char* tooltip;
    };
    static const Look looks[3][2] = {
        {{"unchecked", ":/resource/all_unchecked.png", "All options unchecked"},
         {"checked", ":/resource/all_checked.png", "All options checked"}},
        {{"Sequence Send", ":/resource/sequence_send_start.png", "Send messages in sequence"},
         {"Stop Sequence", ":/resource/sequence_send_stop.png", "Stop sequence sending"}},
        {{"Period Send", ":/resource/period_send_start.png", "Send periodic messages"},
         {"Stop Period", ":/resource/period_send_stop.png", "Stop periodic sending"}},
    };
    if (button < 0 || button > 2)
        return;
    const Look& look = looks[button][active ? 1 : 0];
    QToolButton* target = button == 0 ? m_buttonToggle : button == 1 ? m_buttonSequence : m_buttonPeriod;
    // The toggle shows an icon only, so its text entries in the table are not used.
    if (button != 0)
        target->setText(tr(look.text));
    target->setIcon(Common::UiUtils::sharedIcon(QString::fromLatin1(look.icon)));
    target->setToolTip(tr(look.tooltip));
}

void HxVciSendWindow::refreshSendButtons() {
    const int mode = m_controller->currentMode();
    const bool sending = m_controller->isSending() && mode != HxVciSendController::Idle;
    const bool sequence = sending && mode == HxVciSendController::Sequence;
    // Any mode that is neither idle nor sequence counts as periodic here.
    const bool periodic = sending && !sequence;
    const bool startable = !m_controller->noMaster();
    updateSendButton(1, sequence);
    updateSendButton(2, periodic);
    // While sending, only the button of the running mode stays enabled, so that it can stop it.
    // With a sequence running, the sequence button is enabled and the periodic one disabled. When
    // idle, both depend on whether the controller was told that there is no master.
    m_buttonSequence->setEnabled(sending ? sequence : startable);
    m_buttonPeriod->setEnabled(sending ? periodic : startable);
    // The device cannot be changed while the controller is bound to one; -1 means that it is bound
    // to none.
    m_helper->deviceComboBox()->setEnabled(m_controller->boundDevice() == -1);
}

void HxVciSendWindow::toggleSendMode(bool periodic) {
    QToolButton* pressed = periodic ? m_buttonPeriod : m_buttonSequence;
    // Keeps a second click from toggling again while the controller is at work. refreshSendButtons
    // then sets the final state, also when the start was refused, so the button does not stay
    // disabled.
    pressed->setEnabled(false);
    m_controller->toggleSendMode(periodic);
    refreshSendButtons();
}

void HxVciSendWindow::on_buttonSequence_clicked() {
    toggleSendMode(false);
}

void HxVciSendWindow::on_buttonPeriod_clicked() {
    toggleSendMode(true);
}

// ---- sending hooks --------------------------------------------------------------

void HxVciSendWindow::onVciStatusChanged(int deviceIndex, uint8_t cmd) {
    m_controller->onVciStatusChanged(deviceIndex, cmd);
}

void HxVciSendWindow::onSequenceSendStopped(int err) {
    m_controller->onSequenceSendStopped(err);
}

void HxVciSendWindow::onSendSingleMessage(int row) {
    m_controller->sendSingle(row);
}

void HxVciSendWindow::onTableMessageItemChanged(QTableWidgetItem* item) {
    // The table reports changes of any cell, including those made by code. Only a check cell that
    // the user may tick goes further, so the frame type written below does not lead back into a
    // send.
    if (!item || item->column() != Helper::ColCheck || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    const int row = item->row();
    const bool checked = item->checkState() == Qt::Checked;
    if (m_windowType == HxVciWindowLdf && isLdfSlaveKey(m_helper->currentLdfBindingKey())) {
        // A slave's response is switched on and off on the device.
        m_helper->setRowFrameTypeValue(row, checked ? HxVciLinMessageResponse : 12);
        m_controller->sendSingle(row);
        return;
    }
    m_controller->onRowCheckChanged(row, checked);
}

// The row is found by the number its identifier text stands for, so the case of the digits does
// not matter. The first match takes the new data, first in its tooltip and then in the running
// periodic send; without a match nothing happens.
void HxVciSendWindow::onDbcMessageDataChanged(uint32_t messageId, QByteArray data) {
    QTableWidget* table = m_helper->table();
    for (int row = 0; row < table->rowCount(); ++row) {
        uint32_t identifier = 0;
        const QTableWidgetItem* id = table->item(row, Helper::ColId);
        if (!id || !parseHexIdentifier(id->text(), identifier) || identifier != messageId)
            continue;
        m_helper->setRowDataTooltip(row, data);
        m_controller->updatePeriodicRow(row);
        return;
    }
}

// The editor reports a frame by name, and in LDF windows the last column holds that name, so the
// row is looked up by it.
void HxVciSendWindow::onLdfFrameDataChanged(uint8_t, QString frameName, QByteArray data) {
    QTableWidget* table = m_helper->table();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, Helper::ColData);
        if (!name || name->text() != frameName)
            continue;
        m_helper->setRowDataTooltip(row, data);
        // The channel handler enables the schedule list for a master only, so its state tells the
        // two roles apart here. Whoever changes when the list is enabled also changes where edited
        // data goes.
        if (!m_scheduleList->isEnabled())
            m_controller->sendSingle(row); // a slave's response changes on the device
        else
            m_controller->updateScheduleRow(row);
        return;
    }
}

// ---- HxVciSendSource ------------------------------------------------------------

int HxVciSendWindow::sendDeviceIndex() const {
    return m_helper->deviceIndex();
}

QString HxVciSendWindow::sendDeviceText() const {
    return m_helper->deviceComboBox()->currentText();
}

bool HxVciSendWindow::collectCheckedFrames(std::vector<Common::SendFrame>& frames) {
    return m_helper->collectCheckedFrames(frames);
}

// Checks the node role, the selected table and the resulting frames in that order, and each
// refusal shows its own message. The output is replaced only after the first two checks have
// passed, so an early refusal leaves it as it was, while the last one leaves it empty.
bool HxVciSendWindow::collectScheduleFrames(std::vector<Common::SendFrame>& frames) {
    const uint64_t key = m_helper->currentLdfBindingKey();
    if (!isLdfMasterKey(key)) {
        UiPrompt::warning(this, tr("Warning"),
                          tr("System exception: not a master node.") + QLatin1Char('\n') +
                              tr("Only master nodes can use schedule tables."));
        return false;
    }
    const QString table = m_scheduleList->currentText();
    if (table.isEmpty()) {
        UiPrompt::critical(this, tr("Error"), tr("Please select a schedule table"));
        return false;
    }
    frames = scheduleTableSendFrames(key, table);
    if (frames.empty()) {
        UiPrompt::critical(this, tr("Error"), tr("Failed to obtain LDF sending data"));
        return false;
    }
    return true;
}

bool HxVciSendWindow::buildSendFrame(int row, Common::SendFrame& frame) {
    return m_helper->buildSendFrame(row, frame);
}

bool HxVciSendWindow::areCheckedRowChannelsOpen() const {
    return m_helper->areCheckedRowChannelsOpen();
}

uint64_t HxVciSendWindow::sendTimes() const {
    return uint64_t(m_helper->sendTimes()->value());
}

uint32_t HxVciSendWindow::roundDelayMs() const {
    return uint32_t(m_helper->roundDelay()->value());
}

// LDF windows use the channel as the key of a send, the same value that the channel handler passes
// to selectSendingKey. The other windows have a single key, 0.
int HxVciSendWindow::sendingKeyForStart() const {
    return m_windowType == HxVciWindowLdf ? m_helper->currentLdfChannel() : 0;
}

// ---- table commands ---------------------------------------------------------------

void HxVciSendWindow::onToggleChecked(bool checked) {
    {
        // Setting the checks would otherwise report every changed cell to
        // onTableMessageItemChanged. The inner block ends the blocking before the button is
        // redrawn.
        const QSignalBlocker blocker(m_helper->table());
        UiUtils::setTableItemCheckState(m_helper->table(), Helper::ColCheck, checked);
    }
    updateSendButton(0, checked);
}

void HxVciSendWindow::onTableMessageCellDoubleClicked(int row, int) {
    editRowSignals(row);
}

void HxVciSendWindow::editRowSignals(int row) {
    QTableWidget* table = m_helper->table();
    if (m_windowType == HxVciWindowDbc) {
        const DbcMessage* message = m_helper->dbcMessageForRow(row);
        if (!message) {
            UiPrompt::critical(this, tr("Error"), tr("System error: Failed to get DBC message, row: %1").arg(row));
            return;
        }
        // A tooltip holds the data last set for this row. When it is empty, the bytes are encoded
        // from the message itself, so the editor opens with the database's values. The LDF branch
        // works in the same way.
        const QString tooltip = table->item(row, Helper::ColData)->toolTip();
        const QByteArray data = tooltip.isEmpty() ? DbcMessage::encode(*message) : Common::bytesFromHexText(tooltip);
        m_dbcEditor->setMessage(*message, data);
    } else if (m_windowType == HxVciWindowLdf) {
        const auto frame = m_helper->ldfFrameForRow(row);
        if (!frame) {
            UiPrompt::critical(this, tr("Error"), tr("System error: Failed to get LDF frame, row: %1").arg(row));
            return;
        }
        // A response that is switched off has no data to edit, so the editor is emptied and does
        // not keep showing the frame opened before.
        if (m_helper->rowFrameTypeValue(row) == 12) {
            m_ldfEditor->clear();
            return;
        }
        const QString tooltip = table->item(row, Helper::ColData)->toolTip();
        const QByteArray data = tooltip.isEmpty() ? LdfFrame::encode(*frame) : Common::bytesFromHexText(tooltip);
        m_ldfEditor->setFrame(*frame, data);
    }
}

void HxVciSendWindow::on_buttonAdd_clicked() {
    // Rows of a DBC window must belong to a message of the loaded database, so they are added by a
    // function of their own.
    if (m_windowType == HxVciWindowDbc)
        m_helper->addDbcRow();
    else
        m_helper->addRow();
}

void HxVciSendWindow::on_buttonDelete_clicked() {
    UiUtils::removeTableRow(m_helper->table());
}

void HxVciSendWindow::on_buttonTop_clicked() {
    UiUtils::moveTableRowToTop(m_helper->table());
}

void HxVciSendWindow::on_buttonUp_clicked() {
    UiUtils::moveTableRowUp(m_helper->table());
}

void HxVciSendWindow::on_buttonDown_clicked() {
    UiUtils::moveTableRowDown(m_helper->table());
}

void HxVciSendWindow::on_buttonBottom_clicked() {
    UiUtils::moveTableRowToBottom(m_helper->table());
}

void HxVciSendWindow::on_buttonClear_clicked() {
    UiUtils::clearTable(m_helper->table());
}

void HxVciSendWindow::on_buttonImport_clicked() {
    const QString path =
        UiPrompt::instance().openFileName(this, tr("Load Send Data"), QString(), QString::fromLatin1(kFileFilter));
    // An empty path means that the user cancelled the dialog, so no message is shown.
    if (path.isEmpty())
        return;
    // Any result other than Loaded, a damaged file included, gives the same warning.
    if (m_helper->loadFromFile(path) == Helper::LoadResult::Loaded)
        UiPrompt::information(this, tr("Import Successful"), tr("Send data has been imported successfully."));
    else
        UiPrompt::warning(this, tr("Import Failed"), tr("Unable to open the file."));
}

void HxVciSendWindow::on_buttonExport_clicked() {
    const QString path =
        UiPrompt::instance().saveFileName(this, tr("Save Send Data"), QString(), QString::fromLatin1(kFileFilter));
    if (path.isEmpty())
        return;
    // Writes to the chosen file only. The window's own send file path does not change, and closing
    // still saves there.
    if (m_helper->saveToFile(path))
        UiPrompt::information(this, tr("Export Successful"), tr("Send data has been exported successfully."));
    else
        UiPrompt::warning(this, tr("Export Failed"), tr("Unable to save the file."));
}

// ---- databases ----------------------------------------------------------------------

void HxVciSendWindow::setTableTitle(const QString& path) {
    m_messageGroup->setTitle(tr("Message Table(%1)").arg(path));
}

void HxVciSendWindow::on_buttonImportConfigFile_clicked() {
    if (m_windowType != HxVciWindowDbc)
        return;
    // Asked only when there are rows to lose, and before the import dialog opens, so a refusal
    // changes nothing.
    if (m_helper->table()->rowCount() > 0 &&
        UiPrompt::question(this, tr("Confirm Import"),
                           tr("The sending table already has data. Importing a new file will clear the data. Please "
                              "confirm whether to continue?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    DbcImportDialog dialog(this);
    if (UiPrompt::instance().execDialog(dialog) != QDialog::Accepted || !dialog.isImported())
        return;
    // The title, the editor and the command bar are touched only after the messages have loaded.
    if (!m_helper->loadDbcMessages(dialog.getFilePath()))
        return;
    // The editor may still show a message of the previous database, whose edits would be matched
    // by identifier against the new rows.
    m_dbcEditor->clear();
    setTableTitle(dialog.getFilePath());
    m_buttonBar->setEnabled(true);
}

void HxVciSendWindow::on_comboBoxDevice_currentTextChanged(const QString&) {
    if (m_windowType != HxVciWindowLdf)
        return;
    m_helper->updateLdfChannelComboBox();
    if (m_helper->currentLdfChannel() != -1)
        m_buttonBar->setEnabled(true);
    // Called by hand because the box reports only a change of its text. If the old and the new
    // device both show the same channel text, no signal comes, yet the binding key and the frames
    // can differ.
    on_comboBoxChannel_currentTextChanged(QString());
}

// Reloads everything that depends on the selected channel: rows, title, schedule tables and the
// controller's key. The argument is ignored, so other functions can call this with an empty string
// after changing the boxes themselves.
void HxVciSendWindow::on_comboBoxChannel_currentTextChanged(const QString&) {
    if (m_windowType != HxVciWindowLdf)
        return;
    LdfManager& manager = LdfManager::getInstance();
    const uint64_t key = m_helper->currentLdfBindingKey();
    m_helper->fillFromLdfFrames(manager.getFramesForKey(key));
    setTableTitle(manager.getBoundFile(key));
    const bool master = isLdfMasterKey(key);
    // Only a master runs schedule tables, so the list and the repeat count are disabled for any
    // other node. onLdfFrameDataChanged relies on this state.
    m_scheduleList->setEnabled(master);
    m_helper->sendTimes()->setEnabled(master);
    if (master) {
        const QStringList names = manager.getScheduleTableNames(key, 1);
        if (!names.isEmpty()) {
            m_scheduleList->clear();
            m_scheduleList->addItems(names);
            // Set here as well, because on the first call, from loadContent, the connection that
            // copies the text to the tooltip does not exist yet.
            if (!m_scheduleList->currentText().isEmpty())
                m_scheduleList->setToolTip(m_scheduleList->currentText());
        }
    }
    // The controller must know the role and the channel before the buttons are refreshed, because
    // refreshSendButtons reads both the missing master and the sending state from it.
    m_controller->setNoMaster(!master);
    m_controller->selectSendingKey(m_helper->currentLdfChannel());
    refreshSendButtons();
}
