#pragma once
// Device and channel pickers and the device tooltip used wherever the user
// chooses a device, a channel, a frame type or an identifier format. Combo
// items carry their value as int data in Qt::UserRole. GUI thread only.

#include <QString>
#include <cstdint>

class QComboBox;
class QWidget;

// "LIN" for window types 5 and 17, "CAN" for every other value.
QString protocolName(uint8_t windowType);

QComboBox* createFrameTypeComboBox(uint8_t windowType, bool withEmptyItem, QWidget* parent);
QComboBox* createIdFormatComboBox(uint8_t windowType, bool withEmptyItem, QWidget* parent);
QComboBox* createChannelComboBox(uint8_t windowType, int deviceIndex, QWidget* parent);
// Selects the item of `channel` (0..8), appending it when the device has
// fewer channels now than when the choice was saved.
void selectChannelComboItem(QComboBox* combo, uint8_t windowType, int channel);
// Window types 1/16 list devices with an open CAN channel, 5/17 with an open
// LIN channel, 15 every configured device.
QComboBox* createDeviceComboBox(uint8_t windowType, QWidget* parent);
void fillDeviceComboBox(uint8_t windowType, QComboBox* combo);
QString deviceToolTipHtml(int deviceIndex);
