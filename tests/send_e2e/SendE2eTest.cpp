// Send windows opened from the main window's actions, sending to the
// simulated device: the bytes of each row, their order, their delays and
// cycle counts as the device receives them, the echoes in the CAN view, the
// end of a send when its channel closes, and LDF schedule tables.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "LinSlavePeer.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "dbc/DbcManager.h"
#include "hxcommon/PeriodSender.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "ldf/LdfManager.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxCanViewModel.h"
#include "monitor/HxLinViewModel.h"
#include "monitor/HxLinViewWindow.h"
#include "monitor/send/HxVciSendRow.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "resource/HxResources.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciLdfBinding.h"

using Kind = Common::UiPrompt::Kind;
using LiveTest::waitUntil;
using Helper = HxVciSendWindowHelper;
using Clock = std::chrono::steady_clock;

namespace {

// What the device took, as the wire frame's payload.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& wireFrame) {
    return std::vector<uint8_t>(wireFrame.begin() + 8, wireFrame.end() - 1);
}

double millisBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Scheduling on a loaded CI machine: a send may come late, never early.
constexpr double kEarlyMs = 3.0;
constexpr double kLateMs = 400.0;

// Each send arrives at its due time after the start (the sum of the delays
// and round delays before it): late on a loaded machine, never early.
void expectOnTime(Clock::time_point start, const std::vector<HxVciSim::TransmitRecord>& log,
                  const std::vector<double>& dueMs) {
    ASSERT_GE(log.size(), dueMs.size());
    for (size_t i = 0; i < dueMs.size(); ++i) {
        EXPECT_GE(millisBetween(start, log[i].arrival), dueMs[i] - kEarlyMs) << i;
        EXPECT_LE(millisBetween(start, log[i].arrival), dueMs[i] + kLateMs) << i;
    }
}

// Holds the simulated device back while closed: the first host frame it
// takes then stops its receive thread (a bus tap), and what the host sends
// meanwhile waits on the device's socket, as on a device that falls behind.
class DeviceHold {
public:
    HxVciSim::BusTap tap() {
        return [this](const HxVciSim::BusTapEvent&) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return !m_closed; });
        };
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_closed = false;
};

