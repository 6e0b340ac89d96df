/*
 * Drives the DCU test configuration dialog through its own widgets, found by object name, and
 * checks three things: the script the dialog holds, the prompts it raises and the JSON read back
 * from disk. Answers and dialog handlers are queued on the scripted prompt before the click that
 * needs them, because a click runs its slots before it returns. Script files are written to and
 * read from a temporary folder through the same data manager singleton that the tests use to
 * verify a save. The DBC file is registered with a process-wide manager, so which path a script
 * names decides whether the dialog can resolve its messages and signals.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "HxTestSupport.h"
#include "dbc/DbcManager.h"
#include "dbc/ui/DBCSignalSelectDialog.h"
#include "dbc/ui/DbcMessageEditDialog.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/ui/DcuTestConfigDialog.h"
#include "hxcommon/UiPrompt.h"

using namespace DCUTest;
using Kind = Common::UiPrompt::Kind;

namespace {

// GoogleTest builds a new fixture object for each test, so the folder and the prompt start fresh.
// DbcManager is a singleton and outlives the fixture, so when several tests share a process, SetUp
// needs addDbcFile to succeed for a path that was added before.
class DcuConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        m_dbc = HxTest::testDataPath(QStringLiteral("dcu/dcu_ecu.dbc"));
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // DBC file.
        ASSERT_TRUE(DbcManager::getInstance().addDbcFile(m_dbc, QStringLiteral("UTF-8")));
    }
    // Looks a widget up by type and object name, so renaming a widget in the form breaks the tests
    // here. It uses EXPECT because ASSERT needs a function that returns void. A missing widget is
    // therefore reported by name first, and the null result is then dereferenced by the caller.
    template <typename T>
    T* child(DcuTestConfigDialog& dialog, const char* name) {
        T* found = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Writes the script through the real exporter, so the file has the format the dialog loads.
    // Two calls with the default name in one test go to the same script.json, and the second has
    // to replace the first.
    QString writeScript(const TestInfo& info, const QString& name = QStringLiteral("script.json")) {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(DcuTestDataManager::getInstance()->exportTestInfo(info, path));
        return path;
    }
    // A script that passes all four validation checks. Tests take a copy and spoil one part of it,
    // so the message they then see can be blamed on that part. Frame 0x500 and signal DoorState in
    // message 0x3A0 are both known to the test DBC.
    TestInfo complete() const {
        TestInfo info;
        info.name = QStringLiteral("door");
        info.script.dbcFilePath = m_dbc;
        info.script.steps = {{1, 5}, {0, 12}};
        info.script.wakeMessages = {{0x500, 100, 0, QByteArray::fromHex("01")}};
        DbcSignal door;
        door.name = QStringLiteral("DoorState");
        door.rawValue = 1;
        info.script.monitorSignals.insert(0x3A0, {door});
        return info;
    }

    QTemporaryDir m_dir;
    QString m_dbc;
    // Built with the fixture and so before the dialog in the test body, and destroyed after it.
    // That way it is in place for the dialog's whole life.
    Common::ScriptedUiPrompt prompt;
};

} // namespace

// Each stage satisfies the checks passed so far and leaves the next one unmet, so the text of the
// warning shows which check came first.
TEST_F(DcuConfigDialog, ValidationChecksNameDbcWakeListAndStepsInThatOrder) {
    DcuTestConfigDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DCU Durability Test Configuration"));
    EXPECT_FALSE(dialog.isSaveEnabled());
    EXPECT_TRUE(child<QCheckBox>(dialog, "continueCheck")->isChecked()) << "the form's default";
    EXPECT_EQ(child<QSpinBox>(dialog, "repeatSpin")->value(), 1);
    EXPECT_FALSE(child<QPushButton>(dialog, "wakeEditButton")->isEnabled()) << "no DBC file yet";

    // Three blanks count as a change, which enables Save, but they still fail the name check. A
    // test for an empty string without trimming would let this name through.
    child<QLineEdit>(dialog, "testNameEdit")->setText(QStringLiteral("   "));
    EXPECT_TRUE(dialog.isSaveEnabled());
    child<QPushButton>(dialog, "saveButton")->click();
    ASSERT_NE(prompt.last(Kind::Warning), nullptr);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Validation Failed"));
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("Test Name cannot be empty."));

    child<QLineEdit>(dialog, "testNameEdit")->setText(QStringLiteral("door"));
    child<QPushButton>(dialog, "exportButton")->click();
    // A refused export raises two warnings: the reason, then the one titled "Cannot Export". The
    // reason is therefore the last request but one, hence size() - 2.
    EXPECT_EQ(prompt.requests()[prompt.requests().size() - 2].text, QStringLiteral("DBC File must be specified."));
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Cannot Export"));
    // Validation has to stop the export before a file name is asked for.
    EXPECT_EQ(prompt.count(Kind::SaveFile), 0);

    // A script with a DBC file but no wake frames, then no steps.
    TestInfo info = complete();
    info.script.wakeMessages.clear();
    ASSERT_TRUE(dialog.loadFromFile(writeScript(info)));
    // click() does nothing on a disabled button, and loading a file is not an edit that needs
    // saving. Enabling Save by hand reaches the validation without changing the loaded script.
    child<QPushButton>(dialog, "saveButton")->setEnabled(true);
    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("At least one wake-up message must be configured."));
    info = complete();
    info.script.steps.clear();
    ASSERT_TRUE(dialog.loadFromFile(writeScript(info)));
    child<QPushButton>(dialog, "saveButton")->setEnabled(true);
    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("At least one test step is required."));
}

// Follows a script that has never had a file: DBC import, one wake frame, one step, a Save that
// fails, then an export whose path the next Save uses.
TEST_F(DcuConfigDialog, NewScriptSaveFailsUntilExportChoosesTheFile) {
    DcuTestConfigDialog dialog;
    // Browse... runs the DBC import dialog; the user imports the test file.
    prompt.onDialog([this](QDialog& d) {
        // The import dialog asks for a file itself while this handler runs, so the answer is
        // queued before its Browse button is clicked.
        prompt.answer(m_dbc);
        // The outer loop fixes the order: the file is picked in the first pass and imported in the
        // second, whatever order findChildren returns the buttons in.
        for (const QString& text : {QStringLiteral("Browse"), QStringLiteral("Import")})
            for (QPushButton* b : d.findChildren<QPushButton*>())
                if (b->text() == text)
                    b->click();
        // Passes on the result the import dialog reached by itself. A fixed Accepted would hide an
        // import that did not go through.
        return d.result();
    });
    child<QPushButton>(dialog, "browseButton")->click();
    EXPECT_EQ(child<QLineEdit>(dialog, "dbcEdit")->text(), m_dbc);
    EXPECT_TRUE(child<QPushButton>(dialog, "wakeEditButton")->isEnabled());
    prompt.onDialog([](QDialog& d) {
        // The cast to a reference throws std::bad_cast if another dialog is opened, so a wrong
        // dialog cannot pass unnoticed.
        dynamic_cast<DbcMessageEditDialog&>(d).setMessages({{0x500, 0, 0, QByteArray::fromHex("01")}});
        return int(QDialog::Accepted);
    });
    child<QPushButton>(dialog, "wakeEditButton")->click();
    child<QPushButton>(dialog, "addStepButton")->click();
    EXPECT_EQ(dialog.heldScript().script.steps.size(), 1u);
    // A step added with the button starts at 600 seconds.
    EXPECT_EQ(dialog.heldScript().script.steps[0].duration_s, 600);

    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to save the script file."))
        << "no file is known yet";

    const QString chosen = m_dir.path() + QStringLiteral("/new.json");
    prompt.answer(chosen);
    child<QPushButton>(dialog, "exportButton")->click();
    // With no script file known, the suggested path is the working directory plus the default test
    // name. A loaded script suggests its own folder instead, as the door.json check in
    // ExportThenSaveWritesTheChosenFile shows.
    EXPECT_EQ(prompt.last(Kind::SaveFile)->dir, QDir::currentPath() + QStringLiteral("/DCU Durability Test.json"));
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Test configuration exported successfully."));
    // Serves two ends: it is an edit after the export, so there is something to save, and it
    // checks that a repeat of 0 is written and read back as 0 and not replaced by a default.
    child<QSpinBox>(dialog, "repeatSpin")->setValue(0);
    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Script saved successfully."));
    TestInfo back;
    ASSERT_TRUE(DcuTestDataManager::getInstance()->importTestInfo(chosen, back));
    EXPECT_EQ(back.script.repeat, 0u);
    EXPECT_FALSE(back.script.continueOnFailure) << "Browse... refreshed the form from the held script";
    EXPECT_EQ(back.script.dbcFilePath, m_dbc);

    // Answering No to the DBC change question changes nothing.
    prompt.answerButton(QMessageBox::No);
    child<QPushButton>(dialog, "browseButton")->click();
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Confirm"));
    // The one step added earlier is still held, so the refusal came before anything in the script
    // was reset.
    EXPECT_EQ(dialog.heldScript().script.steps.size(), 1u);
}

TEST_F(DcuConfigDialog, BrokenFileLoadsTheDefaults) {
    DcuTestConfigDialog dialog;
    const QString broken = m_dir.path() + QStringLiteral("/broken.json");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // An empty array is well-formed JSON but not an object, so this covers a file that parses and
    // still holds no script.
    b.write("[]");
    // Closing flushes the buffered bytes. Without it the dialog could read an empty file.
    b.close();
    EXPECT_FALSE(dialog.loadFromFile(broken));
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text,
              QStringLiteral("Failed to load test configuration from the selected file."));
    // The path of the unreadable file is not kept, so a later Save has no way to overwrite that
    // file.
    EXPECT_TRUE(dialog.heldScript().scriptPath.isEmpty());

    // A zero interval shows (and saves) 2000.
    TestInfo info = complete();
    info.script.cycleIntervalMs = 0;
    ASSERT_TRUE(dialog.loadFromFile(writeScript(info)));
    EXPECT_EQ(child<QSpinBox>(dialog, "cycleIntervalSpin")->value(), 2000);
}

TEST_F(DcuConfigDialog, ExportThenSaveWritesTheChosenFile) {
    DcuTestConfigDialog dialog;
    const QString source = writeScript(complete(), QStringLiteral("source.json"));
    ASSERT_TRUE(dialog.loadFromFile(source));
    // Save knows no file once the held path is gone: simulate a new script
    // by exporting to a chosen path first.
    const QString chosen = m_dir.path() + QStringLiteral("/sub/chosen.json");
    prompt.answer(chosen);
    child<QPushButton>(dialog, "exportButton")->click();
    ASSERT_NE(prompt.last(Kind::SaveFile), nullptr);
    EXPECT_EQ(prompt.last(Kind::SaveFile)->dir, m_dir.path() + QStringLiteral("/door.json"));
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Test configuration exported successfully."));
    // An export counts as a save: the button goes grey and the chosen path replaces source.json as
    // the target of the next Save.
    EXPECT_FALSE(dialog.isSaveEnabled());
    EXPECT_EQ(dialog.heldScript().scriptPath, chosen);

    child<QSpinBox>(dialog, "repeatSpin")->setValue(7);
    EXPECT_TRUE(dialog.isSaveEnabled());
    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Script saved successfully."));
    TestInfo back;
    ASSERT_TRUE(DcuTestDataManager::getInstance()->importTestInfo(chosen, back));
    EXPECT_EQ(back.script.repeat, 7u);
    EXPECT_EQ(back.script.wakeMessages, complete().script.wakeMessages);

    // A file that cannot be written is a failure, never a success.
    QDir().mkpath(m_dir.path() + QStringLiteral("/blocked.json"));
    prompt.answer(m_dir.path() + QStringLiteral("/blocked.json"));
    child<QPushButton>(dialog, "exportButton")->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to export test configuration."));
    child<QPushButton>(dialog, "saveButton")->setEnabled(true);
    // Save fails as well, although chosen.json took a save a moment earlier, so it goes for the
    // blocked path. The button then stays enabled, because a failed save leaves the changes
    // unsaved.
    child<QPushButton>(dialog, "saveButton")->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to save the script file."));
    EXPECT_TRUE(dialog.isSaveEnabled());
}

// Edits go through the table and tree items, as typing in a cell would, and each accepted value
// must reach the held script at once.
TEST_F(DcuConfigDialog, DurationAndRawValueCellsTakeOnlyValidNumbers) {
    DcuTestConfigDialog dialog;
    ASSERT_TRUE(dialog.loadFromFile(writeScript(complete())));
    auto* table = child<QTableWidget>(dialog, "stepsTable");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(static_cast<QComboBox*>(table->cellWidget(0, 0))->currentText(), QStringLiteral("Wake"));
    table->item(1, 1)->setText(QStringLiteral("30"));
    EXPECT_EQ(dialog.heldScript().script.steps[1].duration_s, 30);
    // Covers a negative number, a word and an empty cell. The cell must go back to 30, the last
    // accepted value, and not to the 12 that was loaded.
    for (const char* bad : {"-1", "ten", ""}) {
        table->item(1, 1)->setText(QString::fromUtf8(bad));
        EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("30")) << bad;
        EXPECT_EQ(prompt.last(Kind::Warning)->text,
                  QStringLiteral("Please enter a valid non-negative integer for the duration."));
    }
    // Row 1 was loaded as {0, 12}. Choosing index 1, the entry row 0 shows as "Wake", must store
    // type 1 in the held step.
    static_cast<QComboBox*>(table->cellWidget(1, 0))->setCurrentIndex(1);
    EXPECT_EQ(dialog.heldScript().script.steps[1].type, 1);

    auto* tree = child<QTreeWidget>(dialog, "signalTree");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* message = tree->topLevelItem(0);
    EXPECT_EQ(message->text(0), QStringLiteral("DCU_Status (0x3a0)"));
    QTreeWidgetItem* signal = message->child(0);
    // This is 2^64 - 1, the largest raw value that fits. A signed or floating-point conversion
    // would lose it, and the list below tries the next number up, which must be refused.
    signal->setText(1, QStringLiteral("18446744073709551615"));
    EXPECT_EQ(dialog.heldScript().script.monitorSignals.value(0x3A0)[0].rawValue, 18446744073709551615ull);
    for (const char* bad : {"-2", "x", "", "18446744073709551616"}) {
        signal->setText(1, QString::fromUtf8(bad));
        EXPECT_EQ(signal->text(1), QStringLiteral("18446744073709551615")) << bad;
        EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("Please enter a valid unsigned integer as the raw value."));
    }

    tree->setCurrentItem(message->child(0));
    child<QPushButton>(dialog, "deleteSignalsButton")->click();
    EXPECT_EQ(tree->topLevelItemCount(), 0) << "the last signal takes its message along";
    EXPECT_TRUE(dialog.heldScript().script.monitorSignals.isEmpty());
}

// The copy has a path that was never given to DbcManager, so the file exists but its messages are
// unknown. Nothing the dialog cannot show may be lost when it saves.
TEST_F(DcuConfigDialog, DbcFileOnDiskButNotLoadedKeepsTheListsUntouched) {
    QTemporaryDir other;
    const QString copy = other.path() + QStringLiteral("/unloaded.dbc");
    ASSERT_TRUE(QFile::copy(m_dbc, copy));
    TestInfo info = complete();
    info.script.dbcFilePath = copy;
    info.script.sleepMessages = {{0x501, 0, 0, {}}};
    const QString path = writeScript(info);
    DcuTestConfigDialog dialog;
    ASSERT_TRUE(dialog.loadFromFile(path));
    // The edit buttons depend on the file being there, not on its being loaded. The refusal comes
    // on the click.
    EXPECT_TRUE(child<QPushButton>(dialog, "wakeEditButton")->isEnabled());
    EXPECT_EQ(child<QLabel>(dialog, "wakeCountLabel")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>(dialog, "sleepCountLabel")->text(), QStringLiteral("1"));
    // The signal is missing from the tree but still in the script, as the value read back after
    // the save shows.
    EXPECT_EQ(child<QTreeWidget>(dialog, "signalTree")->topLevelItemCount(), 0);
    child<QPushButton>(dialog, "wakeEditButton")->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text,
              QStringLiteral("DBC messages are not loaded. Cannot edit wake-up messages."));
    child<QPushButton>(dialog, "sleepEditButton")->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text,
              QStringLiteral("DBC messages are not loaded. Cannot edit sleep messages."));
    // The count is taken just before the click, so one extra prompt of any kind would show as a
    // difference.
    const size_t before = prompt.requests().size();
    child<QPushButton>(dialog, "addSignalsButton")->click();
    EXPECT_EQ(prompt.requests().size(), before) << "Add Signals does nothing";
    child<QSpinBox>(dialog, "repeatSpin")->setValue(2);
    child<QPushButton>(dialog, "saveButton")->click();
    TestInfo back;
    ASSERT_TRUE(DcuTestDataManager::getInstance()->importTestInfo(path, back));
    EXPECT_EQ(back.script.wakeMessages, info.script.wakeMessages);
    EXPECT_EQ(back.script.sleepMessages, info.script.sleepMessages);
    EXPECT_EQ(back.script.monitorSignals.value(0x3A0).size(), 1u);
    EXPECT_EQ(back.script.repeat, 2u);
}

TEST_F(DcuConfigDialog, FrameEditorAndSignalSelectionRunThroughThePrompt) {
    DcuTestConfigDialog dialog;
    TestInfo info = complete();
    info.script.wakeMessages.push_back({0x7FF, 0, 0, {}}); // not in the DBC: the editor drops it
    ASSERT_TRUE(dialog.loadFromFile(writeScript(info)));
    prompt.onDialog([](QDialog& d) {
        auto& editor = dynamic_cast<DbcMessageEditDialog&>(d);
        // The script holds two wake frames, 0x500 and 0x7FF, and the editor offers one. Accepting
        // writes that shorter list back, so the count label drops from 2 to 1.
        EXPECT_EQ(editor.getMessages().size(), 1);
        return int(QDialog::Accepted);
    });
    child<QPushButton>(dialog, "wakeEditButton")->click();
    EXPECT_EQ(dialog.heldScript().script.wakeMessages.size(), 1u);
    EXPECT_EQ(child<QLabel>(dialog, "wakeCountLabel")->text(), QStringLiteral("1"));
    EXPECT_TRUE(dialog.isSaveEnabled());

    // Accepting the selection again resets expected values to the DBC's.
    auto* tree = child<QTreeWidget>(dialog, "signalTree");
    // 9 differs from the DBC start value 1, so the return to 1 after the second dialog can be
    // seen.
    tree->topLevelItem(0)->child(0)->setText(1, QStringLiteral("9"));
    prompt.onDialog([](QDialog& d) {
        EXPECT_NE(dynamic_cast<DBCSignalSelectDialog*>(&d), nullptr);
        return int(QDialog::Accepted);
    });
    child<QPushButton>(dialog, "addSignalsButton")->click();
    ASSERT_EQ(dialog.heldScript().script.monitorSignals.value(0x3A0).size(), 1u);
    EXPECT_EQ(dialog.heldScript().script.monitorSignals.value(0x3A0)[0].rawValue, 1u)
        << "the start value of the DBC file";
    // The checks inside the handlers count for something only if the handlers ran. An empty queue
    // proves that both dialogs were opened.
    EXPECT_EQ(prompt.pendingDialogHandlers(), 0u);
}
