#pragma once
// Process-wide entry point of device discovery: one scan at a time over
// every discovery interface, on the caller's thread or in the background.
// Interfaces, discovery address and port come from HxVciNetworkSettings.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HxVciConfigManager;

class HxVciScanManager {
public:
    static HxVciScanManager& getInstance();

    // Public so tests can scan into a store of their own.
    explicit HxVciScanManager(HxVciConfigManager& store);
    // Waits for a running background scan.
    ~HxVciScanManager();
    HxVciScanManager(const HxVciScanManager&) = delete;
    HxVciScanManager& operator=(const HxVciScanManager&) = delete;

    // True when at least one new device was stored. False at once (with a
    // warning) while another scan runs.
    bool scanSync(int timeoutMs);
    void scanAsync(int timeoutMs);
    bool isScanning() const { return m_scanning.load(); }
    // Blocks until the last background scan has ended (tests, exit).
    void waitForAsyncScan();

    // The interfaces a scan uses: the configured list, or every active local
    // IPv4 address when none is configured.
    static std::vector<std::string> discoveryInterfaces();

private:
    bool scan(int timeoutMs);

    HxVciConfigManager* m_store;
    std::atomic<bool> m_found{false};
    std::atomic<bool> m_scanning{false};
    std::thread m_scanThread;
    std::mutex m_threadMutex;
};