class SendE2e : public ::testing::Test {
protected:
    void SetUp() override {
        HxResources::initialize();
        HxVciDevice::setRequestTimeoutMs(5000);
        net.apply();
        store().clear();
        HxVciSim::Options options;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress.clear();
        options.canChannels = 2;
        options.linChannels = 2;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        sim->setBusTap(hold.tap());
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        device.linChannels.resize(2); // LIN1 Master, LIN2 Slave
        ASSERT_EQ(store().addDevice(0, device), 0);
        window = new HXMasterWindow;
        window->show();
        ASSERT_EQ(manager().openDevice(0), 0);
    }
    void TearDown() override {
        hold.release(); // a test that failed while holding the device
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager().closeAllDevices();
        sim->stop();
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
        ldf().clearLdfFiles();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static HxVciDeviceManager& manager() { return HxVciDeviceManager::getInstance(); }
    static LdfManager& ldf() { return LdfManager::getInstance(); }

    HxVciSendWindow* openFromAction(const char* action) {
        window->findChild<QAction*>(QLatin1String(action))->trigger();
        for (QMainWindow* candidate : window->sendWindows())
            if (auto* send = qobject_cast<HxVciSendWindow*>(candidate); send && !known.count(send)) {
                known.insert(send);
                return send;
            }
        ADD_FAILURE() << "no send window from " << action;
        return nullptr;
    }
    std::vector<HxVciSim::TransmitRecord> transmits(int protocol) const {
        std::vector<HxVciSim::TransmitRecord> records;
        for (auto& record : sim->transmitLog(0))
            if (record.protocol == protocol)
                records.push_back(record);
        return records;
    }
    bool waitForTransmits(int protocol, size_t count, int timeoutMs = 15000) const {
        return waitUntil([&] { return transmits(protocol).size() >= count; }, timeoutMs);
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    DeviceHold hold; // outlives the simulator, whose tap it is
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
    HXMasterWindow* window = nullptr;
    std::set<HxVciSendWindow*> known;
};

// Three rows: 0x101 and 0x2AB checked for the timed sends, 0x3C0 for one
// single send.
void fillCanRows(Helper& helper) {
    const char* ids[] = {"101", "2ab", "3c0"};
    const char* data[] = {"11 22 33", "A0 A1 A2 A3 A4 A5 A6 A7", "FF"};
    const char* delays[] = {"20", "40", "0"};
    const char* periods[] = {"10", "25", "0"};
    const char* lengths[] = {"3", "8", "1"};
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(helper.addRow(), row);
        QTableWidget* table = helper.table();
        table->item(row, Helper::ColId)->setText(QString::fromLatin1(ids[row]));
        table->item(row, Helper::ColData)->setText(QString::fromLatin1(data[row]));
        table->item(row, Helper::ColDelay)->setText(QString::fromLatin1(delays[row]));
        table->item(row, Helper::ColPeriod)->setText(QString::fromLatin1(periods[row]));
        qobject_cast<QComboBox*>(table->cellWidget(row, Helper::ColLength))->setEditText(QString::fromLatin1(lengths[row]));
        table->item(row, Helper::ColCheck)->setCheckState(row < 2 ? Qt::Checked : Qt::Unchecked);
    }
}

TEST_F(SendE2e, CanRowsReachTheDeviceByteForByteInOrderAndTime) {
    ASSERT_EQ(manager().openChannel(0, HxVciProtocolCan, 0), 0);
    // The pump starts (and clears the views) on the channel's status.
    ASSERT_TRUE(waitUntil([&] { return window->helper()->isCanDriverRunning(); }));
    HxCanViewWindow* view = static_cast<HxCanViewWindow*>(window->helper()->openViewWindow(HxVciWindowCan));
    ASSERT_NE(view, nullptr);
    HxVciSendWindow* send = openFromAction("actionCAN_Send");
    ASSERT_NE(send, nullptr);
    Helper& helper = *send->helper();
    fillCanRows(helper);
    std::vector<std::vector<uint8_t>> expected;
    for (int row = 0; row < 3; ++row) {
        Common::SendFrame frame;
        ASSERT_TRUE(helper.buildSendFrame(row, frame));
        expected.push_back(payloadOf(frame.data));
    }

    // Single: the row's button.
    qobject_cast<QPushButton*>(helper.table()->cellWidget(2, Helper::ColSend))->click();
    ASSERT_TRUE(waitForTransmits(1, 1));
    EXPECT_EQ(transmits(1)[0].record, expected[2]);

    // Sequence: two cycles of the checked rows, each after its delay, 150 ms
    // between cycles.
    sim->clearTransmitLog(0);
    helper.sendTimes()->setValue(2);
    helper.roundDelay()->setValue(150);
    const Clock::time_point start = Clock::now();
    send->sequenceButton()->click();
    EXPECT_EQ(send->sequenceButton()->text(), QStringLiteral("Stop Sequence"));
    ASSERT_TRUE(waitForTransmits(1, 4));
    ASSERT_TRUE(waitUntil([&] { return send->sequenceButton()->text() == QStringLiteral("Sequence Send"); }));
    auto log = transmits(1);
    ASSERT_EQ(log.size(), 4u); // the count holds: nothing after the second cycle
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log[i].record, expected[i % 2]) << i;
    expectOnTime(start, log, {20, 60, 60 + 150 + 20, 60 + 150 + 60});
    EXPECT_TRUE(prompt.requests().empty());

    // Periodic: each checked row on its own period until stopped.
    const Common::PeriodSender& periodic = *manager().getPeriodSender(0);
    const uint64_t sentBefore = periodic.sentCount();
    sim->clearTransmitLog(0);
    send->periodButton()->click();
    EXPECT_EQ(send->periodButton()->text(), QStringLiteral("Stop Period"));
    ASSERT_TRUE(waitUntil([&] {
        const auto now = transmits(1);
        return std::count_if(now.begin(), now.end(), [&](auto& r) { return r.record == expected[1]; }) >= 8;
    }));
    log = transmits(1);
    std::vector<Clock::time_point> first, second;
    for (const auto& record : log)
        (record.record == expected[0] ? first : second).push_back(record.arrival);
    ASSERT_GE(first.size(), 8u);
    // Over many periods the mean holds even when single sends come late.
    const double meanFirst = millisBetween(first.front(), first.back()) / double(first.size() - 1);
    const double meanSecond = millisBetween(second.front(), second.back()) / double(second.size() - 1);
    EXPECT_NEAR(meanFirst, 10.0, 5.0);
    EXPECT_NEAR(meanSecond, 25.0, 8.0);

