#pragma once

#include <QString>
#include <vector>

#include "dbc/DbcMessage.h"

// Adds message and signal lines to an existing DBC text, after its last
// signal line, leaving every other line as it was.
class DbcMerger {
public:
    bool mergeMessagesIntoFile(const QString& sourcePath, const QString& outputPath,
                               const std::vector<DbcMessage>& messages, const QString& encoding) const;
    QString formatMessageBlock(const DbcMessage& message) const;
};
