/*
 * Offers the channels of the store's devices in a tree, either as check boxes that form a filter
 * or, in pick mode, as radio buttons for a single open channel. The choice lives in m_devices; the
 * widgets only mirror it. User input first changes m_devices, then updateItemStates() brings the
 * tree and buttons in line. Confirming reads m_devices and reports the result by signal, so a
 * change to the selection must go through the model before the widgets.
 */
#include "vci/ui/HxVciChannelSelectDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciUiHelpers.h"

namespace {

// Database windows share the protocol of their bus. Other window types give -1.
int protocolOf(int windowType) {
    if (windowType == HxVciWindowCan || windowType == HxVciWindowDbc)
        return HxVciProtocolCan;
    if (windowType == HxVciWindowLin || windowType == HxVciWindowLdf)
        return HxVciProtocolLin;
    return -1;
}

const char* const kTreeStyle =
    "QTreeWidget {    border: 1px solid #d3d3d3; border-radius: 4px; background-color: #ffffff; outline: 0px;}"
    "QTreeWidget::item {    padding-left: 5px; padding-top: 2px; padding-bottom: 2px;}"
    "QTreeWidget::item:hover {    background-color: #e8f0fe; border-radius: 3px;}"
    "QCheckBox, QRadioButton { padding: 2px; }";

} // namespace

// The order matters: the radio group must exist before populateTree() creates buttons for it, and
// the devices must be loaded before the tree shows them. itemChanged is connected after the tree
// is filled, so building it is not taken for a user's tick.
HxVciChannelSelectDialog::HxVciChannelSelectDialog(int windowType, int mode, const HxVciChannelFilter& filter,
                                                   QWidget* parent)
    : QDialog(parent),
      m_store(HxVciConfigManager::getInstance()),
      m_mode(mode),
      m_windowType(windowType),
      m_protocol(protocolOf(windowType)) {
    if (isPickMode()) {
        m_pickGroup = new QButtonGroup(this);
        m_pickGroup->setExclusive(true);
    }
    loadDevices(filter);
    setupUi();
    populateTree();
    if (!isPickMode()) {
        connect(m_tree, &QTreeWidget::itemChanged, this, &HxVciChannelSelectDialog::onItemChanged);
        connect(m_selectAll, &QPushButton::clicked, this, &HxVciChannelSelectDialog::onSelectAll);
        connect(m_selectNone, &QPushButton::clicked, this, &HxVciChannelSelectDialog::onSelectNone);
    }
    connect(m_confirm, &QPushButton::clicked, this, &HxVciChannelSelectDialog::onConfirm);
    adjustSize();
    setMinimumWidth(240);
}

bool HxVciChannelSelectDialog::isLinFamily() const {
    return m_windowType == HxVciWindowLin || m_windowType == HxVciWindowLdf;
}

// Copies the store's devices and channels into m_devices with the caller's filter as the starting
// choice. Pick mode takes only open channels of opened devices; filter mode also lists closed
// ones.
void HxVciChannelSelectDialog::loadDevices(const HxVciChannelFilter& filter) {
    const bool lin = isLinFamily();
    bool preselected = false;
    for (int device : m_store.deviceIndexes()) {
        const bool opened = m_store.isDeviceOpened(device);
        if (isPickMode() && !opened)
            continue;
        DeviceEntry entry;
        entry.deviceIndex = device;
        entry.name = tr("Device %1").arg(device);
        entry.opened = opened;
        const auto wanted = filter.find(device);
        // A device starts ticked when the filter names it, even if none of the named channels
        // exists. collectFilters() leaves such a device out because its channel set is empty.
        entry.checked = wanted != filter.end();
        const int count = lin ? m_store.linChannelCount(device) : m_store.canChannelCount(device);
        for (int channel = 0; channel < count; ++channel) {
            const bool channelOpen = m_store.channelStatus(device, m_protocol, channel) != 0;
            if (isPickMode() && !channelOpen)
                continue;
            ChannelEntry ch;
            ch.channelIndex = channel;
            ch.name = QStringLiteral("%1%2").arg(lin ? QStringLiteral("LIN") : QStringLiteral("CAN")).arg(channel + 1);
            ch.checked = wanted != filter.end() && wanted->second.count(channel) > 0;
            // exchange() returns the old flag and sets it, so only the first match stays checked.
            // With channels 0 and 2 of a device preselected and open, channel 0 sees false and is
            // kept, channel 2 sees true and is dropped.
            if (isPickMode() && ch.checked) // one choice: the first preselected channel
                ch.checked = !std::exchange(preselected, true);
            ch.opened = channelOpen;
            // Skipped channels leave no gap, so an entry's position can differ from its channel
            // index: with CAN1 closed in pick mode, CAN2 has position 0 but index 1. Buttons and
            // toggles work with positions, the reported result with indexes.
            entry.channels.push_back(ch);
        }
        // A device without a channel to offer gets no row. If this leaves m_devices empty,
        // populateTree() shows the hint instead of the tree.
        if (!entry.channels.empty())
            m_devices.emplace(device, std::move(entry));
    }
}