    // Stopped means stopped, also while frames are still on their way: the
    // device falls behind, the stop comes with frames waiting on its socket,
    // and it takes exactly what the sender had sent when the stop returned.
    hold.close();
    ASSERT_TRUE(waitUntil([&] { return periodic.sentCount() - sentBefore >= transmits(1).size() + 2; }));
    send->periodButton()->click();
    EXPECT_EQ(send->periodButton()->text(), QStringLiteral("Period Send"));
    const size_t sent = size_t(periodic.sentCount() - sentBefore);
    hold.release();
    ASSERT_TRUE(waitForTransmits(1, sent));
    QTest::qWait(60);
    log = transmits(1);
    EXPECT_EQ(log.size(), sent);
    for (const auto& record : log)
        ASSERT_TRUE(record.record == expected[0] || record.record == expected[1]);

    // The echoes come back as transmitted rows of the CAN view.
    ASSERT_TRUE(waitUntil([&] {
        size_t tx = 0;
        for (const auto& message : view->model()->getAllMessages()) {
            _HxVciCanDataType record;
            std::memcpy(&record, message.payload, sizeof record);
            tx += record.kind == 1 && (record.id == 0x101 || record.id == 0x2AB || record.id == 0x3C0);
        }
        return tx >= 5 + sent;
    })) << view->model()->getAllMessages().size() << " rows in the view";

    // Closing the rows' channel ends a running send with its box.
    send->periodButton()->click();
    ASSERT_TRUE(waitForTransmits(1, sent + 2));
    ASSERT_EQ(manager().closeChannel(0, HxVciProtocolCan, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return prompt.count(Kind::Critical) == 1; }));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Device0 is closed or select row channel is closed"));
    EXPECT_EQ(send->periodButton()->text(), QStringLiteral("Period Send"));
    EXPECT_TRUE(helper.deviceComboBox()->isEnabled());
    EXPECT_EQ(manager().clientCount(0), 0);
}

// One checked row of a CAN table on CAN1.
void fillOneRow(Helper& helper, const char* id, const char* data, const char* period) {
    ASSERT_EQ(helper.addRow(), 0);
    QTableWidget* table = helper.table();
    table->item(0, Helper::ColId)->setText(QString::fromLatin1(id));
    table->item(0, Helper::ColData)->setText(QString::fromLatin1(data));
    table->item(0, Helper::ColDelay)->setText(QStringLiteral("0"));
    table->item(0, Helper::ColPeriod)->setText(QString::fromLatin1(period));
    qobject_cast<QComboBox*>(table->cellWidget(0, Helper::ColLength))->setEditText(QStringLiteral("2"));
    table->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);
}

