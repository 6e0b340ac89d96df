#pragma once
// The process-wide store of the DCU test bench: which script is bound to
// which channel and the last status published for each bound channel. Also
// reads and writes script files. Both maps always hold the same keys.

#include <QObject>
#include <map>
#include <shared_mutex>

#include "dcu/DcuTestModel.h"

namespace DCUTest {

class DcuTestDataManager : public QObject {
    Q_OBJECT
public:
    static DcuTestDataManager* getInstance();

    // A copy of the script per channel; the status becomes all zero.
    void bindTest(ChannelKey key, const TestInfo& info);
    void unbindTest(ChannelKey key);
    std::map<ChannelKey, TestInfo> getBindings() const;
    std::map<ChannelKey, ChannelStatus> getStatuses() const;
    // Only for bound channels: a status is never created here.
    void updateStatus(ChannelKey key, const ChannelStatus& status);

    // Written atomically (an old file stays whole when writing fails); the
    // folder is created when missing. False, with an error log line, when the
    // file could not be written.
    bool exportTestInfo(const TestInfo& info, const QString& path);
    // On failure `info` is left as given and the reason is logged.
    bool importTestInfo(const QString& path, TestInfo& info);

private:
    DcuTestDataManager() = default;

    std::map<ChannelKey, TestInfo> bindings;
    std::map<ChannelKey, ChannelStatus> statuses;
    mutable std::shared_mutex bindingsLock;
    mutable std::shared_mutex statusesLock;
};

} // namespace DCUTest
