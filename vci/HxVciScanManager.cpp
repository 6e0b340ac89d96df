/*
 * Runs discovery by giving each interface its own HxVciScanner, letting them all listen for the
 * same period and then stopping them. scanSync and scanAsync first claim m_scanning; scan, which
 * both of them run, releases it at the end. The scanners report new devices through the shared
 * m_found.
 */
#include "vci/HxVciScanManager.h"

#include <chrono>
#include <memory>

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanner.h"

HxVciScanManager& HxVciScanManager::getInstance() {
    // The store is built first, so it outlives this instance.
    static HxVciScanManager instance(HxVciConfigManager::getInstance());
    return instance;
}

HxVciScanManager::HxVciScanManager(HxVciConfigManager& store) : m_store(&store) {}

HxVciScanManager::~HxVciScanManager() {
    waitForAsyncScan();
}

std::vector<std::string> HxVciScanManager::discoveryInterfaces() {
    std::vector<std::string> interfaces = HxVciNetworkSettings::getInstance().discoveryInterfaces();
    if (interfaces.empty())
        interfaces = Common::Utils::getAllLocalIPv4s();
    return interfaces;
}

bool HxVciScanManager::scanSync(int timeoutMs) {
    bool expected = false;
    if (!m_scanning.compare_exchange_strong(expected, true)) {
        logWarning("Scan is already in progress. Ignoring synchronous request.");
        return false;
    }
    return scan(timeoutMs);
}

void HxVciScanManager::scanAsync(int timeoutMs) {
    bool expected = false;
    if (!m_scanning.compare_exchange_strong(expected, true)) {
        logWarning("Scan is already in progress. Ignoring async request.");
        return;
    }
    // Assigning to a joinable std::thread ends the program, so the previous scan's thread is
    // joined first. It may still be clearing its scanners, because m_scanning is released before
    // that.
    std::lock_guard lock(m_threadMutex);
    if (m_scanThread.joinable())
        m_scanThread.join();
    m_scanThread = std::thread([this, timeoutMs] { scan(timeoutMs); });
}

void HxVciScanManager::waitForAsyncScan() {
    std::lock_guard lock(m_threadMutex);
    if (m_scanThread.joinable())
        m_scanThread.join();
}

bool HxVciScanManager::scan(int timeoutMs) {
    m_found = false;
    std::vector<std::unique_ptr<HxVciScanner>> scanners;
    const std::vector<std::string> interfaces = discoveryInterfaces();
    if (interfaces.empty()) {
        logWarning("No active IPv4 network interfaces found.");
    } else {
        for (const auto& address : interfaces)
            scanners.push_back(std::make_unique<HxVciScanner>(address, m_store, &m_found));
        for (auto& scanner : scanners)
            scanner->start();
        // One wait serves all interfaces: three of them with 2000 ms take about 2 seconds, not 6.
        // With zero or less the scanners are stopped right after starting.
        if (timeoutMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        for (auto& scanner : scanners)
            scanner->stop();
    }
    // Read before m_scanning is released, because the next scan can start at once and reset
    // m_found.
    const bool found = m_found.load();
    m_scanning = false;
    scanners.clear();
    return found;
}
