#pragma once
// The in-process simulator with door control units on its CAN channels,
// the test database loaded and the tester's time running ten times faster.

#include <QColor>
#include <QStringList>
#include <memory>
#include <mutex>

#include "DcuEcuPeer.h"
#include "SimFixture.h"
#include "dbc/DbcManager.h"
#include "dcu/DcuChannelTester.h"
#include "dcu/DcuTestDataManager.h"
#include "vci/HxVciDeviceManager.h"

class DcuSimFixture : public SimFixture {
protected:
    static constexpr double TimeScale = 0.1;

    void SetUp() override {
        SimFixture::SetUp();
        DCUTest::DcuChannelTester::setTimeScale(TimeScale);
        m_dbc = HxTest::testDataPath(QStringLiteral("dcu/dcu_ecu.dbc"));
        ASSERT_TRUE(DbcManager::getInstance().addDbcFile(m_dbc, QStringLiteral("UTF-8")));
    }
    void TearDown() override {
        if (m_sim)
            m_sim->clearPeers(0);
        m_manager.closeAllDevices();
        DCUTest::DcuChannelTester::setTimeScale(1.0);
        auto* data = DCUTest::DcuTestDataManager::getInstance();
        for (const auto& binding : data->getBindings())
            data->unbindTest(binding.first);
        SimFixture::TearDown();
    }

    // ECU answers within 10 ms, talks every 5 ms and is quiet 20 ms after
    // the sleep frame: the scaled limits (2 s to answer, 1 s keep-alive,
    // 500 ms grace) leave a margin no slow or sanitized run uses up.
    static HxDcuSim::EcuConfig ecu(std::vector<HxDcuSim::CycleFault> faults = {}) {
        HxDcuSim::EcuConfig config = HxDcuSim::EcuConfig::doorUnit(5);
        config.answerDelayMs = 10;
        config.quietDelayMs = 20;
        config.faults = std::move(faults);
        return config;
    }

    std::shared_ptr<HxDcuSim::DcuEcuPeer> startWithEcu(int channel, const HxDcuSim::EcuConfig& config) {
        if (!m_sim)
            startSim();
        auto peer = std::make_shared<HxDcuSim::DcuEcuPeer>(config);
        m_sim->addPeer(0, 1, channel, peer);
        return peer;
    }
    void openDevice() {
        if (!m_sim)
            startSim();
        ASSERT_EQ(m_manager.openDevice(0), 0);
        ASSERT_EQ(m_manager.openChannel(0, 1, -1), 0);
    }

    // Wake 3 s, Sleep with 5 s grace and 1 s of silence, 500 ms between
    // cycles: about 1 s per cycle at this scale. The limits are wide, the
    // durations short: a passing cycle never depends on the machine's speed
    // beyond the ECU's own timing.
    DCUTest::TestInfo script(uint32_t repeat) const {
        DCUTest::TestInfo info;
        info.name = QStringLiteral("door");
        DCUTest::TestConfig& c = info.script;
        c.repeat = repeat;
        c.dbcFilePath = m_dbc;
        c.wakeTimeout = 20;
        c.sleepTimeout = 5;
        c.cycleIntervalMs = 500;
        c.checkWakeKeepAlive = true;
        c.wakeKeepAliveIntervalMs = 10000;
        c.steps = {{1, 3}, {0, 6}};
        // One wake frame per Wake step: the unit counts its cycles by them.
        c.wakeMessages = {{0x500, 0, 0, QByteArray::fromHex("01")}};
        c.sleepMessages = {{0x501, 0, 0, QByteArray::fromHex("00")}};
        return info;
    }

    struct Run {
        std::unique_ptr<DCUTest::DcuChannelTester> tester;
        std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
        std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
        std::shared_ptr<bool> finished = std::make_shared<bool>(false);

        QStringList texts() const {
            std::lock_guard<std::mutex> lock(*mutex);
            return *lines;
        }
        bool done() const {
            std::lock_guard<std::mutex> lock(*mutex);
            return *finished;
        }
        bool has(const QString& text) const { return texts().contains(text); }
        int count(const QString& part) const {
            int n = 0;
            for (const QString& t : texts())
                n += t.contains(part) ? 1 : 0;
            return n;
        }
    };

    Run makeRun(int key, const DCUTest::TestInfo& info) {
        Run run;
        run.tester = std::make_unique<DCUTest::DcuChannelTester>(key, info, m_manager.getDevice(0));
        auto mutex = run.mutex;
        auto lines = run.lines;
        auto finished = run.finished;
        QObject::connect(
            run.tester.get(), &DCUTest::DcuChannelTester::sigLogMessage, run.tester.get(),
            [mutex, lines](const QString& text, const QColor&) {
                std::lock_guard<std::mutex> lock(*mutex);
                lines->append(text);
            },
            Qt::DirectConnection);
        QObject::connect(
            run.tester.get(), &DCUTest::DcuChannelTester::sigTestFinished, run.tester.get(),
            [mutex, finished] {
                std::lock_guard<std::mutex> lock(*mutex);
                *finished = true;
            },
            Qt::DirectConnection);
        return run;
    }

    static QString summary(const QString& prefix, bool passed, int total, int success, int fail, int can, int crc) {
        return QStringLiteral("%1 Test Summary: %2\n    Total Cycles: %3\n    Success: %4\n    Fail: %5\n"
                              "    CAN Errors: %6\n    CRC Errors: %7")
            .arg(prefix, passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"))
            .arg(total)
            .arg(success)
            .arg(fail)
            .arg(can)
            .arg(crc);
    }

    QString m_dbc;
    HxVciDeviceManager m_manager;
};
