// The DBC and LDF views opened through the main window's actions, fed by a
// simulated device on loopback: frames a bus peer puts on the bus come back
// as tree rows whose signal rows show the values an independent decoder
// computed for the same bytes.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTreeView>
#include <atomic>

#include "BusPeer.h"
#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "dbc/DbcManager.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/HxDbcViewWindow.h"
#include "monitor/HxLdfViewWindow.h"
#include "resource/HxResources.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

using LiveTest::waitUntil;

namespace {

// A node on the simulated bus that sends what the test gives it.
class ScriptedPeer : public HxVciSim::BusPeer {
public:
    // Keeps only the address of the port. port() returns null before this call and again after
    // detached(), so a test may send only between the two.
    void attached(HxVciSim::BusPeerPort& port) override { m_port = &port; }
    void detached() override { m_port = nullptr; }
    HxVciSim::BusPeerPort* port() const { return m_port.load(); }

private:
    // Atomic so that one thread can read the pointer while another attaches or detaches. This
    // covers the pointer itself, not the lifetime of the port behind it.
    std::atomic<HxVciSim::BusPeerPort*> m_port{nullptr};
};

// Turns hex text into raw bytes, for example "0aff" into {10, 255}. The conversion to uint8_t maps
// a negative char back to the range 128 to 255.
std::vector<uint8_t> bytesOfHex(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Builds the text that the view is expected to show for a payload: two upper-case digits per byte,
// padded with zero and separated by single spaces. {0x0A, 0xFF} becomes "0A FF".
QString hexPairs(const std::vector<uint8_t>& bytes) {
    QStringList pairs;
    for (uint8_t byte : bytes)
        pairs << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(' '));
}

// Gives each test a running simulator, one stored device and a shown main window. The
// configuration store and the DBC, LDF and device managers are process-wide singletons, so both
// SetUp and TearDown clear state that would otherwise leak between tests.
class DecodedViewsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        HxResources::initialize();
        net.apply();
        store().clear();
        DbcManager::getInstance().clearDbcFiles();
        LdfManager::getInstance().clearLdfFiles();
        HxVciSim::Options options;
        // The simulator listens on the addresses and ports held in net, the same object that was
        // applied above, so both sides agree on where the device is.
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 2;
        options.linChannels = 2;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
        HxVciDeviceConfig device;
        // Two CAN and two LIN channels, matching the channel counts given to the simulator.
        device.canChannels.resize(2);
        device.linChannels.resize(2);
        ASSERT_EQ(store().addDevice(0, device), 0);
        window = new HXMasterWindow;
        window->show();
    }
    void TearDown() override {
        // The window goes first, while the devices and the simulator still exist. If SetUp stopped
        // at a failed assertion, window is still null and the delete does nothing.
        delete window;
        // Objects released with deleteLater() wait for an event loop, and none runs here, so their
        // deletion is forced before the devices close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HxVciDeviceManager::getInstance().closeAllDevices();
        sim->clearPeers(0);
        sim->stop();
        // The binding is a custom value separate from the file list, and SetUp clears only the
        // files. Without this reset the next test's view could find a path left by this one.
        DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), QString());
        LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), QString());
        DbcManager::getInstance().clearDbcFiles();
        LdfManager::getInstance().clearLdfFiles();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Triggers the named action and returns the first view whose windowType() equals type. The
    // static_cast has no run-time check, so the caller must pass the type value that belongs to
    // View. A missing action is reported with EXPECT because ASSERT cannot be used in a function
    // that returns a value; the explicit null return then lets the caller stop.
    template <typename View>
    View* openView(const char* action, uint8_t type) {
        QAction* trigger = window->findChild<QAction*>(QLatin1String(action));
        EXPECT_NE(trigger, nullptr) << action;
        if (!trigger)
            return nullptr;
        trigger->trigger();
        for (HxVciBaseViewWindow* view : window->helper()->viewWindows())
            if (view->windowType() == type)
                return static_cast<View*>(view);
        return nullptr;
    }
    std::shared_ptr<ScriptedPeer> attachPeer(int protocol, int channel) {
        auto peer = std::make_shared<ScriptedPeer>();
        sim->addPeer(0, protocol, channel, peer);
        return peer;
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
    HXMasterWindow* window = nullptr;
};

