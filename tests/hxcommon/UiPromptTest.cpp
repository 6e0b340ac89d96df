#include <gtest/gtest.h>

#include "hxcommon/UiPrompt.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using Kind = Common::UiPrompt::Kind;

TEST(UiPrompt, ScriptedAnswersInOrderAndRecordsRequests) {
    ScriptedUiPrompt prompt;
    prompt.answerButton(QMessageBox::Yes);
    prompt.answer(QStringLiteral("renamed"));
    prompt.answer(42);
    prompt.answer(QStringLiteral("/tmp/trace.asc"));

    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Are you sure?"), QMessageBox::Yes);
    QString text = QStringLiteral("initial");
    EXPECT_TRUE(UiPrompt::instance().inputText(nullptr, "Rename", "Name:", text));
    EXPECT_EQ(text, QStringLiteral("renamed"));
    int number = 0;
    EXPECT_TRUE(UiPrompt::instance().inputInt(nullptr, "Count", "n:", number, 0, 10, 1));
    EXPECT_EQ(number, 10); // clamped to the dialog's range
    EXPECT_EQ(UiPrompt::instance().saveFileName(nullptr, "Save", QString(), QString()),
              QStringLiteral("/tmp/trace.asc"));

    ASSERT_EQ(prompt.requests().size(), 4u);
    EXPECT_EQ(prompt.requests()[0].kind, Kind::Question);
    EXPECT_EQ(prompt.requests()[0].title, QStringLiteral("Tips"));
    EXPECT_EQ(prompt.requests()[0].text, QStringLiteral("Are you sure?"));
    EXPECT_EQ(prompt.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(prompt.last(Kind::InputText)->text, QStringLiteral("Name:"));
    EXPECT_EQ(prompt.pendingAnswers(), 0u);
}

TEST(UiPrompt, UnscriptedRequestsTakeTheSafeAnswer) {
    ScriptedUiPrompt prompt;
    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Close?"), QMessageBox::No);
    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Close?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
    EXPECT_EQ(UiPrompt::critical(nullptr, "error", "boom"), QMessageBox::Ok);
    QString text = QStringLiteral("kept");
    EXPECT_FALSE(UiPrompt::instance().inputText(nullptr, "t", "l", text));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_TRUE(UiPrompt::instance().openFileName(nullptr, "Open", QString(), QString()).isEmpty());
    EXPECT_EQ(prompt.count(Kind::Question), 2);
    EXPECT_EQ(prompt.count(Kind::Critical), 1);
}

TEST(UiPrompt, ScopedInstallationRestoresThePrevious) {
    UiPrompt* before = &UiPrompt::instance();
    {
        ScriptedUiPrompt outer;
        {
            ScriptedUiPrompt inner;
            EXPECT_EQ(&UiPrompt::instance(), &inner);
        }
        EXPECT_EQ(&UiPrompt::instance(), &outer);
    }
    EXPECT_EQ(&UiPrompt::instance(), before);
    EXPECT_NE(dynamic_cast<Common::QtUiPrompt*>(before), nullptr);
}