// The windows side by side in one picture (scripts/screenshots.sh keeps it).
void saveSideBySide(QWidget& left, QWidget& right, const QString& name) {
    const QImage a = left.grab().toImage();
    const QImage b = right.grab().toImage();
    QImage both(a.width() + b.width() + 8, std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    QPainter painter(&both);
    painter.drawImage(0, 0, a);
    painter.drawImage(a.width() + 8, 0, b);
    painter.end();
    const QByteArray folder = qgetenv("HX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        EXPECT_TRUE(both.save(QDir(QString::fromLocal8Bit(folder)).filePath(name), "PNG"));
}

// Two CAN send windows, both with their row 1 on CAN1: the device sends
// each window's frame at its own period, and stopping one window leaves the
// other sending and showing so.
TEST_F(SendE2e, TwoCanWindowsOnOneChannelKeepTheirOwnRows) {
    for (const char* file : {"config/vci/can_send.json", "config/vci/can_send_2.json"})
        QFile::remove(QString::fromLatin1(file)); // no rows from an earlier run
    ASSERT_EQ(manager().openChannel(0, HxVciProtocolCan, 0), 0);
    HxVciSendWindow* first = openFromAction("actionCAN_Send");
    HxVciSendWindow* second = openFromAction("actionCAN_Send");
    ASSERT_TRUE(first && second);
    fillOneRow(*first->helper(), "111", "11 11", "10");
    fillOneRow(*second->helper(), "222", "22 22", "30");
    Common::SendFrame frame;
    ASSERT_TRUE(first->helper()->buildSendFrame(0, frame));
    const std::vector<uint8_t> ofFirst = payloadOf(frame.data);
    ASSERT_TRUE(second->helper()->buildSendFrame(0, frame));
    const std::vector<uint8_t> ofSecond = payloadOf(frame.data);

    first->periodButton()->click();
    prompt.answerButton(QMessageBox::Yes);
    second->periodButton()->click();
    EXPECT_EQ(prompt.count(Kind::Question), 1); // "Device0 is currently being used by other windows ..."
    EXPECT_EQ(first->periodButton()->text(), QStringLiteral("Stop Period"));
    EXPECT_EQ(second->periodButton()->text(), QStringLiteral("Stop Period"));
    const auto arrivalsOf = [&](const std::vector<uint8_t>& payload, size_t from = 0) {
        std::vector<Clock::time_point> times;
        const auto log = transmits(1);
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].record == payload)
                times.push_back(log[i].arrival);
        return times;
    };
    ASSERT_TRUE(waitUntil([&] { return arrivalsOf(ofSecond).size() >= 8; }));
    const auto fast = arrivalsOf(ofFirst);
    const auto slow = arrivalsOf(ofSecond);
    ASSERT_GE(fast.size(), 8u);
    // Each at its own period: never early, and on a loaded machine both come
    // late alike, so the slow frame stays clearly the slower one.
    const double fastMs = millisBetween(fast.front(), fast.back()) / double(fast.size() - 1);
    const double slowMs = millisBetween(slow.front(), slow.back()) / double(slow.size() - 1);
    EXPECT_GE(fastMs, 10.0 - kEarlyMs);
    EXPECT_GE(slowMs, 30.0 - kEarlyMs);
    EXPECT_GT(slowMs, 1.5 * fastMs);

    second->periodButton()->click();
    EXPECT_EQ(second->periodButton()->text(), QStringLiteral("Period Send"));
    EXPECT_TRUE(second->helper()->deviceComboBox()->isEnabled());
    EXPECT_EQ(first->periodButton()->text(), QStringLiteral("Stop Period"));
    EXPECT_FALSE(first->helper()->deviceComboBox()->isEnabled());
    // A single send of the second window marks the stop in the device's log:
    // one link carries every frame in order, so whatever follows the mark was
    // sent after the stop.
    second->helper()->table()->item(0, Helper::ColId)->setText(QStringLiteral("333"));
    ASSERT_TRUE(second->helper()->buildSendFrame(0, frame));
    const std::vector<uint8_t> mark = payloadOf(frame.data);
    qobject_cast<QPushButton*>(second->helper()->table()->cellWidget(0, Helper::ColSend))->click();
    second->helper()->table()->item(0, Helper::ColId)->setText(QStringLiteral("222"));
    size_t markAt = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto log = transmits(1);
        const auto it = std::find_if(log.begin(), log.end(), [&](auto& r) { return r.record == mark; });
        markAt = size_t(it - log.begin());
        return it != log.end() && arrivalsOf(ofFirst, markAt).size() >= 8;
    }));
    EXPECT_TRUE(arrivalsOf(ofSecond, markAt).empty());
    saveSideBySide(*first, *second, QStringLiteral("send_two_windows.png"));

    first->periodButton()->click();
    EXPECT_EQ(first->periodButton()->text(), QStringLiteral("Period Send"));
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

