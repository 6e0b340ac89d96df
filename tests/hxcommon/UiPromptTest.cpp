/*
 * Checks the replaceable prompt through which message boxes, inputs, file choosers and dialogs are
 * requested. Constructing a scripted prompt installs it as the current instance, and its end of
 * scope brings back the one before. Calls made through the static helpers or instance() then take
 * the next queued answer, or a default when none is left, and are recorded as requests. Answers
 * and dialog handlers must therefore be queued before the calls that use them. The last test also
 * drives a real Qt message box.
 */
#include <gtest/gtest.h>

#include "hxcommon/UiPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using Kind = Common::UiPrompt::Kind;

TEST(UiPrompt, ScriptedAnswersInOrderAndRecordsRequests) {
    ScriptedUiPrompt prompt;
    // The answers must stand in the order of the calls below: a button, a text, a number and a
    // path.
    prompt.answerButton(QMessageBox::Yes);
    prompt.answer(QStringLiteral("renamed"));
    prompt.answer(42);
    prompt.answer(QStringLiteral("/tmp/trace.asc"));

    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Are you sure?"), QMessageBox::Yes);
    QString text = QStringLiteral("initial");
    // Inputs come back through the reference argument, while the returned bool tells whether the
    // input was accepted.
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
    // No buttons were passed to question(), so this pins its default set.
    EXPECT_EQ(prompt.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(prompt.last(Kind::InputText)->text, QStringLiteral("Name:"));
    EXPECT_EQ(prompt.pendingAnswers(), 0u);

    // A long run takes the record over and the script keeps nothing of it.
    const std::vector<ScriptedUiPrompt::Request> taken = prompt.takeRequests();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[3].kind, Kind::SaveFile);
    EXPECT_TRUE(prompt.requests().empty());
    // The queued answers are used up by now, so the result is the default button No.
    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Again?"), QMessageBox::No);
    ASSERT_EQ(prompt.requests().size(), 1u) << "recording goes on after a take";
    EXPECT_EQ(prompt.requests()[0].text, QStringLiteral("Again?"));
}

TEST(UiPrompt, UnscriptedRequestsTakeTheSafeAnswer) {
    ScriptedUiPrompt prompt;
    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Close?"), QMessageBox::No);
    // With Yes passed as the default button, the unscripted answer becomes Yes: it follows the
    // caller's default, not a fixed No.
    EXPECT_EQ(UiPrompt::question(nullptr, "Tips", "Close?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
    EXPECT_EQ(UiPrompt::critical(nullptr, "error", "boom"), QMessageBox::Ok);
    QString text = QStringLiteral("kept");
    // Counts as a cancelled input: false is returned and the caller's text stays as it was.
    EXPECT_FALSE(UiPrompt::instance().inputText(nullptr, "t", "l", text));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_TRUE(UiPrompt::instance().openFileName(nullptr, "Open", QString(), QString()).isEmpty());
    EXPECT_EQ(prompt.count(Kind::Question), 2);
    EXPECT_EQ(prompt.count(Kind::Critical), 1);
}

TEST(UiPrompt, ScopedInstallationRestoresThePrevious) {
    // Taken before a script exists, so the last two checks can tell that the original came back
    // and that it is the Qt one.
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

TEST(UiPrompt, ChoosersRecordStartFolderAndFilter) {
    ScriptedUiPrompt prompt;
    UiPrompt::instance().openFileName(nullptr, "Open DBC", "/home/user/Documents", "DBC Files (*.dbc)");
    const auto* request = prompt.last(Kind::OpenFile);
    // last() gives null when no request of that kind was made, so stop before the pointer is used.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->title, QStringLiteral("Open DBC"));
    EXPECT_EQ(request->dir, QStringLiteral("/home/user/Documents"));
    EXPECT_EQ(request->filter, QStringLiteral("DBC Files (*.dbc)"));
}

TEST(UiPrompt, CustomDialogsAreHandedToQueuedHandlers) {
    ScriptedUiPrompt prompt;
    QDialog first;
    first.setWindowTitle(QStringLiteral("Add Device"));
    QDialog second;
    QDialog unanswered;

    bool sawLiveDialog = false;
    prompt.onDialog([&](QDialog& dialog) {
        // Comparing addresses proves that the handler gets the caller's own dialog object.
        sawLiveDialog = &dialog == &first;
        dialog.accept(); // as clicking OK would
        return dialog.result();
    });
    prompt.onDialog([](QDialog& dialog) {
        dialog.done(7);
        return 7;
    });

    EXPECT_EQ(UiPrompt::instance().execDialog(first), QDialog::Accepted);
    EXPECT_TRUE(sawLiveDialog);
    EXPECT_EQ(UiPrompt::instance().execDialog(second), 7);
    // Both handlers are used up, so this dialog counts as rejected; it is still recorded, which
    // makes three.
    EXPECT_EQ(UiPrompt::instance().execDialog(unanswered), QDialog::Rejected);
    EXPECT_EQ(prompt.count(Kind::Dialog), 3);
    EXPECT_EQ(prompt.requests().front().title, QStringLiteral("Add Device"));
    EXPECT_EQ(prompt.pendingDialogHandlers(), 0u);
}

TEST(UiPrompt, DetailedMessagesKeepTheirDetailsApart) {
    {
        ScriptedUiPrompt prompt;
        EXPECT_EQ(UiPrompt::instance().detailedMessage(Kind::Information, nullptr, "Result", "Done.", "a\nb",
                                                       QMessageBox::Ok, QMessageBox::Ok),
                  QMessageBox::Ok);
        ASSERT_EQ(prompt.count(Kind::Information), 1);
        EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Done."));
        EXPECT_EQ(prompt.last(Kind::Information)->details, QStringLiteral("a\nb"));
        EXPECT_TRUE(prompt.last(Kind::Critical) == nullptr);
    }
    // The Qt box puts them into its detailed text, not its text.
    QString text, details;
    // detailedMessage() below blocks in a modal loop, so the click must be queued beforehand; the
    // zero timer fires once that loop runs. Without it the box would wait for a user.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The texts are copied before the click, because the click ends the box.
        text = box->text();
        details = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    Common::QtUiPrompt qt;
    EXPECT_EQ(qt.detailedMessage(Kind::Information, nullptr, "Result", "Done.", "a\nb", QMessageBox::Ok,
                                 QMessageBox::Ok),
              QMessageBox::Ok);
    EXPECT_EQ(text, QStringLiteral("Done."));
    EXPECT_EQ(details, QStringLiteral("a\nb"));
}