void HxVciChannelSelectDialog::setupUi() {
    setWindowTitle(isPickMode() ? tr("Select an Opened %1 Channel").arg(protocolName(uint8_t(m_windowType)))
                                : tr("Select Device/Channel Filter"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/select.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    m_hint = new QLabel(this);
    m_hint->setTextFormat(Qt::RichText);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->hide();
    layout->addWidget(m_hint);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(20);
    m_tree->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_tree->setStyleSheet(QLatin1String(kTreeStyle));
    layout->addWidget(m_tree);

    auto* row = new QHBoxLayout;
    row->addStretch();
    m_selectAll = new QPushButton(tr("Select All"), this);
    m_selectNone = new QPushButton(tr("Select None"), this);
    m_confirm = new QPushButton(isPickMode() ? tr("OK") : tr("Apply"), this);
    row->addWidget(m_selectAll);
    row->addWidget(m_selectNone);
    row->addWidget(m_confirm);
    if (isPickMode()) {
        m_selectAll->hide();
        m_selectNone->hide();
    }
    layout->addLayout(row);
}

// Builds one row per device with a single child row that hosts the grid of channel buttons. When
// there is nothing to choose, the hint replaces the tree and confirming is disabled.
void HxVciChannelSelectDialog::populateTree() {
    if (m_devices.empty()) {
        m_tree->hide();
        m_hint->setText(isPickMode()
                            ? tr("<b>No opened channels available.</b><br>Please open a device channel first.")
                            : tr("<b>No devices found.</b>"));
        m_hint->show();
        m_confirm->setEnabled(false);
        return;
    }
    const bool lin = isLinFamily();
    for (auto& [device, entry] : m_devices) {
        auto* item = new QTreeWidgetItem(m_tree, QStringList(entry.name));
        // Lets deviceItem(), updateItemStates() and onItemChanged() find the device that belongs
        // to a row.
        item->setData(0, Qt::UserRole, device);
        Qt::ItemFlags flags = item->flags();
        // In pick mode a device cannot be ticked as a whole, since only one channel may be chosen.
        item->setFlags(isPickMode() ? (flags & ~Qt::ItemIsUserCheckable) : (flags | Qt::ItemIsUserCheckable));
        auto* child = new QTreeWidgetItem(item);
        // The tree takes ownership of the grid, which is why it is created without a parent.
        m_tree->setItemWidget(child, 0, buildChannelGrid(entry));
        const bool hasOpen = lin ? m_store.hasOpenLinChannel(device) : m_store.hasOpenCanChannel(device);
        // Pick mode opens every row because each one holds a candidate; filter mode opens only
        // devices with an open channel.
        item->setExpanded(isPickMode() || hasOpen);
    }
    updateItemStates();
}

// Adds the buttons in the order of entry.channels. channelButtons() and updateItemStates() rely on
// this to match buttons to channels by position.
QWidget* HxVciChannelSelectDialog::buildChannelGrid(DeviceEntry& entry) {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(10);
    for (size_t position = 0; position < entry.channels.size(); ++position) {
        const ChannelEntry& channel = entry.channels[position];
        QAbstractButton* button = nullptr;
        if (isPickMode()) {
            // One group over all devices: a click on the chosen channel
            // keeps it, so the screen never shows less than OK reports.
            auto* radio = new QRadioButton(channel.name, grid);
            m_pickGroup->addButton(radio);
            button = radio;
        } else {
            button = new QCheckBox(channel.name, grid);
            // Grey marks a closed channel but does not disable it: it can still be part of a
            // filter.
            if (!channel.opened) {
                QPalette palette = button->palette();
                palette.setColor(QPalette::All, QPalette::WindowText, Qt::gray);
                button->setPalette(palette);
            }
        }
        // The name carries the device and the channel index, not the position: CAN2 of device 0 is
        // "channel_0_1".
        button->setObjectName(QStringLiteral("channel_%1_%2").arg(entry.deviceIndex).arg(channel.channelIndex));
        layout->addWidget(button, int(position) / ColumnsPerRow, int(position) % ColumnsPerRow);
        const int device = entry.deviceIndex;
        // Device and position are captured by value because these locals are gone by the time the
        // button is toggled.
        connect(button, &QAbstractButton::toggled, this,
                [this, device, position](bool checked) { onChannelToggled(device, int(position), checked); });
    }
    return grid;
}

// Returns a device's buttons in channel position order by reading them back from the grid's
// layout. The result is empty when the device has no row or no grid.
std::vector<QAbstractButton*> HxVciChannelSelectDialog::channelButtons(int deviceIndex) const {
    std::vector<QAbstractButton*> buttons;
    QTreeWidgetItem* item = deviceItem(deviceIndex);
    if (!item || item->childCount() == 0)
        return buttons;
    QWidget* grid = m_tree->itemWidget(item->child(0), 0);
    if (!grid)
        return buttons;
    // The cast holds because buildChannelGrid() gives each grid a QGridLayout.
    auto* layout = static_cast<QGridLayout*>(grid->layout());
    for (int i = 0; i < layout->count(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(layout->itemAt(i)->widget()))
            buttons.push_back(button);
    return buttons;
}

QTreeWidgetItem* HxVciChannelSelectDialog::deviceItem(int deviceIndex) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == deviceIndex)
            return item;
    }
    return nullptr;
}