// A DBC row saved with a golden vector's payload goes out as its signals:
// decoded into the message when the table loads and encoded again for the
// row, the vector's bytes with the bits no signal covers cleared (the three
// signals hold the first 19 bits).
TEST_F(SendE2e, DbcRowSendsTheGoldenPayload) {
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8")));
    QDir().mkpath(QStringLiteral("config/vci"));
    QFile file(QStringLiteral("config/vci/dbc_send.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"dbcFile\": \"" + dbc.toUtf8() +
               "\", \"rows\": [{\"id\": \"1f0\", \"channel\": 0, \"checked\": true, \"length\": 8,"
               " \"messageName\": \"ExampleMessage\", \"data\": \"6B 6D DD 18 77 6A D7 FB\"}]}");
    file.close();
    ASSERT_EQ(manager().openChannel(0, HxVciProtocolCan, 0), 0);
    HxVciSendWindow* send = openFromAction("actionDBC_Send");
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->helper()->table()->rowCount(), 1);
    qobject_cast<QPushButton*>(send->helper()->table()->cellWidget(0, Helper::ColSend))->click();
    ASSERT_TRUE(waitForTransmits(1, 1));
    const std::vector<uint8_t> expected = {0xF0, 0x01, 0x00, 0x00, 8, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0x6B, 0x6D, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(transmits(1)[0].record, expected);
    send->close();
    DbcManager::getInstance().removeDbcFile(dbc);
}

class LdfE2e : public SendE2e {
protected:
    void bindAndOpen(int channel, const QString& file) {
        const QString path = HxTest::testDataPath(file);
        ASSERT_TRUE(ldf().addLdfFile(path, QString()));
        ASSERT_EQ(manager().openChannel(0, HxVciProtocolLin, channel), 0);
        ASSERT_TRUE(ldf().bindKey(makeLdfBindingKey(0, channel), path));
    }
    // The LIN records the device took, from the first with `firstId` on.
    std::vector<HxVciSim::TransmitRecord> linFrom(uint8_t firstId) const {
        auto log = transmits(5);
        auto it = std::find_if(log.begin(), log.end(), [&](auto& r) { return r.record[0] == firstId; });
        return std::vector<HxVciSim::TransmitRecord>(it, log.end());
    }
};

TEST_F(LdfE2e, ScheduleTableAsCountedSequenceAndPeriodically) {
    bindAndOpen(0, QStringLiteral("ldf/lin20.ldf"));
    HxVciSendWindow* send = openFromAction("actionLDF_Send");
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->scheduleTableList()->currentText(), QStringLiteral("MySchedule1"));
    const auto table = scheduleTableSendFrames(makeLdfBindingKey(0, 0), QStringLiteral("MySchedule1"));
    ASSERT_EQ(table.size(), 2u);

    send->helper()->sendTimes()->setValue(3);
    send->helper()->roundDelay()->setValue(100);
    const Clock::time_point start = Clock::now();
    send->sequenceButton()->click();
    ASSERT_TRUE(waitForTransmits(5, 6));
    ASSERT_TRUE(waitUntil([&] { return send->sequenceButton()->text() == QStringLiteral("Sequence Send"); }));
    const auto log = transmits(5);
    ASSERT_EQ(log.size(), 6u);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].record, payloadOf(table[i % 2].data)) << i; // table order, three passes
    expectOnTime(start, log, {15, 30, 145, 160, 275, 290}); // 15 ms slots, passes 100 ms apart

    // Periodic: the table repeats until the period button stops it.
    sim->clearTransmitLog(0);
    send->helper()->sendTimes()->setValue(0); // without end
    send->periodButton()->click();
    EXPECT_EQ(send->periodButton()->text(), QStringLiteral("Stop Period"));
    ASSERT_TRUE(waitForTransmits(5, 8));
    send->periodButton()->click();
    EXPECT_EQ(send->periodButton()->text(), QStringLiteral("Period Send"));
    for (const auto& record : transmits(5))
        EXPECT_TRUE(record.record == payloadOf(table[0].data) || record.record == payloadOf(table[1].data));
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

