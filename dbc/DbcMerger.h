#pragma once

#include <QString>
#include <vector>

#include "dbc/DbcMessage.h"

// Adds message and signal lines to an existing DBC text, after its last
// signal line, leaving every other line as it was.
class DbcMerger {
public:
    // False with the reason in error(): a name the file cannot hold, or the
    // file that could not be read or written with the system's reason.
    bool mergeMessagesIntoFile(const QString& sourcePath, const QString& outputPath,
                               const std::vector<DbcMessage>& messages, const QString& encoding) const;
    QString formatMessageBlock(const DbcMessage& message) const;
    // Why the last merge wrote nothing; empty after success.
    const QString& error() const { return m_error; }

private:
    bool refuse(const QString& reason) const;

    mutable QString m_error;
};
