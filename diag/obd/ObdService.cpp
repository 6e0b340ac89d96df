/*
 * Sends one-shot OBD requests through a CAN link and turns the positive answers into records. Each
 * service method hands a short byte request to sendFunctionalRequest, which runs one
 * FunctionalTransaction for the whole listening window, and then checks and slices the returned
 * payloads. initialize must succeed first; without a link a request yields an empty list, so
 * readers return nothing and clearDtcs returns false. The link and each transaction work from the
 * same m_config.
 */
#include "diag/obd/ObdService.h"

#include <exception>

#include "common/log/HxLog.h"

namespace vci::obd {

namespace {

// The empty check matters because the transaction gives an empty payload status 0 as well.
bool isPositive(const UdsFunctionalResponse& response, uint8_t serviceReply)
{
    return response.status == 0 && !response.payload.empty() && response.payload[0] == serviceReply;
}

} // namespace

ObdService::ObdService(int deviceIndex, int channelIndex, LinkFactory linkFactory)
    : m_linkFactory(std::move(linkFactory))
{
    // The defaults come first because the lines below overwrite some of them; the other order
    // would lose the OBD identifiers.
    vci::uds::setDefaultSessionConfig(m_config);
    m_config.deviceIndex = deviceIndex;
    m_config.channelIndex = channelIndex;
    m_config.can_type = 0;
    m_config.functional_id = 0x7DF;
    m_config.funcResMin = 0x7E8;
    m_config.funcResMax = 0x7EF;
    m_config.padSize = 8;
    m_config.padByte = 0x55;
    // The transaction uses N_Ar both as its listening window and as the extension after a pending
    // answer.
    m_config.N_Ar = kListeningWindowMs;
    if (!m_linkFactory) {
        m_linkFactory = [](const UdsSessionConfig& config) -> std::unique_ptr<vci::uds::CanLink> {
            return std::make_unique<vci::uds::Communicator>(config);
        };
    }
}

ObdService::~ObdService()
{
    shutdown();
}

bool ObdService::initialize()
{
    // The old link goes before the factory runs, so a Communicator ends its subscription before
    // its successor subscribes.
    m_link.reset();
    try {
        m_link = m_linkFactory(m_config);
    } catch (const std::exception& error) {
        logError("[OBD-SVC] Failed to initialize communicator: {}", error.what());
        m_link.reset();
        return false;
    }
    return m_link != nullptr;
}

void ObdService::shutdown()
{
    if (!m_link)
        return;
    m_link->wakeReceiver();
    m_link.reset();
}

void ObdService::setListeningWindowMs(int windowMs)
{
    // Zero or less becomes 1 ms. The next request picks the value up, since a transaction reads
    // m_config through a pointer.
    m_config.N_Ar = static_cast<uint64_t>(windowMs > 0 ? windowMs : 1);
}

std::vector<UdsFunctionalResponse> ObdService::sendFunctionalRequest(const std::vector<uint8_t>& request)
{
    if (!m_link || request.empty())
        return {};
    vci::uds::CanLink* link = m_link.get();
    vci::uds::FunctionalTransaction transaction(
        &m_config, [link](const _HxVciCanDataType& frame) { return link->send(frame); },
        [link](uint64_t timeoutMs) { return link->receive(timeoutMs); }, &request);
    // Late frames of an earlier request would otherwise be collected as answers to this one.
    link->clearRxQueue();
    return transaction.run();
}

bool ObdService::clearDtcs()
{
    for (const UdsFunctionalResponse& response : sendFunctionalRequest({0x04})) {
        if (isPositive(response, 0x44))
            return true;
    }
    return false;
}

std::vector<ObdDtc> ObdService::readDtcs()
{
    std::vector<ObdDtc> codes;
    for (const UdsFunctionalResponse& response : sendFunctionalRequest({0x03})) {
        if (!isPositive(response, 0x43))
            continue;
        // Byte 1 is the count; the pairs follow.
        if (response.payload.size() < 2)
            continue;
        const std::vector<uint8_t> pairs(response.payload.begin() + 2, response.payload.end());
        const auto decoded = decodeDtcs(pairs, static_cast<int>(response.sourceId));
        codes.insert(codes.end(), decoded.begin(), decoded.end());
    }
    return codes;
}

std::vector<ObdPidValue> ObdService::readPid(uint8_t pid)
{
    std::vector<ObdPidValue> values;
    for (const UdsFunctionalResponse& response : sendFunctionalRequest({0x01, pid})) {
        // At least one data byte must follow 41 and the echoed PID.
        if (!isPositive(response, 0x41) || response.payload.size() < 3 || response.payload[1] != pid)
            continue;
        ObdPidValue value;
        value.sourceId = response.sourceId;
        if (decodePid(pid, std::vector<uint8_t>(response.payload.begin() + 2, response.payload.end()), value))
            values.push_back(std::move(value));
    }
    return values;
}

std::vector<ObdVehicleInfo> ObdService::readVin()
{
    std::vector<ObdVehicleInfo> infos;
    for (const UdsFunctionalResponse& response : sendFunctionalRequest({0x09, 0x02})) {
        const auto& payload = response.payload;
        if (!isPositive(response, 0x49) || payload.size() < 19 || payload[1] != 0x02)
            continue;
        size_t start = 2;
        // VIN characters are ASCII digits or letters, so 0x30 or above. 49 02 01 plus 17
        // characters makes 20 bytes and starts at 3; without the count it is 19 bytes and starts
        // at 2.
        if (payload[2] < 0x30) { // a count of data items precedes the VIN
            if (payload.size() < 20)
                continue;
            start = 3;
        }
        infos.push_back({std::string(payload.begin() + long(start), payload.begin() + long(start) + 17),
                         static_cast<int>(response.sourceId)});
    }
    return infos;
}

} // namespace vci::obd