TEST_F(DecodedViewsE2e, DbcViewShowsGoldenRawAndPhysicalValuesOfStreamedFrames) {
    const QString dbcFile = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbcFile, QStringLiteral("UTF-8")));
    // Set before the view is opened, so that the new view starts with this file; the tooltip check
    // below confirms it.
    DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), dbcFile);
    QFile goldenFile(HxTest::testDataPath(QStringLiteral("dbc-golden/motohawk.dbc.json")));
    ASSERT_TRUE(goldenFile.open(QIODevice::ReadOnly));
    const QJsonObject golden = QJsonDocument::fromJson(goldenFile.readAll()).object();
    const QJsonObject choices =
        golden["messages"].toArray()[0].toObject()["signals"].toArray()[2].toObject()["choices"].toObject();
    const QJsonArray cases = golden["vectors"].toArray()[0].toObject()["cases"].toArray();
    // Keeps the loop below from passing without checking anything if the golden file yields no
    // cases.
    ASSERT_GE(cases.size(), 3);

    auto* view = openView<HxDbcViewWindow>("actionNew_DBC_View", HxVciWindowDbc);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fileLabel()->toolTip(), dbcFile);
    auto peer = attachPeer(1, 0);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return window->helper()->isCanDriverRunning(); }, 5000));

    // A frame the file does not know is neither counted nor shown.
    peer->port()->sendCan(HxVciSim::SimCanFrame{0x123, 0, {1, 2, 3}});
    HxVciTraceTreeModel* model = view->treeModel();
    // One expansion is enough, because the later frames update the same top-level row instead of
    // adding new ones.
    bool expanded = false;
    for (const QJsonValue& value : cases) {
        const QJsonObject vector = value.toObject();
        const std::vector<uint8_t> data = bytesOfHex(vector["data"].toString());
        peer->port()->sendCan(HxVciSim::SimCanFrame{496, 0, data});
        // All cases use identifier 496, so one row is expected throughout; a row for 0x123 would
        // make it two. Waiting for the payload text in column 11 ensures that the row holds this
        // case's frame before its signals are read.
        ASSERT_TRUE(waitUntil(
            [&] { return model->rowCount() == 1 && model->index(0, 11).data().toString() == hexPairs(data); }, 5000))
            << vector["data"].toString().toStdString();
        if (!expanded) {
            view->treeView()->expand(model->index(0, 0));
            expanded = true;
        }
        const QModelIndex row = model->index(0, 0);
        const QJsonObject raw = vector["raw"].toObject();
        const QJsonObject phys = vector["phys"].toObject();
        // The visible-row refresh follows the row's latest frame.
        const auto childText = [&](const QString& signal, int column) {
            // Starts at 1 because child 0 is not a signal row. An unknown signal name gives an
            // empty string.
            for (int child = 1; child < model->rowCount(row); ++child)
                if (model->index(child, 1, row).data().toString() == signal)
                    return model->index(child, column, row).data().toString();
            return QString();
        };
        ASSERT_TRUE(waitUntil(
            [&] {
                view->onUpdateUi(); // the refresh the 500 ms tick would bring
                return childText("Temperature", 2) == QString::number(raw["Temperature"].toInt());
            },
            5000))
            << "raw " << childText("Temperature", 2).toStdString();
        for (const QString& signal : {QStringLiteral("Temperature"), QStringLiteral("AverageRadius")}) {
            EXPECT_EQ(childText(signal, 2), QString::number(raw[signal].toInt())) << signal.toStdString();
            // Raw values are compared exactly as text, while physical values are parsed back to
            // double and allowed a tiny rounding difference.
            EXPECT_NEAR(childText(signal, 3).toDouble(), phys[signal].toDouble(), 1e-9) << signal.toStdString();
        }
        const int enable = raw["Enable"].toInt();
        // A signal with named values shows the number, " - " and the name. The JSON keys are
        // strings, so the number is converted before the lookup.
        EXPECT_EQ(childText("Enable", 3),
                  QStringLiteral("%1 - %2").arg(enable).arg(choices[QString::number(enable)].toString()));
        EXPECT_EQ(childText("Temperature", 4), "degK");
    }
    // One frame was sent per case. The unknown frame went out before them, so counting it would
    // make this total one too high.
    EXPECT_EQ(view->totalCount(), uint64_t(cases.size())) << "the unknown identifier was not counted";
    EXPECT_EQ(view->receivedCount(), uint64_t(cases.size()));
}

TEST_F(DecodedViewsE2e, LdfViewDecodesLinFrames) {
    const QString ldfFile = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    ASSERT_TRUE(LdfManager::getInstance().addLdfFile(ldfFile, QString()));
    LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), ldfFile);

    auto* view = openView<HxLdfViewWindow>("actionNew_LDF_View", HxVciWindowLdf);
    ASSERT_NE(view, nullptr);
    auto peer = attachPeer(5, 0);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolLin, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return window->helper()->isLinDriverRunning(); }, 5000));

    // LSM_Frm2 (0x03) read from the slave: LSMerror bit 0, IntTest bit 1.
    HxVciSim::SimLinRecord record{};
    record[0] = 0x03; // id
    record[1] = 1;    // length
    record[2] = 1;    // enhanced checksum
    record[3] = 1;    // header and response
    record[6] = 0x01; // slave read
    // The single data byte is binary 10: bit 0 gives LSMerror = 0 and bit 1 gives IntTest = 1, the
    // values expected in the tree below.
    record[16] = 0x02;
    peer->port()->sendLin(record);
    // Differs from the first record only in its id, so the identifier alone sets the two frames
    // apart.
    HxVciSim::SimLinRecord unknown = record;
    unknown[0] = 0x12;
    peer->port()->sendLin(unknown);

    HxVciTraceTreeModel* model = view->treeModel();
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() == 1; }, 5000));
    EXPECT_EQ(model->index(0, 4).data().toString(), "0x03");
    EXPECT_EQ(model->index(0, 5).data().toString(), "LSM_Frm2");
    EXPECT_EQ(model->index(0, 9).data().toString(), "02");
    view->treeView()->expand(model->index(0, 0));
    const QModelIndex row = model->index(0, 0);
    // One leading child plus the two signals. IntTest is expected before LSMerror, although
    // LSMerror has the lower bit.
    ASSERT_EQ(model->rowCount(row), 3);
    EXPECT_EQ(model->index(1, 1, row).data().toString(), "IntTest");
    EXPECT_EQ(model->index(1, 2, row).data().toString(), "1");
    EXPECT_EQ(model->index(2, 1, row).data().toString(), "LSMerror");
    EXPECT_EQ(model->index(2, 2, row).data().toString(), "0");
    // Waits because the counter may be updated later than the tree row.
    EXPECT_TRUE(waitUntil([&] { return view->totalCount() == 1; }, 2000));
    EXPECT_EQ(view->receivedCount(), 1u);
}

} // namespace
