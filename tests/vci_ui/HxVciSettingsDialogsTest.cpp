/*
 * Drives the settings dialogs through their own buttons and checks the titles, texts and values
 * they leave behind, along with the baud rate lists and parser. Message boxes are answered by a
 * ScriptedUiPrompt, which must exist before the click that asks. The time dialog reads its manager
 * when it is built and writes the display mode back on OK. The version dialog takes its devices
 * from the shared store, so the test fills the store before creating the dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HXVciTimeDialog.h"
#include "vci/ui/HxVciBusLoadView.h"
#include "vci/ui/HxVciBaudRates.h"
#include "vci/ui/HxVciVersionDialog.h"

using Kind = Common::UiPrompt::Kind;

namespace {

// A group box takes a single "&" for a mnemonic: the title shows its
// ampersand as written.
TEST(HxVciBusLoadView, AmpersandInATitleShowsAsWritten) {
    HxVciBusLoadView view;
    EXPECT_TRUE(HxTest::strayMnemonics(view).isEmpty())
        << HxTest::strayMnemonics(view).join(QStringLiteral(" | ")).toStdString();
    // All titles are collected before the check, so a failure can print what the view really
    // shows.
    QStringList titles;
    for (const QGroupBox* group : view.findChildren<QGroupBox*>())
        titles << HxTest::shownText(group->title());
    EXPECT_TRUE(titles.contains("Bus Load & Statistics")) << titles.join(", ").toStdString();
    EXPECT_TRUE(HxTest::saveScreenshot(view, "bus_load_view.png"));
}

TEST(HXVciTimeDialog, ShowsTheManagerDefaultsAndOkApplies) {
    HxVciDeviceManager manager;
    HXVciTimeDialog dialog(manager);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Device Time Settings"));
    // Mode 2 is the manager's default. The factor box shows its value but can't be used while this
    // mode is selected.
    EXPECT_TRUE(dialog.modeButton(2)->isChecked());
    EXPECT_EQ(dialog.modeButton(3)->text(), QStringLiteral("Delta Time (\u0394 0.001234 s)"));
    EXPECT_EQ(dialog.factorBox()->currentText(), QStringLiteral("Microseconds (1000000.0)"));
    EXPECT_FALSE(dialog.factorBox()->isEnabled());

    // Cancel leaves the manager at mode 2 but doesn't reset the radio button. The later click on
    // OK therefore applies the same choice, 3, without selecting it again.
    dialog.modeButton(3)->setChecked(true);
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(manager.timeDisplayMode(), 2);
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(manager.timeDisplayMode(), 3);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A stored factor need not equal a preset exactly: 1000.0004 is 0.0004 away from 1000 and selects
// that entry, so the list keeps its four items. 500 is near no preset and is appended as a fifth.
TEST(HXVciTimeDialog, FactorsMatchWithinAThousandthOrAreAddedAsCustom) {
    struct Case {
        double factor;
        const char* shown;
        int count;
    };
    const Case cases[] = {{1000.0004, "Milliseconds (1000.0)", 4}, {500.0, "Custom (500)", 5}};
    for (const Case& c : cases) {
        HxVciDeviceManager manager;
        // Has to happen before the dialog is created, because the selected entry follows from the
        // factor found at that moment.
        manager.timeManager()->setTimeScaleFactor(c.factor);
        HXVciTimeDialog dialog(manager);
        EXPECT_EQ(dialog.factorBox()->currentText(), QLatin1String(c.shown));
        EXPECT_EQ(dialog.factorBox()->count(), c.count);
    }
}

TEST(HXVciTimeDialog, ResetAsksAndYesResetsAtOnce) {
    // Takes the place of real message boxes, which would wait for a user. It records each prompt
    // and answers a question with No unless told otherwise.
    Common::ScriptedUiPrompt prompt;
    HxVciDeviceManager manager;
    HXVciTimeDialog dialog(manager);
    QSignalSpy reset(&dialog, &HXVciTimeDialog::sigResetTime);
    dialog.resetButton()->click(); // default No
    // Refusing must stay silent: no signal and no message that claims a reset.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(prompt.count(Kind::Information), 0);
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Reset Global Reference Time"));

    // Changes the mode without confirming it, to show that a reset doesn't carry the choice along.
    dialog.modeButton(0)->setChecked(true);
    // Sets the answer in advance, since the question is asked and answered inside the click that
    // follows.
    prompt.answerButton(QMessageBox::Yes);
    dialog.resetButton()->click();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(prompt.last(Kind::Information)->text,
              QStringLiteral("Global reference time has been reset to current time."));
    dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(manager.timeDisplayMode(), 2); // the mode waits for OK
}

TEST(HxVciVersionDialog, VersionTextsAndAClosedDevice) {
    // One byte for each part, highest first: 0x02010007 splits into 02, 01, 00 and 07. Zero parts
    // are still written out.
    EXPECT_EQ(HxVciVersionDialog::firmwareText(0x02010007), QStringLiteral("v2.1.0.7"));
    EXPECT_EQ(HxVciVersionDialog::firmwareText(0), QStringLiteral("v0.0.0.0"));
    // The version is compared exactly, the date and time only by their shape. The day may have one
    // or two digits, with exactly one space before it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^v1\\.6\\.0 [A-Z][a-z]{2} \\d{1,2} \\d{4} \\d{2}:\\d{2}:\\d{2}$"))
                    .match(HxVciVersionDialog::versionLabelText())
                    .hasMatch());

    Common::ScriptedUiPrompt prompt;
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    // Added before the dialog exists, so that its device box has an entry. The device is never
    // opened, which is what the query has to report.
    ASSERT_EQ(store.addDevice(3, HxVciDeviceConfig()), 0);
    HxVciVersionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("HXMaster Version Information"));
    EXPECT_EQ(dialog.deviceBox()->currentText(), QStringLiteral("Device 3"));
    dialog.queryButton()->click();
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("The current Device 3 is not open"));
    store.clear();
}

TEST(HxVciVersionDialog, HelpNamesAMissingDocument) {
    Common::ScriptedUiPrompt prompt;
    // The path is relative, so the test depends on the working directory; if the document were
    // there, no warning would appear.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("doc/HXMaster.pdf")));
    HxVciVersionDialog dialog;
    dialog.helpButton()->click();
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_TRUE(prompt.last(Kind::Warning)->text.contains(QStringLiteral("doc/HXMaster.pdf")))
        << prompt.last(Kind::Warning)->text.toStdString();
    // The dialog looks for the file first and hands nothing to the system viewer when it is
    // missing.
    EXPECT_EQ(prompt.count(Kind::OpenUrl), 0);
}

TEST(HxVciBaudRates, ListsAndTypedRates) {
    EXPECT_EQ(canBaudRateItems().size(), 15u);
    EXPECT_EQ(canFdBaudRateItems().size(), 13u);
    EXPECT_EQ(linBaudRateItems().size(), 5u);
    // Pins positions as well as values, so inserting or sorting entries breaks this check. 33333
    // is the last of the 15 CAN rates, although it is smaller than the one at position 9.
    EXPECT_EQ(canBaudRateItems()[9].second, 83300u);
    EXPECT_EQ(canBaudRateItems()[14].second, 33333u);
    struct Case {
        const char* text;
        HxVciBaudBounds bounds;
        uint32_t expected; // 0: refused
    };
    // 10000 is accepted and 9999 refused, which fixes the lower CAN limit. The text must be a
    // plain number: a unit, a sign or an empty field is refused, and so is a value of 20 digits
    // that no integer type here could hold.
    const Case cases[] = {
        {"500000", HxVciCanBaudBounds, 500000},  {"10000", HxVciCanBaudBounds, 10000},
        {"9999", HxVciCanBaudBounds, 0},         {"10000001", HxVciCanBaudBounds, 0},
        {"9600", HxVciLinBaudBounds, 9600},      {"2400", HxVciLinBaudBounds, 2400},
        {"20001", HxVciLinBaudBounds, 0},        {"999", HxVciLinBaudBounds, 0},
        {"500 kbit/s", HxVciCanBaudBounds, 0},   {"", HxVciCanBaudBounds, 0},
        {"-500000", HxVciCanBaudBounds, 0},      {"99999999999999999999", HxVciCanBaudBounds, 0},
    };
    for (const Case& c : cases) {
        const auto rate = parseTypedBaudRate(QString::fromLatin1(c.text), c.bounds);
        // A refused rate has no value and is folded to 0, which works because no accepted case
        // expects 0.
        EXPECT_EQ(rate.value_or(0), c.expected) << c.text;
    }
}

} // namespace
