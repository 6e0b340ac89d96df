#include "hxcommon/TextUtils.h"

namespace Common {

QString stripBlockComments(const QString& text) {
    QString out;
    out.reserve(text.size());
    const QChar* p = text.constData();
    const int n = text.size();
    int i = 0;
    // Once no "*/" follows, an opening "/*" can never close: it stays as
    // text, and no further search is made (keeps the pass linear).
    bool terminatorAhead = true;
    while (i < n) {
        const QChar c = p[i];
        if (terminatorAhead && c == QLatin1Char('/') && i + 1 < n && p[i + 1] == QLatin1Char('*')) {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end >= 0) {
                i = end + 2;
                continue;
            }
            terminatorAhead = false;
        }
        if (c == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            i += (i + 1 < n && p[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace Common
