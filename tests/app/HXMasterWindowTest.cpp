#include <gtest/gtest.h>

#include <QMdiArea>

#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"

using Kind = Common::UiPrompt::Kind;

TEST(HXMasterWindow, TitleAndViewArea) {
    HXMasterWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("   Halvex Master"));
    EXPECT_EQ(window.objectName(), QStringLiteral("HXMasterWindow"));
    ASSERT_NE(window.mdiArea(), nullptr);
    EXPECT_EQ(window.centralWidget(), window.mdiArea());
}

TEST(HXMasterWindow, CloseAsksFirstAndNoKeepsItOpen) {
    Common::ScriptedUiPrompt prompt;
    HXMasterWindow window;
    window.show();

    prompt.answerButton(QMessageBox::No);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(prompt.count(Kind::Question), 1);
    const auto* asked = prompt.last(Kind::Question);
    EXPECT_EQ(asked->parent, &window);
    EXPECT_EQ(asked->title, QStringLiteral("Tips"));
    EXPECT_EQ(asked->text, QStringLiteral("Are you sure to close the program?"));
    EXPECT_EQ(asked->buttons, QMessageBox::Yes | QMessageBox::No);

    prompt.answerButton(QMessageBox::Yes);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

// Run under the sanitizers: views that leave while the window is destroyed
// are re-tiled by the helper, which must then still find a whole view area.
TEST(HXMasterWindow, DestroyedWithOpenViewsWhileTheAreaIsWhole) {
    auto* window = new HXMasterWindow;
    window->show();
    ASSERT_NE(window->helper()->openViewWindow(HxVciWindowCan), nullptr);
    ASSERT_NE(window->helper()->openViewWindow(HxVciWindowCan), nullptr);
    ASSERT_EQ(window->mdiArea()->subWindowList().size(), 2);
    delete window;
}

TEST(HXMasterWindow, ViewFactoryMakesTheRawTraceViews) {
    HXMasterWindow window;
    auto* can = window.helper()->openViewWindow(HxVciWindowCan);
    auto* lin = window.helper()->openViewWindow(HxVciWindowLin);
    EXPECT_NE(qobject_cast<HxCanViewWindow*>(can), nullptr);
    EXPECT_NE(qobject_cast<HxLinViewWindow*>(lin), nullptr);
    window.helper()->closeAllViewWindows();
}
