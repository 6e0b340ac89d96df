#pragma once
// JSON form of the channel records in config/vci/vci_config.json.
// Writing: baud rates as decimal strings; statuses and CAN FD segments are
// run-time/derived values and are never written. Reading is forgiving per
// field: a missing or invalid field keeps the record's current value and is
// reported with a warning, so a hand-edited file never zeroes a setting.

#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <string>

#include "vci/HxVciChannelConfig.h"

namespace HxVciChannelConfigJson {

QJsonObject toJson(const HxVciCanChannelConfig& config);
QJsonObject toJson(const HxVciLinChannelConfig& config);

// `where` names the channel in warnings, e.g. "device 0 CAN channel 1".
void apply(const QJsonObject& object, HxVciCanChannelConfig& config, const std::string& where);
void apply(const QJsonObject& object, HxVciLinChannelConfig& config, const std::string& where);

// A bit rate from a decimal string (the written form) or an integral JSON
// number (accepted as well); must be 1..4294967295.
bool readBaudRate(const QJsonValue& value, uint32_t& rate);

bool isValidCanType(const QString& type);
bool isValidLinType(const QString& type);

} // namespace HxVciChannelConfigJson
