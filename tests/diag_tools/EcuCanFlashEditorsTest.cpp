/*
 * Drives the flash step list and its property editors through their own widgets and checks what
 * reaches the flash configuration they share. Selecting a row tells the property manager which
 * step to show; the matching editor writes edits straight into the configuration, and a signal
 * back makes the list update its names. Some values belong to one step, such as its name, payload
 * or delay, while file paths, addresses and the security level exist once for the whole sequence.
 * Editors refer to steps by index, so adding, deleting or moving a step has to unbind or rebind
 * them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QValidator>

#include "HxTestSupport.h"
#include "diag/flash/EcuCanFlashPropertyManager.h"
#include "diag/flash/EcuCanFlashSequenceList.h"
#include "diag/flash/EcuCanFlashStepEditors.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "hxcommon/UiPrompt.h"

namespace {

// The list and the manager wired as the flash window wires them.
struct Editors {
    // Declared first because the list and the manager take its address: members are built in this
    // order and destroyed in reverse, so it outlives both.
    EcuCanFlashUiConfiguration config;
    EcuCanFlashSequenceList list{&config};
    EcuCanFlashPropertyManager manager{&config};
    QString nextPreset;

    Editors() {
        QObject::connect(&list, &EcuCanFlashSequenceList::stepSelected, &manager, &EcuCanFlashPropertyManager::setStep);
        // The way back: a rename made in an editor reaches column 0 of the table through this
        // signal, without a rebuild.
        QObject::connect(&manager, &EcuCanFlashPropertyManager::stepChanged, &list, &EcuCanFlashSequenceList::updateStepNames);
        // Replaces the popup menu, which would wait for a user. It reads nextPreset at the time of
        // the click, so the name has to be set before the add button is pressed.
        list.setMenuRunner([this](QMenu& menu) -> QAction* {
            for (QAction* action : menu.actions())
                if (action->text() == nextPreset)
                    return action;
            // A misspelt preset name ends here too: nothing is added and no error is raised, so
            // check the step count after add().
            return nullptr;
        });
    }
    void add(const QString& preset) {
        nextPreset = preset;
        list.addButton()->click();
    }
    std::vector<FlashStepConfig>& steps() { return config.getFlashConfig().steps; }
    // item() is null for a cell that was never filled, so row and column must exist.
    QString cell(int row, int column) const { return list.table()->item(row, column)->text(); }
    void select(int row) { list.table()->selectRow(row); }
    // setText() does not emit editingFinished, so the signal that commits the field is sent by
    // hand. Neither call consults the validator, so text that could not be typed can still be
    // tried.
    static void edit(QLineEdit* line, const QString& text) {
        line->setText(text);
        emit line->editingFinished();
    }
};

} // namespace

TEST(EcuCanFlashEditors, PresetsDeleteAndMove) {
    Editors e;
    EXPECT_EQ(e.list.table()->columnCount(), 2);
    // With no steps and no selection, the three buttons must do nothing.
    e.list.deleteButton()->click();
    e.list.upButton()->click();
    e.list.downButton()->click();
    EXPECT_TRUE(e.steps().empty());

    e.add("Delay");
    ASSERT_EQ(e.steps().size(), 1u);
    // Adding also selects the new row, which is what brings up its editor below.
    EXPECT_EQ(e.list.table()->currentRow(), 0);
    EXPECT_EQ(e.cell(0, 0), "Wait");
    EXPECT_EQ(e.cell(0, 1), "1000 ms");
    EXPECT_EQ(e.manager.stack()->currentWidget(), e.manager.delayEditor());
    EXPECT_EQ(e.manager.delayEditor()->nameEdit()->text(), "Wait");
    EXPECT_EQ(e.manager.delayEditor()->waitBox()->value(), 1000);
    EXPECT_EQ(e.manager.titleLabel()->text(), "Wait");

    e.add("Session Control (10)");
    e.add("Security Access (27)");
    e.add("Download Application");
    e.add("ECU Reset (11)");
    e.nextPreset.clear();
    e.list.addButton()->click(); // menu closed: nothing added
    ASSERT_EQ(e.steps().size(), 5u);
    // The first byte is the UDS service and the second its sub-function: 10 03 asks for the
    // extended session, 11 01 for a hard reset.
    EXPECT_EQ(e.steps()[1].payload, (std::vector<uint8_t>{0x10, 0x03}));
    EXPECT_EQ(e.steps()[4].payload, (std::vector<uint8_t>{0x11, 0x01}));
    for (const auto& step : e.steps()) {
        EXPECT_EQ(step.rid, 0x0202);
        EXPECT_FALSE(step.suppress);
    }
    EXPECT_EQ(e.cell(1, 1), "UDS Req");
    EXPECT_EQ(e.cell(2, 1), "Security");
    EXPECT_EQ(e.cell(3, 1), "Download");

    e.select(4);
    e.list.downButton()->click(); // last row: nothing
    EXPECT_EQ(e.steps()[4].desc, "ECU Reset");
    // The step trades places with row 3 and the selection follows it, so the editor stays on the
    // same step.
    e.list.upButton()->click();
    EXPECT_EQ(e.steps()[3].desc, "ECU Reset");
    EXPECT_EQ(e.list.table()->currentRow(), 3);
    EXPECT_EQ(e.manager.genericEditor()->nameEdit()->text(), "ECU Reset");
    e.select(0);
    e.list.upButton()->click(); // row 0: nothing
    EXPECT_EQ(e.steps()[0].desc, "Wait");

    // Removes row 0 and leaves nothing selected; the neighbouring row is not picked instead.
    e.list.deleteButton()->click();
    EXPECT_EQ(e.steps().size(), 4u);
    EXPECT_EQ(e.manager.stack()->currentWidget(), e.manager.placeholder());
    EXPECT_EQ(e.manager.titleLabel()->text(), "No Selection");
}

TEST(EcuCanFlashEditors, GenericEditorWritesRequestsAndKeepsAChecksumStep) {
    Editors e;
    e.add("Session Control (10)");
    auto* generic = e.manager.genericEditor();
    // The addressing choice is stored in the step's action.
    generic->addressingBox()->setCurrentIndex(1);
    EXPECT_EQ(e.steps()[0].action, FLASH_STEP_FUNCTIONAL_REQUEST);
    EXPECT_EQ(e.cell(0, 1), "UDS Req"); // rebuilt only by add, delete, move
    e.add("Delay");
    EXPECT_EQ(e.cell(0, 1), "");

    // Adding the delay selected row 1, so the session step has to be selected again before its
    // payload is edited.
    e.select(0);
    Editors::edit(generic->payloadEdit(), "10 03 FF");
    EXPECT_EQ(e.steps()[0].payload, (std::vector<uint8_t>{0x10, 0x03, 0xFF}));
    {
        // An unfinished pair would be read as other bytes (10 0 as 01 00):
        // refused with the direct send's words, the step's bytes kept.
        Common::ScriptedUiPrompt prompt;
        Editors::edit(generic->payloadEdit(), "10 0");
        EXPECT_EQ(e.steps()[0].payload, (std::vector<uint8_t>{0x10, 0x03, 0xFF}));
        // The refused text is replaced by the stored bytes, written out again as hex.
        EXPECT_EQ(generic->payloadEdit()->text(), "10 03 FF");
        ASSERT_NE(prompt.last(Common::UiPrompt::Kind::Warning), nullptr);
        EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->text,
                  "Hex PDU must have an even number of characters.");
        // The same text left in the field while another editor commits.
        generic->payloadEdit()->setText("22 F1 9");
        // Committing the name checks the payload field as well, so the five digits left there
        // raise the second warning.
        Editors::edit(generic->nameEdit(), "Session");
        EXPECT_EQ(e.steps()[0].payload, (std::vector<uint8_t>{0x10, 0x03, 0xFF}));
        EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 2);
        int pos = 0;
        QString unfinished = "22 F1 9";
        // QLineEdit emits editingFinished only for acceptable input; a stricter validator would
        // hold the edit back without any message.
        EXPECT_EQ(generic->payloadEdit()->validator()->validate(unfinished, pos), QValidator::Acceptable)
            << "an unfinished pair still ends the edit, so it is refused with a word";
    }
    Editors::edit(generic->nameEdit(), "Programming Session");
    EXPECT_EQ(e.cell(0, 0), "Programming Session");
    generic->suppressBox()->setChecked(true);
    EXPECT_TRUE(e.steps()[0].suppress);
    EXPECT_FALSE(generic->routineIdShown());

    // A checksum step comes from the file; selecting and editing it keeps it.
    FlashStepConfig check;
    check.desc = "Check CRC";
    check.action = FLASH_STEP_VERIFY_CHECKSUM;
    check.rid = 0x0202;
    // Pushed behind the list's back, so the table has no row 2 until refresh() runs.
    e.steps().push_back(check);
    e.list.refresh();
    e.select(2);
    EXPECT_EQ(e.manager.stack()->currentWidget(), generic);
    EXPECT_TRUE(generic->routineIdShown());
    EXPECT_EQ(generic->routineIdEdit()->text(), "0202");
    EXPECT_EQ(e.steps()[2].action, FLASH_STEP_VERIFY_CHECKSUM);
    Editors::edit(generic->nameEdit(), "Verify");
    Editors::edit(generic->routineIdEdit(), "FF01");
    EXPECT_EQ(e.steps()[2].action, FLASH_STEP_VERIFY_CHECKSUM);
    EXPECT_EQ(e.steps()[2].rid, 0xFF01);
    EXPECT_EQ(e.steps()[2].desc, "Verify");

    // An action outside 0..6 shows the placeholder under the step's name.
    e.steps()[1].action = 9;
    // Changing the action sends no signal; moving from row 2 to row 1 makes the manager look at
    // it.
    e.select(1);
    EXPECT_EQ(e.manager.stack()->currentWidget(), e.manager.placeholder());
    EXPECT_EQ(e.manager.titleLabel()->text(), "Wait");
}

TEST(EcuCanFlashEditors, DownloadSecurityAndSharedRecordFields) {
    Common::ScriptedUiPrompt prompt;
    Editors e;
    e.add("Download Application");
    e.add("Security Access (27)");
    e.add("Download Application");
    auto* download = e.manager.downloadEditor();
    e.select(0);
    Editors::edit(download->nameEdit(), "Download Boot");
    e.select(2);
    // Path and address are kept once for the application, not per step, so row 0 shows them later
    // although they were entered at row 2.
    Editors::edit(download->pathEdit(), "/images/app.hex");
    // Read as hex without a prefix: "8000" becomes 0x8000, or 32768.
    Editors::edit(download->addressEdit(), "8000");
    EXPECT_EQ(e.config.getFlashConfig().appPath, "/images/app.hex");
    EXPECT_EQ(e.config.getFlashConfig().appAddr, 0x8000u);
    EXPECT_EQ(e.steps()[0].desc, "Download Boot");
    EXPECT_EQ(e.steps()[2].desc, "Download App");
    e.select(0);
    EXPECT_EQ(download->pathEdit()->text(), "/images/app.hex");
    EXPECT_EQ(download->addressEdit()->text(), "8000");
    Editors::edit(download->addressEdit(), "");
    EXPECT_EQ(e.config.getFlashConfig().appAddr, 0u);
    // Text that is not hex leaves the address at 0.
    Editors::edit(download->addressEdit(), "xyz");
    EXPECT_EQ(e.config.getFlashConfig().appAddr, 0u);

    // The answer is queued before the click, since the file prompt takes it while the click is
    // being handled.
    prompt.answer(QStringLiteral("/images/other.s19"));
    download->browseButton()->click();
    const auto* request = prompt.last(Common::UiPrompt::Kind::OpenFile);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->title, "Select Firmware");
    EXPECT_EQ(request->filter, "Binary/Hex (*.bin *.hex *.s19)");
    EXPECT_EQ(e.config.getFlashConfig().appPath, "/images/other.s19");

    // A flash-driver step edits the driver's path and address.
    FlashStepConfig driver;
    driver.desc = "Driver";
    driver.action = FLASH_STEP_DOWNLOAD_DRIVER;
    e.steps().push_back(driver);
    e.list.refresh();
    e.select(3);
    Editors::edit(download->pathEdit(), "/images/drv.bin");
    Editors::edit(download->addressEdit(), "20000000");
    EXPECT_EQ(e.config.getFlashConfig().drvPath, "/images/drv.bin");
    EXPECT_EQ(e.config.getFlashConfig().drvAddr, 0x20000000u);
    // The same editor picks its target by the step's action, so the driver edits must leave the
    // application path alone.
    EXPECT_EQ(e.config.getFlashConfig().appPath, "/images/other.s19");

    e.select(1);
    auto* security = e.manager.securityEditor();
    EXPECT_EQ(e.manager.stack()->currentWidget(), security);
    EXPECT_EQ(security->levelBox()->value(), 1);
    // The box shows its value in hex, so 0x11 set below is 17 in decimal.
    EXPECT_EQ(security->levelBox()->text(), "0x1");
    security->levelBox()->setValue(0x11);
    EXPECT_EQ(e.config.getFlashConfig().secLevel, 0x11);
}

// Adding, deleting and moving steps moves the vector's storage: an editor
// bound to a step before the change must never write afterwards.
TEST(EcuCanFlashEditors, EditorsNeverWriteAfterTheListChanged) {
    Editors e;
    e.add("Delay");
    auto* delay = e.manager.delayEditor();
    EXPECT_EQ(delay->stepIndex(), 0);
    for (int i = 0; i < 20; ++i)
        e.add("ECU Reset (11)"); // the vector grows and moves
    // -1 means bound to no step. The widgets still exist and react to changes made from code, so
    // the next two edits must go nowhere.
    EXPECT_EQ(delay->stepIndex(), -1);
    delay->waitBox()->setValue(5);
    Editors::edit(delay->nameEdit(), "stale");
    EXPECT_EQ(e.steps()[0].delay, 1000);
    EXPECT_EQ(e.steps()[0].desc, "Wait");

    e.select(0);
    EXPECT_EQ(delay->stepIndex(), 0);
    // Rows 0 and 1 trade places and the editor is bound again, now to index 1, so 250 lands on the
    // delay and not on the reset now at row 0.
    e.list.downButton()->click(); // the delay moves to row 1 and stays selected
    EXPECT_EQ(delay->stepIndex(), 1);
    delay->waitBox()->setValue(250);
    EXPECT_EQ(e.steps()[1].delay, 250);
    EXPECT_EQ(e.steps()[0].desc, "ECU Reset");
    e.list.deleteButton()->click();
    EXPECT_EQ(delay->stepIndex(), -1);
    delay->waitBox()->setValue(7);
    // After the delete another step sits at index 1; a binding left over from before would have
    // written 7 into it.
    for (const auto& step : e.steps())
        EXPECT_NE(step.delay, 7);
}
