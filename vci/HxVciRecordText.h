#pragma once
// Words for the coded fields of the CAN and LIN records, and the setters of
// the CAN flag groups. Fixed English texts: never translated, because trace
// exports and send tables are compared against them.

#include <QString>
#include <cstdint>
#include <map>

// CAN
QString canTypeText(uint8_t flags);
QString canDirectionText(uint8_t kind);
QString canIdFormatText(uint8_t flags);
QString canFrameFormatText(uint8_t flags);
// Text of an error frame (kind 4): a 4-byte little-endian code looked up whole.
QString canErrorText(const uint8_t* data, uint8_t length);

// Each clears one group of bits of `flags` and ors `value` in unchanged.
void setCanExtendedFlag(uint8_t& flags, uint8_t value);
void setCanRemoteFlag(uint8_t& flags, uint8_t value);
void setCanFdFlags(uint8_t& flags, uint8_t value);

// LIN
QString linChecksumTypeText(uint8_t type);
QString linDirectionText(uint8_t direction);
QString linEventTypeText(int type);
QString linMessageTypeText(uint8_t type, uint8_t direction);
std::map<int, QString> linChecksumTypeItems();
std::map<int, QString> linMessageTypeItems();
