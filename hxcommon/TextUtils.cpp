#include "hxcommon/TextUtils.h"

namespace Common {

QString stripBlockComments(const QString& text) {
    QString out;
    out.reserve(text.size());
    const QChar* p = text.constData();
    const int n = text.size();
    // Once no "*/" follows, an opening "/*" can never close: it stays as
    // text, and no further search is made (keeps the pass linear).
    bool terminatorAhead = true;
    // A lone "\r" whose next character after comment removal is "\n" forms
    // one "\r\n" line end: comments go first, line ends are joined after.
    bool afterLoneCr = false;
    int i = 0;
    while (i < n) {
        if (afterLoneCr && p[i] == QLatin1Char('\n')) {
            afterLoneCr = false;
            ++i;
            continue;
        }
        // Copy the plain run up to the next line end or comment opener in one go.
        int j = i;
        while (j < n && p[j] != QLatin1Char('\r') &&
               !(terminatorAhead && p[j] == QLatin1Char('/') && j + 1 < n && p[j + 1] == QLatin1Char('*')))
            ++j;
        out.append(p + i, j - i);
        if (j > i)
            afterLoneCr = false;
        if (j >= n)
            break;
        if (p[j] == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            const bool pairedHere = j + 1 < n && p[j + 1] == QLatin1Char('\n');
            afterLoneCr = !pairedHere;
            i = j + (pairedHere ? 2 : 1);
            continue;
        }
        const int end = text.indexOf(QLatin1String("*/"), j + 2);
        if (end >= 0) {
            i = end + 2;
        } else {
            terminatorAhead = false;
            i = j; // rescanned as plain text
        }
    }
    return out;
}

} // namespace Common
