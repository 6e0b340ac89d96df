/*
 * Stands in for the device layer and keeps its state in public fields, which a test sets before a
 * call and reads after it. Device 0 starts out open, with channels of protocols 1 and 5. Periodic
 * senders are created on first request and report into a list guarded by a mutex. A sequence is
 * only a record and a flag: it counts as running until stopSequence() or finishSequence() clears
 * it.
 */
#pragma once
// A device side for send-window tests: records client counts, single sends
// and sequence starts, and runs a real periodic sender per device whose
// sends are recorded instead of reaching a socket.

#include <QMetaObject>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "hxcommon/PeriodSender.h"
#include "monitor/send/HxVciSendPort.h"

class FakeSendPort : public HxVciSendPort {
public:
    struct SequenceStart {
        int device;
        std::vector<Common::SendFrame> frames;
        bool periodic;
        uint64_t count;
        uint32_t intervalMs;
    };

    std::map<int, int> clients;
    std::set<int> openDevices{0};
    std::map<int, bool> openBus; // protocol -> device 0 has an open channel of it
    std::vector<std::vector<uint8_t>> singleSends;
    int sendResult = 0;
    std::vector<SequenceStart> sequenceStarts;
    bool sequenceRunning = false;
    bool sequenceStartResult = true;
    int sequenceStops = 0;
    std::vector<std::pair<uint64_t, std::vector<char>>> sequenceUpdates;

    FakeSendPort() {
        openBus[1] = true;
        openBus[5] = true;
    }

    int clientCount(int device) const override {
        const auto it = clients.find(device);
        return it == clients.end() ? 0 : it->second;
    }
    void addClient(int device) override { ++clients[device]; }
    // Drops the whole entry instead of counting down: with two clients on a device, one removal
    // already gives a count of 0.
    void removeClient(int device) override { clients.erase(device); }
    // An open device gets one sender, made on the first call and returned again later; a closed
    // device gets null even if its sender exists. m_senders keeps ownership of the result.
    Common::PeriodSender* periodSender(int device) const override {
        if (!openDevices.count(device))
            return nullptr;
        auto& sender = m_senders[device];
        if (!sender) {
            sender = std::make_unique<Common::PeriodSender>();
            sender->setSendCallback([this](const std::vector<uint8_t>& bytes, int) {
                // The callback runs while a test may be reading the list through periodicSends(),
                // so both take the lock.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_periodicSends.push_back(bytes);
                return 0;
            });
        }
        return sender.get();
    }
    int sendFrame(int device, const std::vector<uint8_t>& frame) override {
        if (!openDevices.count(device))
            return -102;
        // Recorded before the result is known: a send that returns an error code through
        // sendResult still counts here, one on a closed device does not.
        singleSends.push_back(frame);
        return sendResult;
    }
    bool isDeviceOpen(int device) const override { return openDevices.count(device) > 0; }
    bool hasOpenChannel(int, int protocol) const override {
        const auto it = openBus.find(protocol);
        return it != openBus.end() && it->second;
    }
    bool startSequence(int device, std::vector<Common::SendFrame> frames, bool periodic, uint64_t count,
                       uint32_t intervalMs) override {
        // A refused start leaves no entry in sequenceStarts.
        if (sequenceRunning || !sequenceStartResult)
            return false;
        sequenceStarts.push_back({device, std::move(frames), periodic, count, intervalMs});
        sequenceRunning = true;
        return true;
    }
    void stopSequence() override {
        ++sequenceStops;
        sequenceRunning = false;
    }
    bool isSequenceRunning() const override { return sequenceRunning; }
    int updateSequenceData(uint64_t key, const std::vector<char>& data) override {
        // The update is recorded even when no sequence runs; only the return value tells the
        // difference.
        sequenceUpdates.emplace_back(key, data);
        return sequenceRunning ? 0 : -1;
    }

    // The sequence ends by itself, reporting from "its own thread".
    void finishSequence(int code) {
        // Cleared before the signal, so a directly connected slot already sees the sequence as
        // ended.
        sequenceRunning = false;
        emit sequenceSendCompleted(code);
    }
    size_t periodicFrameCount(int device) const {
        // Looks up with find(), so asking for a count never creates a sender.
        const auto it = m_senders.find(device);
        return it == m_senders.end() ? 0 : it->second->frameCount();
    }
    std::vector<std::vector<uint8_t>> periodicSends() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_periodicSends;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<std::vector<uint8_t>> m_periodicSends;
    // Last, so the sending threads end before what they write to goes.
    mutable std::map<int, std::unique_ptr<Common::PeriodSender>> m_senders;
};
