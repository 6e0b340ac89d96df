#pragma once
// A configuration file that could not be read is kept as "<name>.damaged"
// (a later version as "<name>.damaged.1" ...) before the next save writes
// over it, so the user's text is never lost.

#include <QByteArray>
#include <QString>

namespace bridges {

// Keeps the bytes aside and logs where they went (or why they could not be).
void keepUnreadableFile(const QString& path, const QByteArray& bytes);

} // namespace bridges
