/*
 * Drives the send windows as a user does, through cells, buttons and closing, and checks what
 * reaches the fake port, the prompts and the saved files. The fixture sets up a device and removes
 * old send files, since a window reads its file on opening and writes it on closing. Tests then
 * open a window, change its table and look at the port, or close it and read the JSON back.
 * Prompts are answered by a script, so an answer has to be set before the action that asks. The
 * LDF tests bind a file to a channel before they open the window.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "FakeSendPort.h"
#include "HxTestSupport.h"
#include "dbc/DbcManager.h"
#include "dbc/ui/DbcSignalEditWidget.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciWireFrame.h"
#include "vci/ui/HxVciLdfBinding.h"
#include "vci/ui/HxVciUiHelpers.h"

using Kind = Common::UiPrompt::Kind;
using Helper = HxVciSendWindowHelper;

namespace {

// A file that cannot be opened reads as empty, so a missing file fails the comparisons with
// expected text below.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder first, because opening a file for writing does not create it. An assertion that
// fails here ends only this function and marks the test failed; the calling test goes on.
void writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives null when the cell holds no combo box. Callers use the result directly, so the row must
// have been made by the window and not by a bare row count.
QComboBox* combo(HxVciSendWindow& window, int row, int column) {
    return qobject_cast<QComboBox*>(window.helper()->table()->cellWidget(row, column));
}

// Device 0 with two CAN and two LIN channels; CAN1 and LIN1 open.
class SendWindow : public ::testing::Test {
protected:
    // Puts files and singletons in a known state, since both outlive a test. Without this, rows
    // saved by one test would show up in the next window of that kind.
    void SetUp() override {
        for (const char* kind : {"can", "lin", "dbc", "ldf"}) {
            QFile::remove(QStringLiteral("config/vci/%1_send.json").arg(QLatin1String(kind)));
            // A copy left here would push the next damaged file to another name, such as one
            // ending in .damaged.1.
            QFile::remove(QStringLiteral("config/vci/%1_send.json.damaged").arg(QLatin1String(kind)));
            QFile::remove(QStringLiteral("config/vci/%1_send_2.json").arg(QLatin1String(kind)));
        }
        store().clear();
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        device.linChannels.resize(2);
        ASSERT_EQ(store().addDevice(0, device), 0);
        // Status 1 opens the first channel of each protocol. The second stays closed, which the
        // tests of refused rows rely on.
        store().setChannelStatus(0, HxVciProtocolCan, 0, 1);
        store().setChannelStatus(0, HxVciProtocolLin, 0, 1);
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
    }
    // Windows held by a test's own pointers are already destroyed here, because locals of the test
    // body end before this runs. The store and bindings are thus cleared after those windows have
    // saved.
    void TearDown() override {
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
        store().clear();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static LdfManager& ldf() { return LdfManager::getInstance(); }

    // Windows are made on the heap: closing one deletes it.
    HxVciSendWindow* open(uint8_t windowType) {
        // The member follows the newest window only. A test that opens several windows and needs
        // an earlier port has to keep that pointer itself.
        port = new FakeSendPort;
        return new HxVciSendWindow(windowType, port);
    }

    // A new prompt is made for each test, so counts start at zero. As a fixture member it also
    // outlives the windows destroyed in the test body.
    Common::ScriptedUiPrompt prompt;
    FakeSendPort* port = nullptr;
};

TEST_F(SendWindow, FormByKind) {
    struct Case {
        uint8_t type;
        const char* title;
        const char* header6;
        const char* header10;
        bool barEnabled;
        bool importVisible;
    };
    // The bar starts enabled for plain CAN and LIN, whose rows can be added at once. DBC and LDF
    // rows depend on a file that is not there yet.
    for (const Case& c : {Case{1, "CAN Sending", "C-Type", "Data", true, false},
                          Case{5, "LIN Sending", "Check Type", "Data", true, false},
                          Case{16, "DBC Sending", "C-Type", "Name", false, true},
                          Case{17, "LDF Sending", "Check Type", "Name", false, false}}) {
        std::unique_ptr<HxVciSendWindow> window(open(c.type));
        // The window must be shown, because a child of a hidden window reports itself as not
        // visible and the schedule list check below would fail for LDF.
        window->show();
        QTableWidget* table = window->helper()->table();
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(table->horizontalHeaderItem(6)->text(), QString::fromLatin1(c.header6));
        EXPECT_EQ(table->horizontalHeaderItem(10)->text(), QString::fromLatin1(c.header10));
        EXPECT_EQ(table->isColumnHidden(Helper::ColIdFormat), isLinWindowType(c.type));
        EXPECT_EQ(window->buttonBar()->isEnabled(), c.barEnabled) << c.title;
        EXPECT_EQ(window->sequenceButton()->text(), QStringLiteral("Sequence Send"));
        EXPECT_EQ(window->periodButton()->text(), QStringLiteral("Period Send"));
        EXPECT_EQ(window->scheduleTableList()->isVisible(), c.type == 17);
        // The file name comes from the first three letters of the title: "CAN Sending" gives "can"
        // and so can_send.json.
        EXPECT_EQ(window->sendFilePath(),
                  QStringLiteral("config/vci/%1_send.json").arg(QString::fromLatin1(c.title).left(3).toLower()));
        EXPECT_EQ(window->helper()->deviceComboBox()->currentText(), QStringLiteral("Device 0"));
    }
}

TEST_F(SendWindow, NewRowsCarryTheirDefaultsAndTheLimitHolds) {
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowCan));
    Helper* helper = window->helper();
    ASSERT_EQ(helper->addRow(), 0);
    ASSERT_EQ(helper->addRow(), 1);
    const HxVciSendRowCells cells = helper->rowCells(1);
    EXPECT_FALSE(cells.checked);
    // Row index 1 gets the identifier 2, as the defaults count from one.
    EXPECT_EQ(cells.idText, QStringLiteral("2"));
    EXPECT_EQ(cells.periodText, QStringLiteral("1000"));
    EXPECT_EQ(cells.delayText, QStringLiteral("50"));
    EXPECT_EQ(cells.lengthText, QStringLiteral("8"));
    EXPECT_EQ(cells.dataText, QStringLiteral("01 02 03 04 05 06 07 08"));
    // Closed channels are offered too: the device has two CAN channels and only the first is open.
    EXPECT_EQ(combo(*window, 1, Helper::ColChannel)->count(), 2);
    // Sixteen is also the number of lengths CAN FD accepts: nine from 0 to 8, then 12, 16, 20, 24,
    // 32, 48 and 64.
    EXPECT_EQ(combo(*window, 1, Helper::ColLength)->count(), 16);

    // Bare rows fill the table up to the last free place quickly.
    helper->table()->setRowCount(Helper::MaxRows - 1);
    // The table holds 999 rows at this point, so the new one takes index 999. Its default
    // identifier is 1000, which is 3e8 in hexadecimal.
    EXPECT_EQ(helper->addRow(), Helper::MaxRows - 1);
    EXPECT_EQ(helper->rowCells(Helper::MaxRows - 1).idText, QStringLiteral("3e8"));
    // A full table answers -1 and gains no row, so callers must check the index before they use
    // it.
    EXPECT_EQ(helper->addRow(), -1);
    EXPECT_EQ(helper->table()->rowCount(), Helper::MaxRows);
    EXPECT_EQ(prompt.count(Kind::Warning), 0); // one second later
    // The warning is delayed, so the test has to let events run until it arrives. The five seconds
    // are an upper limit, not a fixed wait.
    ASSERT_TRUE(HxTest::waitUntil([&] { return prompt.count(Kind::Warning) == 1; }, 5000));
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("Maximum row limit (1000) reached."));
}

TEST_F(SendWindow, RowChecksSpeakWithTheRowNumber) {
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowCan));
    Helper* helper = window->helper();
    helper->addRow();
    helper->addRow();
    combo(*window, 1, Helper::ColChannel)->setCurrentIndex(1); // CAN2: closed
    Common::SendFrame frame;
    // Index 1 is reported as row 2, and the channel index 1 as channel 2, since messages count
    // from one.
    EXPECT_FALSE(helper->buildSendFrame(1, frame));
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error Row 2"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("The device 0 channel 2 is closed"));

    // Row 0 is on the open channel, so the refusal comes from its identifier and not from the
    // channel.
    helper->table()->item(0, Helper::ColId)->setText(QStringLiteral("not hex"));
    EXPECT_FALSE(helper->buildSendFrame(0, frame));
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error Row 1"));

    std::vector<Common::SendFrame> frames;
    // With no row checked the collection fails as well, but with a warning in place of an error
    // that names a row.
    EXPECT_FALSE(helper->collectCheckedFrames(frames));
    EXPECT_EQ(prompt.last(Kind::Warning)->text,
              QStringLiteral("No messages selected for sending.\nPlease check the checkbox in the first column of "
                             "the messages you want to send."));
}

TEST_F(SendWindow, SendFileRoundTripAppendAndImportFailure) {
    {
        // A plain pointer is used because closing deletes the window, and a smart pointer would
        // delete it a second time.
        HxVciSendWindow* window = open(HxVciWindowLin);
        Helper* helper = window->helper();
        helper->addRow();
        helper->addRow();
        helper->table()->item(1, Helper::ColCheck)->setCheckState(Qt::Checked);
        helper->table()->item(1, Helper::ColData)->setText(QStringLiteral("AA BB"));
        combo(*window, 1, Helper::ColFrameType)->setCurrentIndex(4); // "Clear"
        // The device has only two LIN channels, so index 5 is not in the list and an item is added
        // for it. This stands for a row saved while a larger device was in use.
        selectChannelComboItem(combo(*window, 0, Helper::ColChannel), HxVciWindowLin, 5);
        helper->sendTimes()->setValue(7);
        window->close(); // saves and deletes
    }
    // The file can be read at once, because saving happens inside the close and not in the later
    // delete.
    const QJsonObject saved = QJsonDocument::fromJson(readAll(QStringLiteral("config/vci/lin_send.json"))).object();
    EXPECT_EQ(saved.value("sendTimes").toInt(), 7);
    const QJsonArray rows = saved.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value("channel").toInt(), 5); // an extra LIN6 item, kept
    EXPECT_EQ(rows[0].toObject().value("frameFormat").toInt(), -1);
    // The file keeps the position in the list, 4, and not the value that is sent. After loading,
    // the same choice gives 12 below.
    EXPECT_EQ(rows[1].toObject().value("frameType").toInt(), 4);
    EXPECT_EQ(rows[1].toObject().value("data").toString(), QStringLiteral("AA BB"));
    EXPECT_TRUE(rows[1].toObject().value("checked").toBool());

    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowLin));
    Helper* helper = window->helper();
    ASSERT_EQ(helper->table()->rowCount(), 2);
    EXPECT_EQ(combo(*window, 0, Helper::ColChannel)->currentText(), QStringLiteral("LIN6"));
    EXPECT_EQ(helper->rowFrameTypeValue(1), 12);
    EXPECT_EQ(helper->sendTimes()->value(), 7);

    // Import appends the file's rows after the rows there are.
    prompt.answer(QStringLiteral("config/vci/lin_send.json"));
    // The imported file is the window's own. It still holds the two saved rows, because this
    // window has not been closed, so the table grows from two to four.
    window->on_buttonImport_clicked();
    EXPECT_EQ(prompt.last(Kind::Information)->title, QStringLiteral("Import Successful"));
    ASSERT_EQ(helper->table()->rowCount(), 4);
    // The second row of the file lands at index 3, after the two rows that were there and the
    // file's first.
    EXPECT_EQ(helper->rowCells(3).dataText, QStringLiteral("AA BB"));

    // This is valid JSON but an array at the top, so the import must check for an object and not
    // just for text that parses.
    writeText(QStringLiteral("broken.json"), "[\"not an object\"]");
    prompt.answer(QStringLiteral("broken.json"));
    window->on_buttonImport_clicked();
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Import Failed"));
    EXPECT_EQ(helper->table()->rowCount(), 4); // nothing read
}

TEST_F(SendWindow, ADamagedSendFileIsKeptAndNotOverwritten) {
    writeText(QStringLiteral("config/vci/can_send.json"), "{\"rows\": [ broken");
    HxVciSendWindow* window = open(HxVciWindowCan);
    // The file is read while the window is being opened, so the warning is there before the test
    // does anything else.
    ASSERT_NE(prompt.last(Kind::Warning), nullptr);
    EXPECT_TRUE(prompt.last(Kind::Warning)->text.contains(QStringLiteral("config/vci/can_send.json.damaged")));
    // The copy is checked before the window closes, since closing writes the original path again.
    EXPECT_EQ(readAll(QStringLiteral("config/vci/can_send.json.damaged")), QByteArray("{\"rows\": [ broken"));
    window->helper()->addRow();
    window->close();
    // The user's bytes are safe aside; the file now holds the table.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(QStringLiteral("config/vci/can_send.json")))
                  .object().value("rows").toArray().size(),
              1);
}

// A second damaged version goes beside the first kept copy, not over it.
TEST_F(SendWindow, ASecondDamagedSendFileKeepsTheFirstCopy) {
    const QString path = QStringLiteral("config/vci/can_send.json");
    // The first name is taken beforehand, so the copy has to move on to the next one, ending in
    // .1.
    writeText(path + QStringLiteral(".damaged"), "{ first");
    writeText(path, "{ second");
    HxVciSendWindow* window = open(HxVciWindowCan);
    ASSERT_NE(prompt.last(Kind::Warning), nullptr);
    EXPECT_TRUE(prompt.last(Kind::Warning)->text.endsWith(QStringLiteral("kept as config/vci/can_send.json.damaged.1.")))
        << prompt.last(Kind::Warning)->text.toStdString();
    window->close();
    EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), QByteArray("{ first"));
    EXPECT_EQ(readAll(path + QStringLiteral(".damaged.1")), QByteArray("{ second"));
    // The fixture does not remove numbered copies, so the test takes its own away.
    QFile::remove(path + QStringLiteral(".damaged.1"));
}

// The copy aside fails (folders take every place): whether the bytes were
// kept is the reader's answer, not whether something of that name exists.
// The user is told, and the file is never saved over.
TEST_F(SendWindow, ADamagedSendFileThatCouldNotBeKeptIsNeverOverwritten) {
    const QString path = QStringLiteral("config/vci/can_send.json");
    writeText(path, "{\"rows\": [ broken");
    // With every place blocked, the last name tried ends in .damaged.9, and that is the one the
    // message gives.
    HxTest::blockDamagedCopies(path);
    HxVciSendWindow* window = open(HxVciWindowCan);
    const auto* warning = prompt.last(Kind::Warning);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->text.startsWith(QStringLiteral("The send file config/vci/can_send.json is damaged and was "
                                                        "not read. It could not be kept aside as "
                                                        "config/vci/can_send.json.damaged.9 (")))
        << warning->text.toStdString();
    EXPECT_TRUE(warning->text.endsWith(QStringLiteral("), so it is not overwritten when this window closes.")))
        << warning->text.toStdString();
    EXPECT_FALSE(warning->text.contains(QStringLiteral("()"))); // the system's reason is given
    // A row is added so that a save would change the file. Only then does the unchanged text below
    // show that no save took place.
    window->helper()->addRow();
    window->close();
    EXPECT_EQ(readAll(path), QByteArray("{\"rows\": [ broken"));
    // The blocking folders must go, because the fixture's file removal does not delete folders and
    // later tests would find the names taken.
    HxTest::removeDamagedCopies(path);
}

// Closing saves the table; a save that fails is shown with the file and the
// system's reason (here a folder stands where the file goes).
TEST_F(SendWindow, AFailedSaveOnCloseIsShown) {
    const QString path = QStringLiteral("config/vci/lin_send.json");
    // Making a folder at the file's path forces the write to fail on opening, without depending on
    // access rights.
    ASSERT_TRUE(QDir().mkpath(path));
    HxVciSendWindow* window = open(HxVciWindowLin);
    window->helper()->addRow();
    window->close();
    const auto* box = prompt.last(Kind::Critical);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text.startsWith(QStringLiteral("Unable to save the send file config/vci/lin_send.json: ")))
        << box->text.toStdString();
    // The message must be longer than its fixed beginning, which shows that a reason follows
    // without tying the test to the system's wording.
    EXPECT_GT(box->text.size(), QStringLiteral("Unable to save the send file config/vci/lin_send.json: ").size());
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The fixture removes files and not folders, so this one would block the LIN send file in
    // every later test.
    QDir(path).removeRecursively();
}

// The identifiers of a window's rows in table order, blank-separated.
std::string rowIds(HxVciSendWindow& window) {
    QStringList ids;
    for (int row = 0; row < window.helper()->table()->rowCount(); ++row)
        ids << window.helper()->rowCells(row).idText;
    return ids.join(QLatin1Char(' ')).toStdString();
}

void addRowWithId(HxVciSendWindow& window, const char* id) {
    const int row = window.helper()->addRow();
    // Stops before the item is used when the table is full and the index is -1.
    ASSERT_GE(row, 0);
    window.helper()->table()->item(row, Helper::ColId)->setText(QString::fromLatin1(id));
}

// Windows of one kind open at once keep a file each. A closed window gives
// its file back at once (before its deferred delete) and never saves over it
// again; the windows opened later take the files in the same order.
TEST_F(SendWindow, EachWindowOfAKindOpenAtOnceKeepsItsOwnFile) {
    HxVciSendWindow* first = open(HxVciWindowCan);
    HxVciSendWindow* second = open(HxVciWindowCan);
    {
        // Two CAN windows are open here, yet the LIN window still gets the first name of its own
        // kind.
        std::unique_ptr<HxVciSendWindow> lin(open(HxVciWindowLin));
        EXPECT_EQ(lin->sendFilePath().toStdString(), "config/vci/lin_send.json"); // kinds count apart
    }
    EXPECT_EQ(first->sendFilePath().toStdString(), "config/vci/can_send.json");
    EXPECT_EQ(second->sendFilePath().toStdString(), "config/vci/can_send_2.json");
    addRowWithId(*first, "111");
    addRowWithId(*second, "222");
    addRowWithId(*second, "223");

    // The first window saves "111" and gives up its file. The object itself still exists, as its
    // deletion waits for the event loop.
    first->close();
    HxVciSendWindow* third = open(HxVciWindowCan);
    EXPECT_EQ(third->sendFilePath().toStdString(), "config/vci/can_send.json");
    // The new window reads what the first one has just saved, so the save must be finished before
    // the name is free.
    EXPECT_EQ(rowIds(*third), "111");
    addRowWithId(*third, "333");
    third->close();
    // The pointer is still valid because deferred deletes have not run yet. A second save here
    // would put "111" over the "111 333" of the third window.
    first->close(); // closed again: third's file is not saved over
    second->close();
    // No event loop runs in the test, so the deferred deletes are carried out by hand before new
    // windows are opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::unique_ptr<HxVciSendWindow> again(open(HxVciWindowCan));
    std::unique_ptr<HxVciSendWindow> secondAgain(open(HxVciWindowCan));
    EXPECT_EQ(rowIds(*again), "111 333");
    EXPECT_EQ(rowIds(*secondAgain), "222 223");
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

// Reads the first row from the file of the first window of a kind. A missing file or an empty list
// gives an empty object, so the comparison fails instead of crashing.
QJsonObject savedRow(const char* kind) {
    const QJsonObject saved =
        QJsonDocument::fromJson(readAll(QStringLiteral("config/vci/%1_send.json").arg(QLatin1String(kind)))).object();
    return saved.value("rows").toArray().first().toObject();
}

// The "+" button; a DBC window's message dialog picks the file's first message.
void addRowByButton(HxVciSendWindow& window, Common::ScriptedUiPrompt& prompt) {
    // The handler is set before the click, because the message dialog opens and ends inside the
    // button's own call. Its return value is taken as the dialog's result, so Accepted acts like
    // pressing OK.
    if (window.windowType() == HxVciWindowDbc)
        prompt.onDialog([](QDialog& dialog) {
            dialog.findChild<QTreeWidget*>()->topLevelItem(0)->setCheckState(0, Qt::Checked);
            return int(QDialog::Accepted);
        });
    window.on_buttonAdd_clicked();
}

// A cell editor needs the keyboard focus, and a window gets that only when it is active. The wait
// is needed because activation is reported later by the window system.
void showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// A cell the user is still typing in (its editor open, no Enter) when the
// window closes by its own close button, or goes without a close: the
// typed value is saved and shown when the window opens again.
TEST_F(SendWindow, AValueStillBeingTypedInACellIsKeptWhenTheWindowGoes) {
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8")));
    // The key is the name of the value in the saved row, and the column is where the same value
    // stands in the table. The last field picks destruction without a close, which must save
    // through a separate path.
    struct Case {
        uint8_t type;
        const char* kind;
        int column;
        const char* typed;
        const char* key;
        bool destroyedWithoutClose;
    };
    for (const Case& c : {Case{HxVciWindowCan, "can", Helper::ColId, "3C1", "id", false},
                          Case{HxVciWindowLin, "lin", Helper::ColId, "3C", "id", false},
                          Case{HxVciWindowLin, "lin", Helper::ColData, "AA BB", "data", false},
                          Case{HxVciWindowDbc, "dbc", Helper::ColPeriod, "250", "period", false},
                          Case{HxVciWindowCan, "can", Helper::ColDelay, "75", "delay", true}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.typed);
        // Kinds repeat in the list, so the row saved by an earlier case would be loaded and the
        // table would hold two rows.
        QFile::remove(QStringLiteral("config/vci/%1_send.json").arg(QLatin1String(c.kind)));
        HxVciSendWindow* window = open(c.type);
        // The messages must be loaded first, because the add button of a DBC window offers the
        // messages of the loaded file.
        if (c.type == HxVciWindowDbc)
            ASSERT_TRUE(window->helper()->loadDbcMessages(dbc));
        showActive(*window);
        QTableWidget* table = window->helper()->table();
        addRowByButton(*window, prompt);
        ASSERT_EQ(table->rowCount(), 1);
        table->setCurrentCell(0, c.column);
        table->editItem(table->item(0, c.column)); // as a double click does
        // While a cell is being edited, its index has the editor as its widget, so null here means
        // that no editing started.
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, c.column)));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        // Confirms that the text is still only in the editor. If it were already in the cell, the
        // rest would pass without testing anything.
        ASSERT_NE(table->item(0, c.column)->text(), QString::fromLatin1(c.typed)); // not committed yet

        if (c.destroyedWithoutClose)
            delete window;
        else
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QJsonValue saved = savedRow(c.kind).value(QLatin1String(c.key));
        // Some values are saved as text and others as numbers, so both are compared as text: a
        // saved 250 becomes "250".
        EXPECT_EQ((saved.isString() ? saved.toString() : QString::number(saved.toInt())).toStdString(), c.typed);

        // A new window reads the file again, which also checks that the value comes back to the
        // same column.
        std::unique_ptr<HxVciSendWindow> again(open(c.type));
        ASSERT_EQ(again->helper()->table()->rowCount(), 1);
        EXPECT_EQ(again->helper()->table()->item(0, c.column)->text().toStdString(), c.typed);
    }
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
    DbcManager::getInstance().removeDbcFile(dbc);
}

// The DBC signal editor hands its data to the row when an entry ends: data
// still being typed there when the window closes is the row's saved data.
TEST_F(SendWindow, DbcDataStillBeingTypedInTheSignalEditorIsKeptOnClose) {
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8")));
    HxVciSendWindow* window = open(HxVciWindowDbc);
    ASSERT_TRUE(window->helper()->loadDbcMessages(dbc));
    showActive(*window);
    addRowByButton(*window, prompt);
    ASSERT_EQ(window->helper()->table()->rowCount(), 1);
    // The double click loads the row into the signal editor, which the typed bytes then belong to.
    window->onTableMessageCellDoubleClicked(0, Helper::ColData);
    auto* dataLine = window->dbcEditor()->findChild<QLineEdit*>(QStringLiteral("dataLine"));
    ASSERT_NE(dataLine, nullptr);
    dataLine->setFocus();
    dataLine->selectAll();
    QTest::keyClicks(dataLine, QStringLiteral("01 02 03 04 05 06 07 08"));
    // The row does not have the new bytes yet, so it can only get them from the close. The open
    // entry therefore has to end before the table is saved.
    ASSERT_NE(window->helper()->rowCells(0).dataText, QStringLiteral("01 02 03 04 05 06 07 08"));

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(savedRow("dbc").value("data").toString().toStdString(), "01 02 03 04 05 06 07 08");
    EXPECT_EQ(prompt.count(Kind::Warning), 0);
    DbcManager::getInstance().removeDbcFile(dbc);
}

TEST_F(SendWindow, PeriodicSendingThroughTheButtons) {
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowCan));
    Helper* helper = window->helper();
    for (int i = 0; i < 3; ++i)
        helper->addRow();
    // This checks the whole first column, not one row, as the count of three frames below shows.
    Common::UiUtils::setTableItemCheckState(helper->table(), 0, true);
    window->periodButton()->click();
    EXPECT_EQ(window->periodButton()->text(), QStringLiteral("Stop Period"));
    // The other way of sending and the device choice are locked while frames run, and stopping
    // frees them again.
    EXPECT_FALSE(window->sequenceButton()->isEnabled());
    EXPECT_FALSE(helper->deviceComboBox()->isEnabled());
    EXPECT_EQ(port->periodicFrameCount(0), 3u);

    // Keys follow row positions: the first row moved to the bottom is
    // addressed as row 3; the frame started as row 1 keeps running.
    helper->table()->setCurrentCell(0, 3);
    window->on_buttonBottom_clicked();
    // Unchecking a row during periodic sending takes its frame out at once, and checking it puts
    // the frame back. The count goes from 3 to 2 and returns to 3.
    helper->table()->item(2, Helper::ColCheck)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(port->periodicFrameCount(0), 2u);
    Common::SendFrame moved;
    helper->table()->item(2, Helper::ColCheck)->setCheckState(Qt::Checked);
    ASSERT_TRUE(helper->buildSendFrame(2, moved));
    // The key is made from the window type 1, channel 0 and position 3, which is row index 2
    // counted from one.
    EXPECT_EQ(moved.key, Common::Utils::makeUtilsKey(1, 0, 3));
    EXPECT_EQ(port->periodicFrameCount(0), 3u);

    // Toggle-all changes no running frame.
    window->findChild<QToolButton*>(); // the window is alive
    window->onToggleChecked(false);
    EXPECT_EQ(port->periodicFrameCount(0), 3u);

    window->periodButton()->click();
    EXPECT_EQ(window->periodButton()->text(), QStringLiteral("Period Send"));
    EXPECT_TRUE(window->sequenceButton()->isEnabled());
    EXPECT_TRUE(helper->deviceComboBox()->isEnabled());
    EXPECT_EQ(port->periodicFrameCount(0), 0u);
}

TEST_F(SendWindow, SequenceStartReportsTheFirstClosedRowChannel) {
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowCan));
    Helper* helper = window->helper();
    helper->addRow();
    helper->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);
    // The channel is closed after the row was added and checked, so the state has to be looked up
    // when sending starts.
    store().setChannelStatus(0, HxVciProtocolCan, 0, 0);
    window->sequenceButton()->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("The device 0 channel 1 is closed"));
    // A refused start must leave the button as it was, or the next click would try to stop
    // something that never ran.
    EXPECT_EQ(window->sequenceButton()->text(), QStringLiteral("Sequence Send"));
    EXPECT_TRUE(port->clients.empty());
}

TEST_F(SendWindow, DbcWindowAsksForAMissingFileAndFillsFromTheDatabase) {
    // The file names a database that does not exist, so the window has to ask for another one
    // while it opens.
    writeText(QStringLiteral("config/vci/dbc_send.json"),
              "{\"dbcFile\": \"gone.dbc\", \"rows\": [{\"id\": \"1f0\", \"data\": \"11 22\"}]}");
    {
        std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowDbc));
        // No answer was prepared, and the prompt treats that as a cancel. The saved row is then
        // not shown, because there is no database to fill it from.
        ASSERT_NE(prompt.last(Kind::OpenFile), nullptr); // cancelled
        EXPECT_EQ(prompt.last(Kind::OpenFile)->title, QStringLiteral("Select DBC File"));
        EXPECT_EQ(window->helper()->table()->rowCount(), 0);
        EXPECT_FALSE(window->buttonBar()->isEnabled());
    }
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8")));
    // The first saved row matches a message of the database by its identifier and name. The second
    // uses an identifier that the file does not have.
    const QByteArray file = "{\"dbcFile\": \"" + dbc.toUtf8() +
                            "\", \"rows\": [{\"id\": \"1f0\", \"checked\": true, \"messageName\": \"ExampleMessage\","
                            " \"data\": \"C0 06 E0 00 00 00 00 00\"}, {\"id\": \"123\"}]}";
    writeText(QStringLiteral("config/vci/dbc_send.json"), file);
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowDbc));
    Helper* helper = window->helper();
    ASSERT_EQ(helper->table()->rowCount(), 2);
    EXPECT_TRUE(window->buttonBar()->isEnabled());
    EXPECT_EQ(window->messageGroup()->title(), QStringLiteral("Message Table(%1)").arg(dbc));
    EXPECT_EQ(helper->rowCells(0).dataText, QStringLiteral("C0 06 E0 00 00 00 00 00"));
    // In this kind the last column shows the message name, so the bytes must be read through the
    // row cells and not from the visible text.
    EXPECT_EQ(helper->table()->item(0, Helper::ColData)->text(), QStringLiteral("ExampleMessage"));
    // The identifier links the row to its message in the database, so the user cannot type over
    // it.
    EXPECT_FALSE(helper->table()->item(0, Helper::ColId)->flags() & Qt::ItemIsEditable);
    // A saved row whose message is not in the file: default cells, no data.
    EXPECT_EQ(helper->rowCells(1).dataText, QString());
    window->onTableMessageCellDoubleClicked(1, 3);
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("System error: Failed to get DBC message, row: 1"));
    // A signal edit changes the first row with that identifier.
    window->onDbcMessageDataChanged(0x1F0, QByteArray::fromHex("0102030405060708"));
    EXPECT_EQ(helper->rowCells(0).dataText, QStringLiteral("01 02 03 04 05 06 07 08"));
    DbcManager::getInstance().removeDbcFile(dbc);
}

TEST_F(SendWindow, DbcImportAsksFirstAndACancelChangesNothing) {
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8")));
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowDbc));
    Helper* helper = window->helper();
    ASSERT_TRUE(helper->loadDbcMessages(dbc));
    helper->addRow();
    const QString title = window->messageGroup()->title();

    // Each answer is set just before the click that asks, because the question is asked inside the
    // call.
    prompt.answerButton(QMessageBox::No);
    window->on_buttonImportConfigFile_clicked();
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Confirm Import"));
    EXPECT_EQ(prompt.count(Kind::Dialog), 0); // No ends before the dialog
    EXPECT_EQ(helper->table()->rowCount(), 1);

    prompt.answerButton(QMessageBox::Yes);
    window->on_buttonImportConfigFile_clicked(); // no dialog handler: the dialog is cancelled
    EXPECT_EQ(prompt.count(Kind::Dialog), 1);
    EXPECT_EQ(helper->table()->rowCount(), 1);
    // The title names the loaded database, so an unchanged title shows that cancelling kept the
    // old one.
    EXPECT_EQ(window->messageGroup()->title(), title);
    DbcManager::getInstance().removeDbcFile(dbc);
}

class LdfSendWindow : public SendWindow {
protected:
    // The file is added before it is bound to the channel, which counts from zero. Call this
    // before opening a window, because the table and channel list are filled from the bindings on
    // opening.
    void bind(int channel, const QString& file) {
        const QString path = HxTest::testDataPath(file);
        ASSERT_TRUE(ldf().addLdfFile(path, QString()));
        ASSERT_TRUE(ldf().bindKey(makeLdfBindingKey(0, channel), path));
    }
};

TEST_F(LdfSendWindow, WithoutBindingTheTableIsEmptyAndTheBarDisabled) {
    // No file is bound, so the title has nothing between its brackets and there are no rows to
    // send.
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowLdf));
    EXPECT_EQ(window->helper()->table()->rowCount(), 0);
    EXPECT_EQ(window->messageGroup()->title(), QStringLiteral("Message Table()"));
    EXPECT_FALSE(window->buttonBar()->isEnabled());
}

TEST_F(LdfSendWindow, MasterRunsTheSelectedScheduleTable) {
    bind(0, QStringLiteral("ldf/lin20.ldf"));
    // The saved count of 4 is there to be ignored: the spin box must still show 0, as the rows of
    // this window come from the bound file.
    writeText(QStringLiteral("config/vci/ldf_send.json"), "{\"rows\": [{\"id\": \"1\"}], \"sendTimes\": 4}");
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowLdf));
    EXPECT_TRUE(window->buttonBar()->isEnabled());
    EXPECT_EQ(window->helper()->ldfChannelComboBox()->currentText(), QStringLiteral("LIN1(Master)"));
    EXPECT_EQ(window->scheduleTableList()->currentText(), QStringLiteral("MySchedule1"));
    EXPECT_EQ(window->helper()->sendTimes()->value(), 0); // the send file is never read
    const int rows = window->helper()->table()->rowCount();
    EXPECT_GT(rows, 0);
    for (int row = 0; row < rows; ++row)
        EXPECT_EQ(window->helper()->rowFrameTypeValue(row), 1); // the master's frames: Head&Resp

    window->helper()->sendTimes()->setValue(2);
    window->sequenceButton()->click();
    ASSERT_EQ(port->sequenceStarts.size(), 1u);
    EXPECT_EQ(port->sequenceStarts[0].frames.size(), 2u);
    // The count is the 2 set in the spin box, and it applies to the whole table of two frames. The
    // flag below tells this run apart from periodic sending.
    EXPECT_EQ(port->sequenceStarts[0].count, 2u);
    EXPECT_FALSE(port->sequenceStarts[0].periodic);
    // The expected frames come from the function that builds a schedule table, so the test follows
    // the file's contents and repeats no bytes.
    const auto expected = scheduleTableSendFrames(makeLdfBindingKey(0, 0), QStringLiteral("MySchedule1"));
    EXPECT_EQ(port->sequenceStarts[0].frames[1].data, expected[1].data);
    // A row sends the bytes its schedule entry sends (enhanced checksum),
    // so a live signal edit replaces the running frame with the same kind.
    Common::SendFrame row;
    ASSERT_TRUE(window->helper()->buildSendFrame(0, row));
    // Equal keys matter here because a changed row finds the running schedule frame by its key.
    EXPECT_EQ(row.key, expected[0].key);
    EXPECT_EQ(row.data, expected[0].data);
    EXPECT_EQ(window->sequenceButton()->text(), QStringLiteral("Stop Sequence"));
    EXPECT_FALSE(window->periodButton()->isEnabled());
    port->finishSequence(0);
    // The window learns of the end through events, so its button changes a little later and the
    // test has to wait.
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->sequenceButton()->text() == QStringLiteral("Sequence Send"); }));

    // An empty list leaves no schedule table selected, and starting must then be refused with a
    // message.
    window->scheduleTableList()->clear();
    window->periodButton()->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Please select a schedule table"));
}

TEST_F(LdfSendWindow, SlaveRowsAreResponsesAndUncheckingSendsClear) {
    bind(1, QStringLiteral("ldf/lin20.ldf")); // LIN2 is a slave
    // The fixture opens only the first LIN channel. LIN2 has to be open here, or sending its rows
    // would be refused.
    store().setChannelStatus(0, HxVciProtocolLin, 1, 1);
    std::unique_ptr<HxVciSendWindow> window(open(HxVciWindowLdf));
    Helper* helper = window->helper();
    EXPECT_EQ(helper->ldfChannelComboBox()->currentText(), QStringLiteral("LIN2(Slave)"));
    // A slave only answers the master's headers, so it has no schedule to choose and nothing to
    // start from the buttons.
    EXPECT_FALSE(window->scheduleTableList()->isEnabled());
    EXPECT_FALSE(window->sequenceButton()->isEnabled());
    EXPECT_FALSE(window->periodButton()->isEnabled());
    ASSERT_GT(helper->table()->rowCount(), 0);
    EXPECT_TRUE(helper->isRowChecked(0));
    EXPECT_EQ(helper->rowFrameTypeValue(0), 3);

    // A slave row acts as a switch for one response. Unchecking it sends a single "Clear" frame at
    // once, and checking it sends the response type 3 again.
    helper->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(helper->rowFrameTypeValue(0), 12);
    ASSERT_EQ(port->singleSends.size(), 1u);
    const std::vector<uint8_t>& bytes = port->singleSends[0];
    ASSERT_EQ(bytes.size(), 33u);
    EXPECT_EQ(bytes[4], 1);  // LIN2
    // The record starts after the 8 header bytes, so its message type is byte 11 of the frame.
    EXPECT_EQ(bytes[8 + 3], 12); // message type "Clear"
    helper->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);
    ASSERT_EQ(port->singleSends.size(), 2u);
    EXPECT_EQ(port->singleSends[1][8 + 3], 3);

    // The row is opened in the editor first, so that the second double click has something to
    // empty. Opening a cleared row must not count as an error.
    window->onTableMessageCellDoubleClicked(0, 3);
    helper->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Unchecked);
    window->onTableMessageCellDoubleClicked(0, 3); // a "Clear" row empties the editor
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

} // namespace