TEST_F(LdfE2e, EventTriggeredSlotIsAnsweredByTheSlave) {
    auto slave = std::make_shared<HxVciSim::LinSlavePeer>();
    slave->setResponse(0x06, {0x04, 0x81}); // RSM_Frm1 carries the event
    slave->setResponse(0x03, {0x55});
    slave->setResponse(0x05, {0x66});
    sim->addPeer(0, 5, 0, slave);
    bindAndOpen(0, QStringLiteral("ldf/lin21.ldf"));
    ASSERT_TRUE(waitUntil([&] { return window->helper()->isLinDriverRunning(); }));
    auto* view = static_cast<HxLinViewWindow*>(window->helper()->openViewWindow(HxVciWindowLin));
    ASSERT_NE(view, nullptr);
    HxVciSendWindow* send = openFromAction("actionLDF_Send");
    ASSERT_NE(send, nullptr);
    const int normal = send->scheduleTableList()->findText(QStringLiteral("Normal_Schedule"));
    ASSERT_GE(normal, 0);
    send->scheduleTableList()->setCurrentIndex(normal);
    send->helper()->sendTimes()->setValue(2);
    send->helper()->roundDelay()->setValue(50);
    const Clock::time_point start = Clock::now();
    send->sequenceButton()->click();
    ASSERT_TRUE(waitForTransmits(5, 8));
    ASSERT_TRUE(waitUntil([&] { return send->sequenceButton()->text() == QStringLiteral("Sequence Send"); }));
    const auto log = transmits(5);
    ASSERT_EQ(log.size(), 8u);
    const uint8_t ids[] = {0x01, 0x03, 0x05, 0x06};
    const uint8_t types[] = {1, 2, 2, 2}; // the master's frame, then headers
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].record[0], ids[i % 4]) << i;
        EXPECT_EQ(log[i].record[3], types[i % 4]) << i;
    }
    expectOnTime(start, log, {15, 30, 45, 55, 120, 135, 150, 160}); // slots 15/15/15/10 ms, passes 50 ms apart
    ASSERT_TRUE(waitUntil([&] { return slave->answeredHeaders() == 6; }));
    // The LIN view shows the slaves' answers as frames the master read.
    ASSERT_TRUE(waitUntil([&] {
        int answers = 0;
        for (const auto& message : view->model()->getAllMessages()) {
            _HxVciLinDataType record;
            std::memcpy(&record, message.payload, sizeof record);
            answers += record.direction == 0x00 && (record.id == 0x03 || record.id == 0x05 || record.id == 0x06);
        }
        return answers == 6;
    }));
}

TEST_F(LdfE2e, UncheckingASlaveRowSendsItAsClear) {
    bindAndOpen(1, QStringLiteral("ldf/lin20.ldf"));
    HxVciSendWindow* send = openFromAction("actionLDF_Send");
    ASSERT_NE(send, nullptr);
    Helper& helper = *send->helper();
    ASSERT_EQ(helper.ldfChannelComboBox()->currentText(), QStringLiteral("LIN2(Slave)"));
    ASSERT_GT(helper.table()->rowCount(), 0);
    sim->clearTransmitLog(0);
    helper.table()->item(0, Helper::ColCheck)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(waitForTransmits(5, 1));
    auto record = transmits(5)[0];
    EXPECT_EQ(record.channel, 1);
    EXPECT_EQ(record.record[3], 12); // "Clear"
    helper.table()->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);
    ASSERT_TRUE(waitForTransmits(5, 2));
    EXPECT_EQ(transmits(5)[1].record[3], 3); // "Response" again
}

TEST(LinSlavePeer, ProtectedIdentifiersAndChecksums) {
    EXPECT_EQ(HxVciSim::LinSlavePeer::protectedId(0x00), 0x80);
    EXPECT_EQ(HxVciSim::LinSlavePeer::protectedId(0x01), 0xC1);
    EXPECT_EQ(HxVciSim::LinSlavePeer::protectedId(0x3C), 0x3C);
    EXPECT_EQ(HxVciSim::LinSlavePeer::protectedId(0x3D), 0x7D);
    const uint8_t data[] = {0x4A, 0x55, 0x93, 0xE5};
    // LIN 2.x example: enhanced checksum over the protected id and the data.
    EXPECT_EQ(HxVciSim::LinSlavePeer::checksum(0x4A, data + 1, 3, true), 0xE6);
    EXPECT_EQ(HxVciSim::LinSlavePeer::checksum(0x00, data + 1, 3, false), 0x31); // classic: the data only

    HxVciSim::LinSlavePeer::ResponseSpec spec;
    ASSERT_TRUE(HxVciSim::LinSlavePeer::parseResponseSpec("1:0:3d=0481", spec));
    EXPECT_EQ(spec.device, 1);
    EXPECT_EQ(spec.channel, 0);
    EXPECT_EQ(spec.id, 0x3D);
    EXPECT_EQ(spec.data, (std::vector<uint8_t>{0x04, 0x81}));
    ASSERT_TRUE(HxVciSim::LinSlavePeer::parseResponseSpec("0:1:06=", spec));
    EXPECT_TRUE(spec.data.empty());
    for (const char* bad : {"0:0:40=00", "0:0:06=123", "0:0:06=zz", "0:0=00", "0:0:06=001122334455667788", "x"})
        EXPECT_FALSE(HxVciSim::LinSlavePeer::parseResponseSpec(bad, spec)) << bad;
}

} // namespace
