// The protocol settings, UI & Logs and security dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "diag/udscan/UdsCanSecuritySettingsDialog.h"
#include "diag/udscan/UdsCanSettingsDialog.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Presses the real button, so the dialog's own accept or reject handling runs as it would for a
// user. The dialog must hold a button box that contains `which`: both lookups are used without a
// check.
void clickButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

} // namespace

// `session` refers to the object inside `config`, so a read straight after an edit shows that the
// widget has stored it with no save or OK step in between.
TEST(UdsCanSessionEditor, EditsAreWrittenThroughAtOnce) {
    UdsCanUiConfiguration config;
    UdsCanSessionConfigWidget editor(&config);
    UdsSessionConfig& session = config.getSessionConfig();
    // The identifier field reads its text as hexadecimal without a prefix: "7E0" becomes 0x7E0,
    // not an error and not a decimal number.
    editor.rangeMinEdit()->setText("7E0");
    EXPECT_EQ(session.funcResMin, 0x7E0u);
    // An emptied identifier field stores 0 instead of keeping the last valid number. The tester
    // present identifier below follows the same rule.
    editor.rangeMinEdit()->clear();
    EXPECT_EQ(session.funcResMin, 0u);
    editor.customIdEdit()->clear();
    EXPECT_EQ(session.testerPresentId, 0u);
    editor.padByteEdit()->setText("55");
    EXPECT_EQ(session.padByte, 0x55);
    editor.nCrSpin()->setValue(2500);
    EXPECT_EQ(session.N_Cr, 2500u);
    editor.protocolCombo()->setCurrentIndex(2);
    EXPECT_EQ(session.can_type, 2);
    editor.subFunctionCombo()->setCurrentIndex(0);
    EXPECT_EQ(session.testerPresentSubFunc, 0x00);
    editor.padSizeSpin()->setValue(8);
    EXPECT_EQ(session.padSize, 8);
}

// The constructor fills the widgets from the session, so the odd values have to be in place before
// the editor exists. Numbers out of range are clamped and written back, while a choice missing
// from the combo box is left alone.
TEST(UdsCanSessionEditor, FillingClampsSpinBoxesAndKeepsUnknownChoices) {
    UdsCanUiConfiguration config;
    UdsSessionConfig& session = config.getSessionConfig();
    session.N_Cr = 90000;
    session.padSize = 12;
    session.testerPresentSubFunc = 0x01;
    session.funcResMin = 0x700;
    UdsCanSessionConfigWidget editor(&config);
    EXPECT_EQ(editor.nCrSpin()->value(), 60000);
    // The clamp reaches the session too: 90000 becomes 60000 and a pad size of 12 becomes 8, so
    // the number shown is also the number in use.
    EXPECT_EQ(session.N_Cr, 60000u);
    EXPECT_EQ(session.padSize, 8);
    // 0x01 has no item, so the first one is shown. Filling must not store that item's value, or
    // merely opening the editor would change the session.
    EXPECT_EQ(editor.subFunctionCombo()->currentIndex(), 0);
    EXPECT_EQ(session.testerPresentSubFunc, 0x01) << "kept until the user picks an item";
    EXPECT_EQ(editor.rangeMinEdit()->text(), "700");
    // Byte fields are padded to two digits, so 0 reads "00". Identifier fields are not: an
    // identifier of 0 reads "0" in the restore test below.
    EXPECT_EQ(editor.stMinEdit()->text(), "00");
    EXPECT_EQ(editor.padByteEdit()->text(), "AA");
}

// Group boxes and buttons take a single "&" for a mnemonic: texts with an
// ampersand show it as written, not as an underlined blank.
TEST(UdsCanSettingsDialog, AmpersandsShowAsWritten) {
    UdsCanUiConfiguration config;
    UdsCanSettingsDialog settings(&config);
    UdsCanUiConfigDialog uiSettings(&config);
    QStringList groups;
    // The casts give both dialogs one common type, which the braced list needs to be iterable.
    for (const QDialog* dialog : {static_cast<QDialog*>(&settings), static_cast<QDialog*>(&uiSettings)}) {
        EXPECT_TRUE(HxTest::strayMnemonics(*dialog).isEmpty())
            << HxTest::strayMnemonics(*dialog).join(QStringLiteral(" | ")).toStdString();
        for (const QGroupBox* group : dialog->findChildren<QGroupBox*>())
            groups << HxTest::shownText(group->title());
    }
    // Titles are compared as displayed. Qt draws "&&" as one ampersand and takes a single "&" as a
    // mnemonic marker, so comparing the raw title would test the escaping instead of what the user
    // sees.
    EXPECT_TRUE(groups.contains("Addressing & Frame Format")) << groups.join(", ").toStdString();
    EXPECT_TRUE(groups.contains("Logging & Display")) << groups.join(", ").toStdString();
    EXPECT_EQ(HxTest::shownText(settings.uiSettingsButton()->text()), "UI & Logs...");
    EXPECT_TRUE(HxTest::saveScreenshot(settings, "uds_can_settings_dialog.png"));
    EXPECT_TRUE(HxTest::saveScreenshot(uiSettings, "uds_can_ui_settings_dialog.png"));
}

