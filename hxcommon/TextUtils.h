#pragma once

#include <QString>

namespace Common {

// Removes block comments ("/*" up to the first following "*/", no nesting,
// also inside quoted texts; an unterminated one is left as it stands) and turns
// "\r\n" and lone "\r" into "\n". Line comments stay. Linear in the text
// length.
QString stripBlockComments(const QString& text);

} // namespace Common
