// The request entry, the connection bar and the request list panel.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QValidator>

#include "HxTestSupport.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanInteractionWidget.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsTables.h"
#include "hxcommon/UiPrompt.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// QValidator::validate() takes text and cursor position by reference and may change them, hence
// the copy and the local variable. The field itself is not touched.
QValidator::State validate(const QLineEdit* edit, QString text) {
    int position = text.size();
    return edit->validator()->validate(text, position);
}

// Looks at the first fragment alone, so the block must exist and contain text.
QColor blockColour(const QPlainTextEdit* log, int block) {
    const QTextBlock b = log->document()->findBlockByNumber(block);
    return b.begin().fragment().charFormat().foreground().color();
}

} // namespace

TEST(UdsCanInteraction, EntryAcceptsHexPairsOnly) {
    UdsCanInteractionWidget panel;
    const QLineEdit* edit = panel.requestEdit();
    EXPECT_EQ(validate(edit, "22 F1 90"), QValidator::Acceptable);
    EXPECT_EQ(validate(edit, "22F190"), QValidator::Acceptable);
    // Lower case, repeated spaces and a trailing space are fine as long as the digits stay in
    // pairs.
    EXPECT_EQ(validate(edit, "22 f1  90 "), QValidator::Acceptable);
    // An odd digit at the end may still become a pair, so typing must be allowed to go on.
    EXPECT_EQ(validate(edit, "22 F1 9"), QValidator::Intermediate);
    EXPECT_EQ(validate(edit, "22 G1"), QValidator::Invalid);
    EXPECT_EQ(validate(edit, "22,F1"), QValidator::Invalid);
    // A space after a single digit breaks the pair, and typing further cannot mend that, so it is
    // Invalid and not Intermediate.
    EXPECT_EQ(validate(edit, "2 2"), QValidator::Invalid);
}

TEST(UdsCanInteraction, ButtonsCarryTheEntryUnchangedAndDisabledPanelKeepsClear) {
    UdsCanInteractionWidget panel;
    QSignalSpy physical(&panel, &UdsCanInteractionWidget::physicalSendTriggered);
    QSignalSpy functional(&panel, &UdsCanInteractionWidget::functionalSendTriggered);
    QSignalSpy added(&panel, &UdsCanInteractionWidget::addToListTriggered);
    // Text set by program is not checked by the validator, so a leading space and an odd digit get
    // in. The panel must pass them on as they are, neither trimmed nor padded.
    panel.setRequestMessage(" 22 F1 9");
    panel.physicalButton()->click();
    panel.functionalButton()->click();
    panel.addButton()->click();
    ASSERT_EQ(physical.count(), 1);
    EXPECT_EQ(physical.first().first().toString(), " 22 F1 9");
    EXPECT_EQ(functional.count(), 1);
    EXPECT_EQ(added.count(), 1);

    panel.appendTxRxLog("line", Qt::black);
    panel.setUiEnabled(false);
    EXPECT_FALSE(panel.requestEdit()->isEnabled());
    // A real mouse event on a disabled button must be ignored, so the count stays at the one click
    // made before.
    QTest::mouseClick(panel.physicalButton(), Qt::LeftButton);
    EXPECT_EQ(physical.count(), 1);
    // Clear is exempt from disabling, so the log can still be emptied while nothing can be sent.
    EXPECT_TRUE(panel.clearButton()->isEnabled());
    panel.clearButton()->click();
    EXPECT_TRUE(panel.logView()->document()->isEmpty());
}

TEST(UdsCanInteraction, LogKeepsTwoThousandLinesAndColoursDoNotLeak) {
    UdsCanInteractionWidget panel;
    panel.appendTxRxLog("[t] Tx: 22 F1 90", Qt::darkBlue);
    // The line break splits this entry into two blocks, which gives 1 + 2 + 1 = 4 in total. Both
    // halves must be red, and the entry after it must not inherit the red.
    panel.appendTxRxLog("[t] Error: timeout\n  second line", Qt::red);
    panel.appendTxRxLog("plain", Qt::darkMagenta);
    const QPlainTextEdit* log = panel.logView();
    ASSERT_EQ(log->document()->blockCount(), 4);
    EXPECT_EQ(blockColour(log, 0), QColor(Qt::darkBlue));
    EXPECT_EQ(blockColour(log, 1), QColor(Qt::red));
    EXPECT_EQ(blockColour(log, 2), QColor(Qt::red));
    EXPECT_EQ(blockColour(log, 3), QColor(Qt::darkMagenta));

    panel.clearTxRxLog();
    // Entries 0 to 1999 fill the log exactly to its limit without dropping one.
    for (int i = 0; i < 2000; ++i)
        panel.appendTxRxLog(QString::number(i), Qt::black);
    EXPECT_EQ(log->document()->blockCount(), 2000);
    // Two more blocks push out "0" and "1", so "2" becomes the first line.
    panel.appendTxRxLog("a\nb", Qt::black);
    EXPECT_EQ(log->document()->blockCount(), 2000);
    EXPECT_EQ(log->document()->firstBlock().text(), "2") << "a two-line entry drops two old lines";
    EXPECT_EQ(log->document()->lastBlock().text(), "b");
}

