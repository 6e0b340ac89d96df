#pragma once
// LDF binding of LIN channels: the binding key of a channel, the LIN
// channels of a device that are bound live, and the conversions of LDF
// frames, schedule tables and a slave node's responses into device
// transmit frames.

#include <QMap>
#include <QString>
#include <cstdint>
#include <vector>

#include "hxcommon/SendFrame.h"

struct LdfFrame;
class LdfManager;

constexpr uint8_t HxVciLinMessageHeaderAndResponse = 1;
constexpr uint8_t HxVciLinMessageHeaderOnly = 2;
constexpr uint8_t HxVciLinMessageResponse = 3;
// A frame sent without its own period repeats every 100 ms.
constexpr uint32_t HxVciLdfDefaultPeriodMs = 100;
// LIN frame identifiers end at 0x3F (six bits).
constexpr uint8_t HxVciLinMaxFrameId = 0x3F;

// Role 2 when the channel's type is exactly "Slave", 1 for any other type,
// 0 (with a warning) when the channel is not configured.
uint64_t makeLdfBindingKey(int deviceIndex, int channelIndex);
// "LIN%1(Master|Slave|Unknown)" -> 0-based channel for the device's live
// bindings.
QMap<QString, int> ldfBoundLinChannels(int deviceIndex);
QMap<QString, int> ldfBoundLinChannels(const LdfManager& manager, int deviceIndex);
// The 33-byte LIN transmit wire frame of an LDF frame (enhanced checksum).
// False, `out` untouched, when the identifier is above 0x3F or the signals
// cannot be encoded.
bool ldfFrameToLinData(std::vector<uint8_t>& out, const LdfFrame& frame, uint8_t channelIndex, uint8_t messageType);
// Master keys only: the table's entries in order; empty when the table or
// one of its frames is missing.
std::vector<Common::SendFrame> scheduleTableSendFrames(uint64_t bindKey, const QString& scheduleTableName);
std::vector<Common::SendFrame> scheduleTableSendFrames(const LdfManager& manager, uint64_t bindKey,
                                                       const QString& scheduleTableName);
// Slave keys only: the slave-published frames as responses.
std::vector<Common::SendFrame> slaveResponseFrames(uint64_t bindKey, uint32_t delayMs);
std::vector<Common::SendFrame> slaveResponseFrames(const LdfManager& manager, uint64_t bindKey, uint32_t delayMs);