TEST(UdsCanSettingsDialog, RestoreDefaultsAsksAndKeepsThePhysicalIdentifiers) {
    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
    UdsSessionConfig& session = config.getSessionConfig();
    // The values differ from the defaults expected further down, such as 77 against 1000 for N_As
    // and 0x18DB33F1 against 0x7DF for the functional identifier, so a reset value and a kept one
    // can be told apart.
    session.request_id = 0x18DA10F1;
    session.response_id = 0x18DAF110;
    session.functional_id = 0x18DB33F1;
    session.N_As = 77;
    UdsCanSettingsDialog dialog(&config);
    EXPECT_EQ(dialog.windowTitle(), "UDS CAN Protocol Settings");

    // The answer is queued before the click because the question is asked, and answered, while the
    // click is being handled.
    prompt.answerButton(QMessageBox::No);
    dialog.restoreButton()->click();
    EXPECT_EQ(session.N_As, 77u);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Question)->text,
              "Are you sure you want to reset all UDS session parameters to defaults?");

    // Moves the protocol off its first entry, so that "Classic CAN" after the reset proves the
    // combo box was filled again.
    dialog.sessionEditor()->protocolCombo()->setCurrentIndex(1);
    prompt.answerButton(QMessageBox::Yes);
    dialog.restoreButton()->click();
    EXPECT_EQ(session.N_As, 1000u);
    EXPECT_EQ(session.functional_id, 0x7DFu);
    EXPECT_EQ(session.request_id, 0x18DA10F1u);
    EXPECT_EQ(session.response_id, 0x18DAF110u);
    // The editor stays open across the reset. It has to show the defaults as well, or the user
    // would go on editing from stale fields.
    const UdsCanSessionConfigWidget* editor = dialog.sessionEditor();
    EXPECT_EQ(editor->protocolCombo()->currentText(), "Classic CAN");
    EXPECT_EQ(editor->rangeMinEdit()->text(), "700");
    EXPECT_EQ(editor->rangeMaxEdit()->text(), "7FF");
    EXPECT_EQ(editor->nArSpin()->value(), 5000);
    EXPECT_EQ(editor->maxNrc78Spin()->value(), 5);
    EXPECT_EQ(editor->intervalSpin()->value(), 2000);
    EXPECT_EQ(editor->subFunctionCombo()->currentData().toInt(), 0x80);
    EXPECT_EQ(editor->customIdEdit()->text(), "0");
    EXPECT_EQ(editor->padSizeSpin()->value(), 0);
    EXPECT_EQ(editor->padByteEdit()->text(), "AA");
}

TEST(UdsCanSettingsDialog, UiAndLogsAppliesOnOkOnly) {
    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
    // 50 lies below the spin box's minimum of 100, which makes it visible when a clamped number is
    // stored and when it is merely shown.
    config.getUiLogConfig().maxLogRows = 50;
    UdsCanSettingsDialog dialog(&config);

    // The handler takes the user's place while the sub-dialog is open, and its return value serves
    // as the dialog's result. The cast to a reference throws if another type of dialog turns up.
    prompt.onDialog([](QDialog& ui) {
        auto& sub = dynamic_cast<UdsCanUiConfigDialog&>(ui);
        EXPECT_EQ(sub.maxLogRowsSpin()->value(), 100);
        sub.filterCheck()->setChecked(false);
        clickButton(ui, QDialogButtonBox::Cancel);
        return ui.result();
    });
    dialog.uiSettingsButton()->click();
    // After Cancel neither the unticked filter nor the clamp from 50 to 100 has reached the
    // configuration. The session editor, by contrast, writes its clamp back at once.
    EXPECT_EQ(config.getUiLogConfig().maxLogRows, 50);
    EXPECT_TRUE(config.getUiLogConfig().filter3ELog);

    prompt.onDialog([](QDialog& ui) {
        auto& sub = dynamic_cast<UdsCanUiConfigDialog&>(ui);
        sub.scanTimeoutSpin()->setValue(6000);
        clickButton(ui, QDialogButtonBox::Ok);
        return ui.result();
    });
    dialog.uiSettingsButton()->click();
    // OK stores the untouched fields along with the edited one, so the row limit goes from 50 to
    // the 100 that was on display.
    EXPECT_EQ(config.getUiLogConfig().maxLogRows, 100);
    EXPECT_EQ(config.getUiLogConfig().funcTimeout, 6000);
}