TEST(UdsCanConnection, FieldsWriteTheSessionAndTheBarFollowsItsOwner) {
    UdsCanUiConfiguration config;
    UdsCanConnectionWidget bar(&config);
    EXPECT_EQ(bar.requestIdEdit()->text(), "7E0");
    EXPECT_EQ(bar.responseIdEdit()->text(), "7E8");
    EXPECT_EQ(bar.functionalIdEdit()->text(), "7DF");
    EXPECT_EQ(bar.toggleButton()->text(), "Connect");

    bar.requestIdEdit()->setText("7e1");
    // setText() does not emit editingFinished, so the test emits it by hand; this signal is what
    // writes the session.
    emit bar.requestIdEdit()->editingFinished();
    EXPECT_EQ(config.getSessionConfig().request_id, 0x7E1u);
    // The typed spelling stays; the field is not reformatted to upper case.
    EXPECT_EQ(bar.requestIdEdit()->text(), "7e1");
    bar.functionalIdEdit()->clear();
    EXPECT_EQ(config.getSessionConfig().functional_id, 0x7DFu) << "an empty field finishes no edit";
    // Finishing one field stores the others too: the signal comes from the response field, yet the
    // cleared functional field is written, as 0.
    emit bar.responseIdEdit()->editingFinished();
    EXPECT_EQ(config.getSessionConfig().functional_id, 0u);

    QSignalSpy connects(&bar, &UdsCanConnectionWidget::connectTriggered);
    QSignalSpy disconnects(&bar, &UdsCanConnectionWidget::disconnectTriggered);
    bar.toggleButton()->click();
    EXPECT_EQ(connects.count(), 1);
    // The click merely asks for a connection. The owner reports the state through setConnected(),
    // a part the test plays here, and that call changes the label and locks the fields.
    bar.setConnected(true);
    EXPECT_EQ(bar.toggleButton()->text(), "Disconnect");
    EXPECT_TRUE(bar.requestIdEdit()->isReadOnly());
    EXPECT_FALSE(bar.settingsButton()->isEnabled());
    EXPECT_FALSE(bar.pduDefinitionsButton()->isEnabled());
    bar.toggleButton()->click();
    EXPECT_EQ(disconnects.count(), 1);
    // Must undo the lock completely, including the checked state of the toggle button.
    bar.setConnected(false);
    EXPECT_FALSE(bar.toggleButton()->isChecked());
    EXPECT_FALSE(bar.requestIdEdit()->isReadOnly());
    EXPECT_TRUE(bar.settingsButton()->isEnabled());
}

// Shared base of the request list tests. The scripted prompt stands in for message boxes and file
// dialogs, so an answer has to be queued before the click that opens one. The configuration holds
// the stored list, which the widget reads when it is built and writes back on saving.
class RequestList : public ::testing::Test {
protected:
    UdsCanUiConfiguration config;
    ScriptedUiPrompt prompt;
};

