/*
 * Limits the configured file size and converts a record's device timestamp to microseconds, using
 * the device manager's shared time manager when the caller passes one.
 */
#include "trace/TraceLogger.h"

#include <cstddef>
#include <cstring>

#include "hxcommon/UnifiedTimeManager.h"
#include "vci/HxVciDeviceManager.h"

namespace Common {

int clampFileSizeLimitMB(int megabytes) {
    return megabytes <= 0 ? 1 : megabytes > 100 ? 100 : megabytes;
}

int64_t traceRecordMicros(const UnifiedTimeManager* timeManager, const _HxVciMessage& message) {
    // Both record kinds keep their device timestamp at offset 8.
    static_assert(offsetof(_HxVciCanDataType, timestamp) == 8 && offsetof(_HxVciLinDataType, timestamp) == 8,
                  "record timestamps");
    uint64_t timestamp = 0;
    std::memcpy(&timestamp, message.payload + 8, sizeof timestamp);
    if (!timeManager)
        return int64_t(timestamp);
    // Adding 0.5 before the cast, which truncates, rounds a non-negative time to the nearest
    // microsecond: 1.2345678 s gives 1234568.3 and is stored as 1234568.
    return int64_t(timeManager->getGlobalRelativeSeconds(message.deviceIndex, timestamp) * 1000000.0 + 0.5);
}

const UnifiedTimeManager* sharedTimeManager() {
    return HxVciDeviceManager::getInstance().timeManager();
}

} // namespace Common
