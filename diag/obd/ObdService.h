#pragma once
// The OBD-II client of one CAN channel: functional requests on 0x7DF, the
// answers of every ECU on 0x7E8..0x7EF collected for a fixed listening
// window, positive answers turned into records. Not thread-safe: one thread
// (the OBD worker's) uses it; each request blocks that thread for the whole
// window.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "diag/obd/ObdRecords.h"
#include "diag/uds/Communicator.h"
#include "diag/uds/FunctionalTransaction.h"
#include "diag/uds/UdsSessionConfig.h"

namespace vci::obd {

class ObdService {
public:
    // Makes the channel link for a configuration; throws std::exception
    // when the channel cannot be reached. The default one opens a
    // vci::uds::Communicator on the configured device.
    using LinkFactory = std::function<std::unique_ptr<vci::uds::CanLink>(const UdsSessionConfig&)>;

    static constexpr int kListeningWindowMs = 150;

    ObdService(int deviceIndex, int channelIndex, LinkFactory linkFactory = {});
    ~ObdService();
    ObdService(const ObdService&) = delete;
    ObdService& operator=(const ObdService&) = delete;

    bool initialize();
    void shutdown();
    bool isInitialized() const { return m_link != nullptr; }

    std::vector<UdsFunctionalResponse> sendFunctionalRequest(const std::vector<uint8_t>& request);

    bool clearDtcs();
    std::vector<ObdDtc> readDtcs();
    std::vector<ObdPidValue> readPid(uint8_t pid);
    std::vector<ObdVehicleInfo> readVin();

    const UdsSessionConfig& config() const { return m_config; }
    // Tests shorten the listening window so they run in milliseconds.
    void setListeningWindowMs(int windowMs);

private:
    UdsSessionConfig m_config;
    LinkFactory m_linkFactory;
    std::unique_ptr<vci::uds::CanLink> m_link;
};

} // namespace vci::obd
