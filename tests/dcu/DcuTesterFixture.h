/*
 * Builds, observes and removes the DcuChannelTester that a derived test works with. A test takes
 * the record from script(), changes it as needed and hands it to makeTester(), which connects the
 * log and finish signals to slots that store what happened. Those slots and the reading helpers
 * share m_mutex, so a test may look at the results while the tester is running. SetUp() has to
 * succeed first, because it provides the database path and the device.
 */
#pragma once
// A channel tester on a device that is never opened: frames go nowhere and
// the test feeds received batches by hand. Time runs a hundred times faster.

#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>
#include <cstring>
#include <memory>
#include <mutex>

#include "HxTestSupport.h"
#include "dbc/DbcManager.h"
#include "dcu/DcuChannelTester.h"
#include "dcu/DcuTestDataManager.h"
#include "vci/HxVciDevice.h"

class DcuTesterFixture : public ::testing::Test {
protected:
    struct Line {
        QString text;
        QColor color;
    };

    void SetUp() override {
        // The scale is a static setting that outlives the fixture, which is why TearDown() puts it
        // back to 1.0.
        DCUTest::DcuChannelTester::setTimeScale(0.01);
        m_dbc = HxTest::testDataPath(QStringLiteral("dcu/dcu_ecu.dbc"));
        ASSERT_TRUE(DbcManager::getInstance().addDbcFile(m_dbc, QStringLiteral("UTF-8")));
        m_device = std::make_shared<HxVciDevice>(0, 2, 0);
    }
    void TearDown() override {
        // The tester has to go first. Members are destroyed in reverse order of declaration, so
        // without this reset the mutex and the line list would be gone before the tester whose
        // slots use them.
        m_tester.reset();
        DCUTest::DcuChannelTester::setTimeScale(1.0);
        for (const auto& binding : DCUTest::DcuTestDataManager::getInstance()->getBindings())
            DCUTest::DcuTestDataManager::getInstance()->unbindTest(binding.first);
    }

    DCUTest::TestInfo script() const {
        DCUTest::TestInfo info;
        info.script.dbcFilePath = m_dbc;
        info.script.wakeMessages = {{0x500, 100, 0, QByteArray::fromHex("01")}};
        info.script.sleepMessages = {{0x501, 0, 0, QByteArray::fromHex("00")}};
        return info;
    }

    // A second call in the same test replaces the tester but keeps the collected lines and the
    // finished flag, so earlier results still count.
    DCUTest::DcuChannelTester& makeTester(const DCUTest::TestInfo& info, int key = 0x0000) {
        m_tester = std::make_unique<DCUTest::DcuChannelTester>(key, info, m_device);
        // A direct connection runs the slot at once in the emitting thread. No event loop is
        // needed, but the slot must take the lock.
        QObject::connect(
            m_tester.get(), &DCUTest::DcuChannelTester::sigLogMessage, m_tester.get(),
            [this](const QString& text, const QColor& color) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back({text, color});
            },
            Qt::DirectConnection);
        QObject::connect(
            m_tester.get(), &DCUTest::DcuChannelTester::sigTestFinished, m_tester.get(),
            [this] {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished = true;
            },
            Qt::DirectConnection);
        return *m_tester;
    }

    // Packs a CAN frame into the start of the message payload. The data must fit into frame.data,
    // as its size is copied without a check.
    static _HxVciMessage message(uint8_t channel, uint32_t id, uint8_t kind, const QByteArray& data = {}) {
        _HxVciMessage m;
        m.channelIndex = channel;
        _HxVciCanDataType frame;
        frame.id = id;
        frame.kind = kind;
        frame.dataLength = uint8_t(data.size());
        std::memcpy(frame.data, data.constData(), size_t(data.size()));
        std::memcpy(m.payload, &frame, sizeof frame);
        return m;
    }

    // Returns a copy, so callers can loop over it without holding the lock while new lines arrive.
    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    QStringList texts() const {
        QStringList all;
        for (const Line& line : lines())
            all << line.text;
        return all;
    }
    bool hasLine(const QString& text) const { return texts().contains(text); }
    // Counts lines that contain the part, not its occurrences, whereas hasLine() needs the whole
    // text to match.
    int countContaining(const QString& part) const {
        int n = 0;
        for (const QString& text : texts())
            n += text.contains(part) ? 1 : 0;
        return n;
    }
    bool finished() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    bool waitFinished(int timeoutMs = 20000) {
        // Asks through finished() because the flag may be set on another thread and must be read
        // under the lock.
        return HxTest::waitUntil([this] { return finished(); }, timeoutMs);
    }

    QString m_dbc;
    std::shared_ptr<HxVciDevice> m_device;
    std::unique_ptr<DCUTest::DcuChannelTester> m_tester;
    // Mutable so that the const helpers can lock it.
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    bool m_finished = false;
};
