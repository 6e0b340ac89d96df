/*
 * Checks the CAN bit timing arithmetic and the dialog that edits one channel's timing record. The
 * arithmetic tests call plain functions with no store or window. The dialog tests work on device 3
 * in the shared store: the dialog loads a record into its boxes, and only an accepted Apply writes
 * it back. A scripted prompt stands in for the message boxes, so a test sets its answer before the
 * click that raises the question.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSpinBox>

#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciTypes.h"
#include "vci/ui/HxVciCanConfigDialog.h"
#include "vci/ui/HxVciCanTiming.h"

using Kind = Common::UiPrompt::Kind;
namespace T = HxVciCanTiming;

namespace {

TEST(HxVciCanTiming, SamplePointsColoursAndDividers) {
    struct Case {
        uint32_t rate;
        int seg1, seg2;
        double samplePoint;
        const char* style;
        double divider;
        bool valid;
    };
    // Sample point is (1 + seg1) / (1 + seg1 + seg2) and the divider is 80 MHz / (rate * (1 + seg1
    // + seg2)). For 500000 with 31/8 that gives 32/40 = 80% and 80000000 / 20000000 = 4. With 30/8
    // it gives 31/39 = 79.487% and 4.1026, which is not whole and so not valid.
    const Case cases[] = {
        {500000, 31, 8, 80.0, "color: green;", 4.0, true},     // nominal default
        {2000000, 15, 4, 80.0, "color: green;", 2.0, true},    // data default
        {500000, 30, 8, 79.487, "color: green;", 4.1026, false},
        {8000000, 7, 2, 80.0, "color: green;", 1.0, true},
        {500000, 64, 1, 98.485, "color: red;", 80.0 / 33.0, false},
        {500000, 12, 5, 72.222, "color: orange;", 80.0 / 9.0, false},
        {500000, 13, 4, 77.778, "color: green;", 80.0 / 9.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.seg1 << "/" << c.seg2);
        EXPECT_NEAR(T::samplePointPercent(c.seg1, c.seg2), c.samplePoint, 0.001);
        EXPECT_EQ(T::samplePointStyle(T::samplePointPercent(c.seg1, c.seg2)), QLatin1String(c.style));
        EXPECT_NEAR(T::divider(c.rate, c.seg1, c.seg2), c.divider, 0.0001);
        EXPECT_EQ(T::isDividerValid(T::divider(c.rate, c.seg1, c.seg2)), c.valid);
    }
    // The fraction rule at its edges, and the colour bands' borders.
    EXPECT_TRUE(T::isDividerValid(3.995));
    // The tolerance works on both sides of a whole number: 3.995 and 4.009 pass, while 3.98, which
    // is 0.02 away, does not.
    EXPECT_FALSE(T::isDividerValid(3.98));
    EXPECT_TRUE(T::isDividerValid(4.009));
    // Zero is a whole number but no usable divider. It is also what divider() returns for a rate
    // of 0, checked below, so a missing rate ends up as invalid instead of as a division by zero.
    EXPECT_FALSE(T::isDividerValid(0.0));
    // Green includes both of its borders, 75 and 87.5. Orange lies on either side of it, and the
    // 98.485 case in the table shows red further out.
    EXPECT_EQ(T::samplePointStyle(70.0), QStringLiteral("color: orange;"));
    EXPECT_EQ(T::samplePointStyle(75.0), QStringLiteral("color: green;"));
    EXPECT_EQ(T::samplePointStyle(87.5), QStringLiteral("color: green;"));
    EXPECT_EQ(T::samplePointStyle(90.0), QStringLiteral("color: orange;"));
    EXPECT_EQ(T::divider(0, 31, 8), 0.0);
}

TEST(HxVciCanTiming, WarningTextNamesOnlyTheInvalidPhase) {
    EXPECT_TRUE(T::invalidTimingText(500000, 31, 8, 2000000, 15, 4).isEmpty());
    EXPECT_EQ(T::invalidTimingText(500000, 30, 8, 2000000, 15, 4),
              QStringLiteral("Timing parameters are invalid and may cause communication errors.\n\n"
                             "Nominal timing: 80 MHz / (30 + 8 + 1) * 500000 bps = 4.1026 (not an integer)\n"
                             "\n\nDo you want to continue anyway?"));
    // Only data seg1 is off, 14 instead of 15: 80000000 / (19 * 2000000) = 2.1053. The nominal
    // line must then be missing altogether.
    const QString dataOnly = T::invalidTimingText(500000, 31, 8, 2000000, 14, 4);
    EXPECT_FALSE(dataOnly.contains(QStringLiteral("Nominal")));
    EXPECT_TRUE(dataOnly.contains(QStringLiteral("Data timing: 80 MHz / (14 + 4 + 1) * 2000000 bps = 2.1053 (not an integer)\n\n")));
}

// Puts device 3 with two default CAN channels into the process-wide store, and clears the store
// before and after so that no test sees another's records.
class CanConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        store().clear();
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        ASSERT_EQ(store().addDevice(3, device), 0);
    }
    void TearDown() override { store().clear(); }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Points into the store itself, so a test can both prepare a record and read what the dialog
    // saved. The cast relies on the CAN protocol argument.
    static HxVciCanChannelConfig* record(int channel) {
        return static_cast<HxVciCanChannelConfig*>(store().channelConfig(3, HxVciProtocolCan, channel));
    }
    // Exists before SetUp and outlives the dialogs a test creates, so it also catches a message
    // raised in a dialog's constructor.
    Common::ScriptedUiPrompt prompt;
};

TEST_F(CanConfigDialogTest, OpensWithTheRecordAndShowsDefaultsValid) {
    // Channels count from 0 here and from 1 in the title, so channel 1 shows as CAN2. The record
    // was never edited, so the values below are the defaults of the record type.
    HxVciCanConfigDialog dialog(3, 1);
    ASSERT_TRUE(dialog.isLoaded());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CAN FD Advanced Configuration - Device 3 CAN2"));
    EXPECT_EQ(dialog.nominalSeg1Box()->value(), 31);
    EXPECT_EQ(dialog.dataSeg2Box()->value(), 4);
    EXPECT_TRUE(dialog.resistorBox()->isChecked());
    EXPECT_EQ(dialog.nominalSamplePointLabel()->text(), QStringLiteral("80.0%"));
    EXPECT_EQ(dialog.nominalSamplePointLabel()->styleSheet(), QStringLiteral("color: green;"));
    EXPECT_EQ(dialog.nominalValidityLabel()->text(), QStringLiteral("Valid"));
    EXPECT_EQ(dialog.dataValidityLabel()->text(), QStringLiteral("Valid"));

    // 30 + 8 + 1 = 39 time quanta give a divider of 4.1026. The label follows at once, but Apply
    // stays enabled because bad timing leads to a question and not to a block.
    dialog.nominalSeg1Box()->setValue(30);
    EXPECT_EQ(dialog.nominalValidityLabel()->text(), QStringLiteral("Invalid divider"));
    EXPECT_EQ(dialog.nominalValidityLabel()->styleSheet(), QStringLiteral("color: red; font-weight: bold;"));
    EXPECT_TRUE(dialog.applyButton()->isEnabled());
}

// Opened as the user opens it, every control gets the room its texts need
// (a fixed size squeezed the spin boxes into lines), and never less than
// 450 x 420.
TEST_F(CanConfigDialogTest, OpensAtTheSizeItsLayoutNeeds) {
    HxVciCanConfigDialog dialog(3, 1);
    dialog.show();
    // Lets the pending show and layout events run, since the sizes below are final only after
    // that.
    QCoreApplication::processEvents();
    EXPECT_GE(dialog.width(), 450);
    EXPECT_GE(dialog.height(), 420);
    // The grey lines wrap: the height the layout needs depends on the width.
    EXPECT_GE(dialog.width(), dialog.layout()->sizeHint().width());
    EXPECT_GE(dialog.height(), dialog.layout()->totalHeightForWidth(dialog.width()));
    for (QSpinBox* box :
         {dialog.nominalSeg1Box(), dialog.nominalSeg2Box(), dialog.dataSeg1Box(), dialog.dataSeg2Box()}) {
        EXPECT_GE(box->height(), box->sizeHint().height()) << box->value();
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->value();
    }
    for (QPushButton* button : {dialog.applyButton(), dialog.resetButton()})
        EXPECT_GE(button->height(), button->sizeHint().height());
}

TEST_F(CanConfigDialogTest, MissingRecordRefusesToOpen) {
    // The device has channels 0 and 1 only. The failure is reported during construction, and
    // isLoaded() tells the caller not to go on with the dialog.
    HxVciCanConfigDialog dialog(3, 5);
    EXPECT_FALSE(dialog.isLoaded());
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to get CAN configuration"));
}

TEST_F(CanConfigDialogTest, ResetStoresNothingUntilApply) {
    // Three values away from the defaults, so that a reset that wrote straight to the record would
    // be noticed.
    record(0)->nominalSeg1 = 20;
    record(0)->dataSeg2 = 2;
    record(0)->terminalResistorEnabled = false;
    {
        HxVciCanConfigDialog dialog(3, 0);
        // Reset fills the boxes only. Rejecting afterwards must leave the stored 20 and the
        // disabled resistor as they were.
        dialog.resetButton()->click();
        EXPECT_EQ(dialog.nominalSeg1Box()->value(), 31);
        dialog.reject();
    }
    EXPECT_EQ(record(0)->nominalSeg1, 20);
    EXPECT_FALSE(record(0)->terminalResistorEnabled);

    HxVciCanConfigDialog dialog(3, 0);
    // The same reset followed by Apply does reach the record. The defaults give whole dividers, 4
    // and 2, so no warning may appear.
    dialog.resetButton()->click();
    dialog.applyButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(record(0)->nominalSeg1, 31);
    EXPECT_EQ(record(0)->nominalSeg2, 8);
    EXPECT_EQ(record(0)->dataSeg1, 15);
    EXPECT_EQ(record(0)->dataSeg2, 4);
    EXPECT_TRUE(record(0)->terminalResistorEnabled);
    EXPECT_EQ(prompt.count(Kind::Warning), 0);
}

TEST_F(CanConfigDialogTest, InvalidTimingAsksAndNoStoresNothing) {
    HxVciCanConfigDialog dialog(3, 0);
    dialog.nominalSeg1Box()->setValue(30);
    // The click below asks its question before it returns, so the answer has to be waiting.
    prompt.answerButton(QMessageBox::No);
    dialog.applyButton()->click();
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Invalid Parameters"));
    EXPECT_TRUE(prompt.last(Kind::Warning)->text.contains(QStringLiteral("= 4.1026 (not an integer)")));
    EXPECT_EQ(prompt.last(Kind::Warning)->buttons, QMessageBox::Yes | QMessageBox::No);
    // After No the record still holds the default 31, and the dialog keeps the entered 30 for the
    // second attempt.
    EXPECT_EQ(record(0)->nominalSeg1, 31);

    // Apply asks again on the second click. Yes stores the odd timing as entered and closes the
    // dialog as accepted.
    prompt.answerButton(QMessageBox::Yes);
    dialog.applyButton()->click();
    EXPECT_EQ(record(0)->nominalSeg1, 30);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A picture of the dialog at the size it opens with, for review
// (scripts/screenshots.sh keeps it).
TEST_F(CanConfigDialogTest, Screenshot) {
    HxVciCanConfigDialog dialog(3, 1);
    EXPECT_TRUE(HxTest::saveScreenshot(dialog, "can_fd_bit_timing_dialog.png"));
}

} // namespace