// Brings the widgets in line with m_devices. It is called after every change to the model except
// when a radio button is merely switched off.
void HxVciChannelSelectDialog::updateItemStates() {
    // Without this, setCheckState() would reach onItemChanged(), which copies the device's tick to
    // all its channels: ticking one channel of four would tick all four. Only the tree is
    // silenced, not the buttons.
    const QSignalBlocker blockTree(m_tree);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const auto found = m_devices.find(item->data(0, Qt::UserRole).toInt());
        if (found == m_devices.end())
            continue;
        const DeviceEntry& entry = found->second;
        if (!isPickMode())
            item->setCheckState(0, entry.checked ? Qt::Checked : Qt::Unchecked);
        QFont font = item->font(0);
        font.setBold(entry.opened);
        item->setFont(0, font);
        // An empty brush returns the row to its default text colour.
        item->setForeground(0, entry.opened ? QBrush() : QBrush(Qt::gray));
        item->setIcon(0, QIcon());
        const auto buttons = channelButtons(entry.deviceIndex);
        // setChecked() may come back here through onChannelToggled(). This ends by itself, because
        // a button already in the wanted state emits nothing and the model already holds the
        // values being set.
        for (size_t j = 0; j < buttons.size() && j < entry.channels.size(); ++j)
            buttons[j]->setChecked(entry.channels[j].checked);
    }
    // With no devices at all populateTree() has already disabled the button. In filter mode it
    // stays enabled even when nothing is ticked.
    if (isPickMode() && !m_devices.empty())
        m_confirm->setEnabled(hasPickedChannel());
}

