// Pictures of the four send windows with rows, as a user first sees them
// (scripts/screenshots.sh draws them under Xvfb; the suite offscreen).

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTableWidget>

#include "FakeSendPort.h"
#include "HxTestSupport.h"
#include "dbc/DbcManager.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "resource/HxResources.h"
#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciLdfBinding.h"

namespace {

TEST(Screenshots, FourSendWindows) {
    HxResources::initialize();
    // Stands in for the real message boxes, so no picture waits for a user.
    Common::ScriptedUiPrompt prompt;
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    // The configuration is a singleton that outlives the test, so it is emptied here and again at
    // the end.
    store.clear();
    HxVciDeviceConfig device;
    device.canChannels.resize(2);
    device.linChannels.resize(2);
    ASSERT_EQ(store.addDevice(0, device), 0);
    // Channel 0 of each protocol is open and channel 1 stays closed.
    store.setChannelStatus(0, HxVciProtocolCan, 0, 1);
    store.setChannelStatus(0, HxVciProtocolLin, 0, 1);
    const QString ldfPath = HxTest::testDataPath(QStringLiteral("ldf/lin21.ldf"));
    ASSERT_TRUE(LdfManager::getInstance().addLdfFile(ldfPath, QString()));
    ASSERT_TRUE(LdfManager::getInstance().bindKey(makeLdfBindingKey(0, 0), ldfPath));
    const QString dbcPath = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbcPath, QStringLiteral("UTF-8")));
    // A window loads its send file when it opens, so a file left by another test would put extra
    // rows in the picture.
    for (const char* kind : {"can", "lin", "dbc", "ldf"})
        QFile::remove(QStringLiteral("config/vci/%1_send.json").arg(QLatin1String(kind)));

    struct Shot {
        uint8_t type;
        const char* name;
    };
    for (const Shot& shot : {Shot{1, "send_can.png"}, Shot{5, "send_lin.png"}, Shot{16, "send_dbc.png"},
                             Shot{17, "send_ldf.png"}}) {
        auto* window = new HxVciSendWindow(shot.type, new FakeSendPort);
        HxVciSendWindowHelper* helper = window->helper();
        // DBC rows are made from the messages of a file, so the file is loaded before a row is
        // added. The bar starts disabled in this kind and is enabled by hand for the picture. The
        // LDF window gets no added rows, as its rows come from the file bound above.
        if (shot.type == 16) {
            ASSERT_TRUE(helper->loadDbcMessages(dbcPath));
            window->buttonBar()->setEnabled(true);
            helper->addRow();
        } else if (shot.type != 17) {
            for (int i = 0; i < 4; ++i)
                helper->addRow();
            // One checked row among unchecked ones shows both states in the picture.
            helper->table()->item(1, HxVciSendWindowHelper::ColCheck)->setCheckState(Qt::Checked);
        }
        EXPECT_TRUE(HxTest::saveScreenshot(*window, QString::fromLatin1(shot.name))) << shot.name;
        delete window;
    }
    // The files and bindings are held by singletons too and would otherwise reach the tests that
    // run later.
    DbcManager::getInstance().removeDbcFile(dbcPath);
    for (const auto& [key, path] : LdfManager::getInstance().getBindings())
        LdfManager::getInstance().unbindKey(key);
    LdfManager::getInstance().clearLdfFiles();
    store.clear();
}

} // namespace