TEST(UdsCanSecurityDialog, NoneKeepsTheTextsAndUnknownValuesFallBack) {
    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
    UdsSecurityConfig& security = config.getSecurityConfig();
    // Neither 7 nor 5 matches an item. The dialog opens on "None" and the first byte order, and
    // accepting it replaces the unknown values with -1 and 0.
    security.algoType = 7;
    security.seedOrder = 5;
    {
        UdsCanSecuritySettingsDialog dialog(&config);
        EXPECT_EQ(dialog.algorithmCombo()->currentText(), "None (Disabled)");
        // The dialog is never shown, so isVisible() would be false for its children whatever their
        // state. isHidden() tells whether the group itself was hidden.
        EXPECT_TRUE(dialog.generateKeyExGroup()->isHidden());
        EXPECT_TRUE(dialog.customGroup()->isHidden());
        dialog.dllPathEdit()->setText("/opt/keys/libkey.so");
        dialog.variantEdit()->setText("V9");
        // Longer than the field on purpose: 300 characters are cut to 255, and the stored text
        // still ends in a terminator, which the std::string conversion below relies on.
        dialog.functionNameEdit()->setText(QString(300, 'f'));
        dialog.accept();
    }
    EXPECT_EQ(security.algoType, -1);
    EXPECT_EQ(security.seedOrder, 0);
    EXPECT_STREQ(security.dllPath, "/opt/keys/libkey.so");
    EXPECT_STREQ(security.canoeVariant, "V9");
    EXPECT_EQ(std::string(security.funcName), std::string(255, 'f'));
}

TEST(UdsCanSecurityDialog, VariantAndByteOrderSurviveAndCancelChangesNothing) {
    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
    {
        UdsCanSecuritySettingsDialog dialog(&config);
        // Item index and stored value differ by one: "None" at index 0 stores -1, and this item at
        // index 1 stores 0, as the second dialog confirms.
        dialog.algorithmCombo()->setCurrentIndex(1);
        EXPECT_FALSE(dialog.generateKeyExGroup()->isHidden());
        EXPECT_TRUE(dialog.customGroup()->isHidden());
        dialog.variantEdit()->setText("V1");
        dialog.seedOrderCombo()->setCurrentIndex(1);
        dialog.accept();
    }
    {
        UdsCanSecuritySettingsDialog dialog(&config);
        EXPECT_EQ(dialog.algorithmCombo()->currentData().toInt(), 0);
        EXPECT_FALSE(dialog.generateKeyExGroup()->isHidden()) << "opens on the stored algorithm's group";
        EXPECT_EQ(dialog.variantEdit()->text(), "V1");
        EXPECT_EQ(dialog.seedOrderCombo()->currentText(), "Little Endian");

        prompt.answer(QStringLiteral("/tmp/libpicked.so"));
        dialog.browseButton()->click();
        const auto* request = prompt.last(UiPrompt::Kind::OpenFile);
        // Stops here when no file dialog was requested, since the next lines read through the
        // pointer.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->title, "Select Security Algorithm DLL");
        EXPECT_EQ(request->filter, "Dynamic Link Libraries (*.so *.dll);;All Files (*)");
        EXPECT_EQ(dialog.dllPathEdit()->text(), "/tmp/libpicked.so");
        dialog.algorithmCombo()->setCurrentIndex(2);
        EXPECT_FALSE(dialog.customGroup()->isHidden());
        // Drops two pending changes at once, the picked path and the switch to the custom
        // algorithm. What the first dialog accepted has to remain.
        dialog.reject();
    }
    EXPECT_EQ(config.getSecurityConfig().algoType, 0);
    EXPECT_STREQ(config.getSecurityConfig().dllPath, "");
    EXPECT_STREQ(config.getSecurityConfig().canoeVariant, "V1");
    EXPECT_EQ(config.getSecurityConfig().seedOrder, 1);
}