TEST_F(RequestList, AddExportAndImportRoundTrip) {
    UdsCanRequestManagerWidget list(&config);
    // Only the PDU is given: the name comes from the lookup table and the wait time starts at
    // 1000. The PDU cell is read-only, so an entry cannot be turned into bad hex by editing the
    // table.
    list.addRequest("22 F1 90");
    ASSERT_EQ(list.table()->rowCount(), 1);
    EXPECT_EQ(list.table()->item(0, 0)->text(), lookupUdsRequestName("22 F1 90"));
    EXPECT_EQ(list.table()->item(0, 1)->text(), "22 F1 90");
    EXPECT_EQ(list.table()->item(0, 2)->text(), "1000");
    EXPECT_FALSE(list.table()->item(0, 1)->flags() & Qt::ItemIsEditable);

    const QString path = HxTest::workDir() + "/requests.json";
    prompt.answer(path);
    list.exportButton()->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is compared as text, so the export has to be compact JSON. QJsonObject keeps
    // its keys sorted, which gives name, pdu, waitTime.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QString(R"([{"name":"%1","pdu":"22 F1 90","waitTime":1000}])").arg(lookupUdsRequestName("22 F1 90")));
    // The suggestion offered to the save dialog is a bare file name.
    EXPECT_EQ(prompt.last(UiPrompt::Kind::SaveFile)->dir, "uds_requests.json");

    // A wait time that is no number is stored as 0, not as the default of 1000.
    list.table()->item(0, 2)->setText("abc");
    list.saveRequests();
    EXPECT_TRUE(config.getRequestManagerData().contains(R"("waitTime":0)"));

    // The first element lacks name and wait time and gets the defaults, the second is complete,
    // and the third has no PDU and is skipped.
    QFile import(HxTest::workDir() + "/import.json");
    ASSERT_TRUE(import.open(QIODevice::WriteOnly));
    import.write(R"([{"pdu":"10 03"},{"name":"keep","pdu":"3E 00","waitTime":20},{"name":"dropped"}])");
    import.close();
    prompt.answer(import.fileName());
    list.importButton()->click();
    // Two rows and not three: an import replaces the list, so the earlier "22 F1 90" is gone.
    ASSERT_EQ(list.table()->rowCount(), 2);
    EXPECT_EQ(list.table()->item(0, 0)->text(), lookupUdsRequestName("10 03"));
    EXPECT_EQ(list.table()->item(0, 2)->text(), "1000");
    EXPECT_EQ(list.table()->item(1, 2)->text(), "20");

    // Neither a failed export nor a failed import may change the two rows in the table.
    prompt.answer(HxTest::workDir() + "/no/such/folder/x.json");
    list.exportButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "Could not open file for writing.");
    prompt.answer(HxTest::workDir() + "/missing.json");
    list.importButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "Could not open file for reading.");
    EXPECT_EQ(list.table()->rowCount(), 2);
}

// "22 F1 9" would be sent as 02 2F 19: the list refuses it as direct send
// does, and an import names the line and keeps the list as it was.
TEST_F(RequestList, HexTextsWithAnOddNumberOfDigitsAreRefused) {
    UdsCanRequestManagerWidget list(&config);
    list.addRequest("10 03");
    list.addRequest("22 F1 9");
    EXPECT_EQ(list.table()->rowCount(), 1);
    ASSERT_NE(prompt.last(UiPrompt::Kind::Warning), nullptr);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Invalid PDU");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "Hex PDU must have an even number of characters.");

    // The faulty element sits between two good ones, which shows that the import is all or
    // nothing: "3E 00" before it is not taken either.
    QFile import(HxTest::workDir() + "/odd.json");
    ASSERT_TRUE(import.open(QIODevice::WriteOnly));
    import.write(R"([{"name":"a","pdu":"3E 00"},{"name":"VIN","pdu":"22 F1 9"},{"name":"c","pdu":"10 01"}])");
    import.close();
    prompt.answer(import.fileName());
    list.importButton()->click();
    ASSERT_EQ(list.table()->rowCount(), 1) << "nothing imported";
    EXPECT_EQ(list.table()->item(0, 1)->text(), "10 03");
    // One warning from addRequest() and one from the import. The import adds a prefix with the
    // position, counted from 1, and the name of the entry.
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 2);
    const QString text = prompt.last(UiPrompt::Kind::Warning)->text;
    EXPECT_TRUE(text.startsWith("Line 2 ('VIN')")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("Hex PDU must have an even number of characters.")) << text.toStdString();
}

TEST_F(RequestList, LimitOfOneThousandRows) {
    QStringList elements;
    // The PDUs are plain counters such as "0" or "100". Stored data is not held to the even-digit
    // rule, or far fewer than 1000 rows would remain.
    for (int i = 0; i < 1200; ++i)
        elements << QString(R"({"pdu":"%1"})").arg(i);
    config.setRequestManagerData("[" + elements.join(',') + "]");
    // The list is loaded in the constructor, so the data has to be in the configuration before
    // this line. Elements beyond the first 1000 are cut off without a warning being needed here.
    UdsCanRequestManagerWidget list(&config);
    ASSERT_EQ(list.table()->rowCount(), 1000);
    list.addRequest("10 01");
    EXPECT_EQ(list.table()->rowCount(), 1000);
    ASSERT_NE(prompt.last(UiPrompt::Kind::Warning), nullptr);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Limit Reached");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text,
              "The request list has reached its maximum capacity of 1000 items.");
}

