/*
 * Polls one selected device on a timer and shows its traffic counters and the load of its open CAN
 * channels. The configuration store decides which devices and channels are listed, while the
 * figures come from the live device object. Choosing a list row sets the selected device and
 * refreshes at once; after that each timer tick refreshes the same device. A selection of -1 means
 * that no device is chosen, and the poll then does nothing.
 */
#include "vci/ui/HxVciBusLoadView.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "vci/HxVciCommunication.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciDeviceManager.h"

namespace {

// Shown in both counter labels until a refresh succeeds, and again when the selection is lost.
const QString kNoFigures = QStringLiteral("- / -");

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// The widgets must exist before the connections are made, and the list must be connected before
// updateDeviceList() runs: selecting its first row is what triggers the first refresh. The timer
// runs from here to the destructor, also while the dialog is hidden.
HxVciBusLoadView::HxVciBusLoadView(QWidget* parent)
    : QDialog(parent), m_store(HxVciConfigManager::getInstance()) {
    setWindowTitle(tr("Bus Load Monitor"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/busload.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(640, 480);
    setupUi();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &HxVciBusLoadView::updateBusLoadInfo);
    connect(m_timer, &QTimer::timeout, this, &HxVciBusLoadView::updateCurrentTime);
    connect(m_refreshButton, &QPushButton::clicked, this, &HxVciBusLoadView::updateDeviceList);
    connect(m_deviceList, &QListWidget::currentRowChanged, this, &HxVciBusLoadView::onDeviceSelected);
    m_timer->start(RefreshIntervalMs);
    updateDeviceList();
    updateCurrentTime();
}

HxVciBusLoadView::~HxVciBusLoadView() {
    m_timer->stop();
}

void HxVciBusLoadView::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* content = new QHBoxLayout;
    content->setSpacing(5);
    content->setContentsMargins(0, 0, 0, 0);

    auto* devices = new QGroupBox(tr("Available Devices"), this);
    auto* devicesLayout = new QVBoxLayout(devices);
    m_deviceList = new QListWidget(devices);
    m_deviceList->setStyleSheet(QStringLiteral("QListWidget::item{padding: 4px;}"));
    devicesLayout->addWidget(m_deviceList, 1);
    m_refreshButton = new QPushButton(QIcon(QStringLiteral(":/resource/refresh.png")), tr("Refresh Devices"), devices);
    devicesLayout->addWidget(m_refreshButton);
    content->addWidget(devices, 1);

    // The doubled ampersand shows as a single one; a lone "&" in a group box title would mark a
    // shortcut key.
    auto* load = new QGroupBox(tr("Bus Load && Statistics"), this);
    auto* loadLayout = new QVBoxLayout(load);
    auto* grid = new QGridLayout;
    m_pcLabel = new QLabel(kNoFigures, load);
    m_deviceLabel = new QLabel(kNoFigures, load);
    grid->addWidget(boldLabel(tr("PC TX / RX:"), load), 0, 0);
    grid->addWidget(m_pcLabel, 0, 1);
    grid->addWidget(boldLabel(tr("Device RX / Tx:"), load), 1, 0);
    grid->addWidget(m_deviceLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    loadLayout->addLayout(grid);
    m_table = new QTableWidget(0, 4, load);
    m_table->setHorizontalHeaderLabels({tr("Channel"), tr("Messages"), tr("Bus Load"), tr("Period Time")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setStyleSheet(QStringLiteral("QTableWidget{gridline-color: lightgray;}"));
    loadLayout->addWidget(m_table, 1);
    content->addWidget(load, 3);
    layout->addLayout(content);

    m_clockLabel = new QLabel(this);
    m_clockLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_clockLabel->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(m_clockLabel);
}

// Rebuilds the list from the devices that have an open CAN channel. The earlier selection is not
// kept: the first device in the list becomes the selected one.
void HxVciBusLoadView::updateDeviceList() {
    m_deviceList->clear();
    m_selectedDevice = -1;
    for (int device : m_store.deviceIndexes()) {
        if (!m_store.hasOpenCanChannel(device))
            continue;
        auto* item = new QListWidgetItem(tr("Device %1").arg(device), m_deviceList);
        // The row number says nothing about the device, since devices without an open CAN channel
        // are skipped. The index therefore travels with the item and onDeviceSelected() reads it
        // back.
        item->setData(Qt::UserRole, device);
    }
    // With devices present, setCurrentRow() leads to onDeviceSelected(), which sets
    // m_selectedDevice and fills the figures. An empty list gives no such call, so the figures are
    // cleared here.
    if (m_deviceList->count() == 0)
        clearStatistics();
    else
        m_deviceList->setCurrentRow(0);
}

void HxVciBusLoadView::onDeviceSelected(int row) {
    // The list reports row -1 when it has no current item; item(-1) would be null.
    if (row < 0) {
        m_selectedDevice = -1;
        clearStatistics();
        return;
    }
    m_selectedDevice = m_deviceList->item(row)->data(Qt::UserRole).toInt();
    refresh(m_selectedDevice);
}

void HxVciBusLoadView::updateBusLoadInfo() {
    if (m_selectedDevice >= 0)
        refresh(m_selectedDevice);
}

void HxVciBusLoadView::updateCurrentTime() {
    m_clockLabel->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// Collects the zero-based indexes of channels whose status is not 0, in ascending order. Statuses
// 1, 0, 1, 0 give {0, 2}.
std::vector<int> HxVciBusLoadView::openCanChannels(int deviceIndex) const {
    std::vector<int> channels;
    for (int channel = 0; channel < m_store.canChannelCount(deviceIndex); ++channel)
        if (m_store.channelStatus(deviceIndex, HxVciProtocolCan, channel) != 0)
            channels.push_back(channel);
    return channels;
}

void HxVciBusLoadView::refresh(int deviceIndex) {
    // The shared pointer keeps the device object alive while the raw pointers taken from it below
    // are in use.
    const std::shared_ptr<HxVciDevice> device = HxVciDeviceManager::getInstance().getDevice(deviceIndex);
    // Without an open device, its load object and its link there is nothing to read, so the
    // figures already on screen stay as they are.
    if (!device || !device->isOpen() || !device->busLoad() || !device->communication())
        return;
    HxVciDeviceBusLoad* load = device->busLoad();
    HxVciCommunication* link = device->communication();
    // Has to come before the device counters, channel loads and period are read below, so that all
    // of them follow the same update.
    load->update();
    m_pcLabel->setText(QStringLiteral("%1 B, %2 / %3 B, %4")
                           .arg(link->bytesSent())
                           .arg(link->framesSent())
                           .arg(link->bytesReceived())
                           .arg(link->framesReceived()));
    m_deviceLabel->setText(QStringLiteral("%1 B, %2 / %3 B")
                               .arg(load->deviceRxBytes())
                               .arg(load->deviceRxFrames())
                               .arg(load->deviceTxBytes()));
    const std::vector<int> channels = openCanChannels(deviceIndex);
    // The table must have its rows before setItem() is called, as cells outside its size are not
    // stored. Surplus rows from a previous refresh go away here too.
    m_table->setRowCount(int(channels.size()));
    const auto& loads = load->channelLoads();
    for (size_t row = 0; row < channels.size(); ++row) {
        // Rows count open channels only, while the loads are indexed by channel. With channels {0,
        // 2} open, row 1 shows loads[2] under the name CAN3.
        const size_t channel = size_t(channels[row]);
        // The channel count comes from the store and the loads from the device, so an index may
        // lie past the end of the loads.
        if (channel >= loads.size())
            continue;
        const int r = int(row);
        // The table owns its items and deletes the one being replaced, so making new items on each
        // poll does not pile them up.
        m_table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("CAN%1").arg(channel + 1)));
        m_table->setItem(r, 1, new QTableWidgetItem(QString::number(loads[channel].messages)));
        m_table->setItem(r, 2, new QTableWidgetItem(QStringLiteral("%1%").arg(loads[channel].loadPercent, 0, 'f', 2)));
        // The period belongs to the device's load object, not to a channel, so all rows show the
        // same value.
        m_table->setItem(r, 3, new QTableWidgetItem(QStringLiteral("%1 ms").arg(load->periodMs(), 0, 'f', 1)));
    }
}

void HxVciBusLoadView::clearStatistics() {
    m_table->setRowCount(0);
    m_pcLabel->setText(kNoFigures);
    m_deviceLabel->setText(kNoFigures);
}