bool HxVciChannelSelectDialog::hasPickedChannel() const {
    for (const auto& [device, entry] : m_devices)
        for (const auto& channel : entry.channels)
            if (channel.checked)
                return true;
    return false;
}

// Takes over a button's new state. The position refers to the entry's channel list, not to the
// channel index.
void HxVciChannelSelectDialog::onChannelToggled(int deviceIndex, int position, bool checked) {
    const auto found = m_devices.find(deviceIndex);
    if (found == m_devices.end() || position >= int(found->second.channels.size()))
        return;
    if (isPickMode()) {
        // The exclusive group switches off the old radio button when another is chosen. This
        // report clears just the old channel's flag; the new button's own report sets the new
        // choice, so the result is the same in either order.
        if (!checked) {
            found->second.channels[size_t(position)].checked = false;
            m_confirm->setEnabled(hasPickedChannel());
            return;
        }
        // The choice is unique across all devices, so every flag is cleared before the new one is
        // set.
        for (auto& [device, entry] : m_devices)
            for (auto& channel : entry.channels)
                channel.checked = false;
        found->second.channels[size_t(position)].checked = true;
    } else {
        DeviceEntry& entry = found->second;
        entry.channels[size_t(position)].checked = checked;
        // A device counts as ticked while at least one of its channels is: with CAN1 and CAN2
        // ticked, unticking CAN1 keeps the device ticked, and unticking CAN2 as well clears it.
        entry.checked = false;
        for (const auto& channel : entry.channels)
            entry.checked = entry.checked || channel.checked;
    }
    updateItemStates();
}

// Passes a device's tick on to all its channels, closed ones included. Child rows are ignored, as
// they only carry the button grid.
void HxVciChannelSelectDialog::onItemChanged(QTreeWidgetItem* item, int column) {
    if (column != 0 || !item || item->parent())
        return;
    const auto found = m_devices.find(item->data(0, Qt::UserRole).toInt());
    if (found == m_devices.end())
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    found->second.checked = checked;
    for (auto& channel : found->second.channels)
        channel.checked = checked;
    updateItemStates();
}

// Sets the whole model before the widgets are touched. The toggles that follow recompute each
// device's tick from its channels and must find the final values there.
void HxVciChannelSelectDialog::setAll(bool checked) {
    for (auto& [device, entry] : m_devices) {
        entry.checked = checked;
        for (auto& channel : entry.channels)
            channel.checked = checked;
    }
    updateItemStates();
}

void HxVciChannelSelectDialog::onSelectAll() {
    setAll(true);
}

void HxVciChannelSelectDialog::onSelectNone() {
    setAll(false);
}

// Turns the ticks into a map from device to channel indexes: CAN1 and CAN3 ticked on device 0 give
// {0: {0, 2}}. Devices without a ticked channel are left out, so no ticks at all give an empty
// filter.
HxVciChannelFilter HxVciChannelSelectDialog::collectFilters() const {
    HxVciChannelFilter filter;
    for (const auto& [device, entry] : m_devices) {
        if (!entry.checked)
            continue;
        std::set<int> channels;
        for (const auto& channel : entry.channels)
            if (channel.checked)
                channels.insert(channel.channelIndex);
        if (!channels.empty())
            filter[device] = std::move(channels);
    }
    return filter;
}

// Pick mode reports the one checked channel, filter mode the collected filter, even an empty one.
// The signal goes out before accept(), so directly connected receivers have run by the time the
// dialog closes.
void HxVciChannelSelectDialog::onConfirm() {
    if (isPickMode()) {
        for (const auto& [device, entry] : m_devices) {
            for (const auto& channel : entry.channels) {
                if (channel.checked) {
                    emit sigChannelSelected(device, channel.channelIndex);
                    accept();
                    return;
                }
            }
        }
        return; // nothing chosen: OK is not offered
    } else {
        emit sigUpdateFilters(collectFilters());
    }
    accept();
}
