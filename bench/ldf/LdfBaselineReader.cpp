// Compiled against the older commit's headers, into the baseline library.

#include "LdfBaselineReader.h"

#include "hxcommon/Log.h"
#include "ldf/LdfLoader.h"

extern "C" __attribute__((visibility("default"))) int hxBaselineLoadLdf(const char* path) {
    static const bool quiet = (Common::setLogLevel(Common::LogNone), true); // measure reading, not logging
    (void)quiet;
    LdfData data;
    if (!loadLdfData(data, QString::fromUtf8(path), QString()))
        return -1;
    return data.frames.size();
}
