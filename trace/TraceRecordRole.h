#pragma once
// The item-data role under which a trace view model hands out the record
// behind a row: a QByteArray holding the row's _HxVciMessage byte for byte.
// Exports build ASC lines from it instead of from display text, which loses
// the extended marker, the FD form and the time base.

#include <Qt>

namespace Common {

constexpr int TraceRecordRole = Qt::UserRole + 0x4D52;

} // namespace Common