TEST_F(RequestList, MovingDeletingAndClearing) {
    UdsCanRequestManagerWidget list(&config);
    for (const char* pdu : {"10 01", "10 02", "10 03", "10 04"})
        list.addRequest(pdu);
    // The move buttons depend on the selected row: no way up from the first, no way down from the
    // last.
    list.table()->selectRow(0);
    EXPECT_FALSE(list.upButton()->isEnabled());
    EXPECT_TRUE(list.downButton()->isEnabled());
    list.table()->selectRow(3);
    EXPECT_FALSE(list.downButton()->isEnabled());
    // Moving down gives 01, 03, 02, 04 with row 2 current. The selection follows the moved entry,
    // so two steps up carry the same one to the top: 02, 01, 03, 04.
    list.table()->selectRow(1);
    list.downButton()->click();
    EXPECT_EQ(list.table()->item(2, 1)->text(), "10 02");
    EXPECT_EQ(list.table()->currentRow(), 2);
    list.upButton()->click();
    list.upButton()->click();
    EXPECT_EQ(list.table()->item(0, 1)->text(), "10 02");
    EXPECT_EQ(list.table()->item(1, 1)->text(), "10 01");

    QSignalSpy selected(&list, &UdsCanRequestManagerWidget::pduSelected);
    // Still acts on "10 02", which stayed selected through the moves.
    list.selectButton()->click();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toString(), "10 02");

    list.deleteButton()->click();
    EXPECT_EQ(list.table()->rowCount(), 3);
    // Clearing asks first, and No must leave the three rows alone.
    prompt.answerButton(QMessageBox::No);
    list.clearButton()->click();
    EXPECT_EQ(list.table()->rowCount(), 3);
    prompt.answerButton(QMessageBox::Yes);
    list.clearButton()->click();
    EXPECT_EQ(list.table()->rowCount(), 0);
    // With no rows left there is nothing to clear or export.
    EXPECT_FALSE(list.clearButton()->isEnabled());
    EXPECT_FALSE(list.exportButton()->isEnabled());
}

TEST_F(RequestList, BatchButtonStatesAndRunningLook) {
    UdsCanRequestManagerWidget list(&config);
    // The row count is looked at when this is called, so rows added later need another call before
    // the button becomes usable.
    list.setBatchEnabled(true);
    EXPECT_FALSE(list.batchButton()->isEnabled()) << "connected with an empty list";
    list.addRequest("10 03");
    EXPECT_FALSE(list.batchButton()->isEnabled()) << "only a new connection re-evaluates";
    list.setBatchEnabled(true);
    ASSERT_TRUE(list.batchButton()->isEnabled());

    QSignalSpy started(&list, &UdsCanRequestManagerWidget::batchExecuteRequested);
    QSignalSpy stopped(&list, &UdsCanRequestManagerWidget::batchStopRequested);
    // The key identifies the icon's contents and lets the test see at the end whether the same
    // icon is back.
    const qint64 idleIcon = list.batchButton()->icon().cacheKey();
    // The click itself checks the button, so a declined start has to uncheck it again.
    prompt.answerButton(QMessageBox::No);
    list.batchButton()->click();
    EXPECT_FALSE(list.batchButton()->isChecked());
    EXPECT_EQ(started.count(), 0);

    prompt.answerButton(QMessageBox::Yes);
    // A confirmed start locks the list: import, delete and cell editing are off until the run is
    // reported finished.
    list.batchButton()->click();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(list.batchButton()->isChecked());
    EXPECT_EQ(list.batchButton()->toolTip(), "Stop batch execution");
    EXPECT_FALSE(list.importButton()->isEnabled());
    EXPECT_FALSE(list.deleteButton()->isEnabled());
    EXPECT_EQ(list.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(config.getRequestManagerData().contains("10 03")) << "stored before the run";
    list.table()->selectRow(0);
    EXPECT_FALSE(list.deleteButton()->isEnabled()) << "selection re-enables nothing while running";

    // Here the click unchecks the button, so a declined stop has to check it again.
    prompt.answerButton(QMessageBox::No);
    list.batchButton()->click();
    EXPECT_TRUE(list.batchButton()->isChecked());
    EXPECT_EQ(stopped.count(), 0);
    prompt.answerButton(QMessageBox::Yes);
    // A confirmed stop only emits the request. The look of a running batch stays until
    // onBatchExecutionFinished() is called.
    list.batchButton()->click();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(list.batchButton()->isChecked()) << "running until the runner reports the end";

    list.onBatchExecutionFinished();
    EXPECT_FALSE(list.batchButton()->isChecked());
    // The idle icon itself comes back: a copy made afresh would be scaled
    // again and kept once more in the pixmap cache at every run.
    EXPECT_EQ(list.batchButton()->icon().cacheKey(), idleIcon);
    EXPECT_TRUE(list.importButton()->isEnabled());
    EXPECT_TRUE(list.deleteButton()->isEnabled());
    EXPECT_NE(list.table()->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Emptied while connected: a confirmed start returns at once.
    prompt.answerButton(QMessageBox::Yes);
    // Clearing leaves the batch button enabled, so it can be clicked with no rows. The first Yes
    // answers the clear question, the second the start question; the signal count stays at 1 and
    // the controls are not left locked.
    list.clearButton()->click();
    prompt.answerButton(QMessageBox::Yes);
    list.batchButton()->click();
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(list.batchButton()->isChecked());
    EXPECT_TRUE(list.importButton()->isEnabled());
}
