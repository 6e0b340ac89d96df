/*
 * Builds the combo boxes for frame type, identifier format, channel and device, and renders a
 * device's state as HTML for a tooltip. The window type decides what each picker offers, while
 * channel counts, open states and addresses are read from the configuration singleton at the
 * moment of the call. Nothing is cached here, so a combo shows the configuration as it was when
 * filled. The device picker also asks the device manager for client counts in order to preselect a
 * device nobody uses yet.
 */
#include "vci/ui/HxVciUiHelpers.h"

#include <QComboBox>
#include <QTextStream>

#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciRecordText.h"
#include "vci/HxVciTypes.h"

namespace {

// Narrower than protocolName(), which answers "CAN" for every type that is not LIN. Window type 15
// fails this test, so the frame type and identifier format pickers offer it no CAN choices.
bool isCanDeviceType(uint8_t windowType) {
    return windowType == HxVciWindowCan || windowType == HxVciWindowDbc;
}

QComboBox* newCombo(bool withEmptyItem, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // The blank item carries no user data, so its currentData() is an invalid QVariant. Test
    // isValid() before toInt(), which would give 0, the same value as "CAN" or "Standard".
    if (withEmptyItem)
        combo->addItem(QString());
    return combo;
}

QString deviceAddressText(int deviceIndex) {
    return HxVciConfigManager::deviceIp(deviceIndex);
}

} // namespace

QString protocolName(uint8_t windowType) {
    return isLinWindowType(windowType) ? QStringLiteral("LIN") : QStringLiteral("CAN");
}

QComboBox* createFrameTypeComboBox(uint8_t windowType, bool withEmptyItem, QWidget* parent) {
    QComboBox* combo = newCombo(withEmptyItem, parent);
    if (isCanDeviceType(windowType)) {
        combo->addItem(QStringLiteral("CAN"), 0);
        combo->addItem(QStringLiteral("CANFD"), 64);
        combo->addItem(QStringLiteral("CANFDBRS"), 72);
    } else if (isLinWindowType(windowType)) {
        for (const auto& [value, text] : linChecksumTypeItems())
            combo->addItem(text, value);
    }
    return combo;
}

QComboBox* createIdFormatComboBox(uint8_t windowType, bool withEmptyItem, QWidget* parent) {
    QComboBox* combo = newCombo(withEmptyItem, parent);
    if (isCanDeviceType(windowType)) {
        combo->addItem(QStringLiteral("Standard"), 0);
        combo->addItem(QStringLiteral("Extend"), 1);
    }
    return combo;
}

QComboBox* createChannelComboBox(uint8_t windowType, int deviceIndex, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    const HxVciConfigManager& store = HxVciConfigManager::getInstance();
    // Every type that is not LIN counts CAN channels, matching the label from protocolName().
    // Labels count from 1 and data from 0, so a device with two LIN channels gives "LIN1" with 0
    // and "LIN2" with 1.
    const int count =
        isLinWindowType(windowType) ? store.linChannelCount(deviceIndex) : store.canChannelCount(deviceIndex);
    for (int channel = 0; channel < count; ++channel)
        combo->addItem(QStringLiteral("%1%2").arg(protocolName(windowType)).arg(channel + 1), channel);
    return combo;
}

void selectChannelComboItem(QComboBox* combo, uint8_t windowType, int channel) {
    // A null combo or an out-of-range channel leaves the current selection as it is.
    if (!combo || channel < 0 || channel > 8)
        return;
    const int found = combo->findData(channel, Qt::UserRole, Qt::MatchExactly);
    if (found >= 0) {
        combo->setCurrentIndex(found);
        return;
    }
    // For channel 3 on a CAN device with two channels this appends "CAN4" with data 3 after
    // "CAN2", so rows and channel numbers may differ from here on. Read the channel from the item
    // data, not from the row.
    combo->addItem(QStringLiteral("%1%2").arg(protocolName(windowType)).arg(channel + 1), channel);
    combo->setCurrentIndex(combo->count() - 1);
}

void fillDeviceComboBox(uint8_t windowType, QComboBox* combo) {
    if (!combo)
        return;
    combo->clear();
    const HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    // Row of the first listed device without clients, or -1 while none is found. If every listed
    // device has clients, the combo keeps the first row, which Qt selects when an item enters an
    // empty combo.
    int firstFree = -1;
    for (int index : store.deviceIndexes()) {
        bool listed = false;
        if (windowType == HxVciWindowAnyDevice)
            listed = true;
        else if (isCanDeviceType(windowType))
            listed = store.hasOpenCanChannel(index);
        else if (isLinWindowType(windowType))
            listed = store.hasOpenLinChannel(index);
        if (!listed)
            continue;
        combo->addItem(QStringLiteral("Device %1").arg(index), index);
        // The row is stored, not the device index, because skipped devices make them differ. With
        // devices 0, 1 and 2, where 1 is not listed and 0 has a client, device 2 is chosen as row
        // 1.
        if (firstFree < 0 && manager.clientCount(index) <= 0)
            firstFree = combo->count() - 1;
    }
    if (firstFree >= 0)
        combo->setCurrentIndex(firstFree);
}

QComboBox* createDeviceComboBox(uint8_t windowType, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    fillDeviceComboBox(windowType, combo);
    // Passing the combo as context ends the connection with it, so the captured pointer cannot
    // outlive its object. Clearing a filled combo also arrives here, with invalid data, and
    // empties the tooltip.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), combo, [combo](int) {
        const QVariant data = combo->currentData();
        combo->setToolTip(data.isValid() ? deviceAddressText(data.toInt()) : QString());
    });
    return combo;
}

QString deviceToolTipHtml(int deviceIndex) {
    const HxVciConfigManager& store = HxVciConfigManager::getInstance();
    QString html;
    QTextStream out(&html);
    out << "<html><head><style>"
        << "body { font-family: Arial; padding: 5px; }"
        << ".container { background-color: #f8f9fa; padding: 8px; }"
        << ".title { color: #2c3e50; font-weight: bold; margin-bottom: 5px; }"
        << ".ip { color: #2980b9; font-family: monospace; }"
        << ".row { margin: 3px 0; }"
        << ".label { display: inline-block; width: 60px; }"
        << ".opened { color: #27ae60; font-weight: bold; }"
        << ".closed { color: #c0392b; }"
        << ".channel { margin-right: 8px; }"
        << "</style></head><body>"
        << "<div class='container'>";
    out << "<div class='title'>Device " << deviceIndex << " (" << "<span class='ip'>" << deviceAddressText(deviceIndex)
        << "</span>)</div>";
    const bool opened = store.isDeviceOpened(deviceIndex);
    out << "<div class='row'><span class='label'>Status:</span><span class='" << (opened ? "opened" : "closed")
        << "'>" << (opened ? "Opened" : "Closed") << "</span></div>";
    // Adds one row with a numbered mark per channel, styled by the open or closed class above. Two
    // channels with only the first open give a green [1] and a red [2]; a count of zero leaves
    // just the label.
    auto channelRow = [&](const char* label, int protocol, int count) {
        out << "<div class='row'><span class='label'>" << label << "</span>";
        for (int i = 0; i < count; ++i)
            out << "<span class='channel " << (store.channelStatus(deviceIndex, protocol, i) ? "opened" : "closed")
                << "'>" << " [" << (i + 1) << "]</span>";
        out << "</div>";
    };
    channelRow("CAN:", HxVciProtocolCan, store.canChannelCount(deviceIndex));
    channelRow("LIN:", HxVciProtocolLin, store.linChannelCount(deviceIndex));
    out << "</div></body></html>";
    out.flush();
    return html;
}
