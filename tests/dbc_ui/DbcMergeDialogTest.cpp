// The merge form: values as typed, choosers with their captions, filters and
// the desktop start folder.

#include "dbc/ui/DbcMergeDialog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Widgets are looked up by object name, so these names are part of what the tests rely on. A
// renamed widget gives a null pointer here, not a compile error.
QLineEdit* edit(DbcMergeDialog& d, const char* name) { return d.findChild<QLineEdit*>(QLatin1String(name)); }
QPushButton* child(DbcMergeDialog& d, const char* name) { return d.findChild<QPushButton*>(QLatin1String(name)); }
// The button is found through its standard role and not its label, so the style or language of the
// button text does not matter.
void clickOk(DbcMergeDialog& d) {
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST(DbcMergeDialog, FormAndEmptyAccept) {
    DbcMergeDialog d;
    EXPECT_EQ(d.windowTitle(), "Merge DBC File");
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(d.size(), QSize(360, 180));
    EXPECT_EQ(edit(d, "sourceEdit")->placeholderText(), "Select the base DBC file...");
    EXPECT_EQ(edit(d, "destinationEdit")->placeholderText(), "Select the output file path...");
    EXPECT_FALSE(edit(d, "sourceEdit")->isReadOnly());
    EXPECT_EQ(child(d, "sourceBrowse")->maximumWidth(), 30);
    // The first entry of the shared encoding list is the default choice. Reordering that list
    // would change what a new dialog returns.
    EXPECT_EQ(d.getSourceEncoding(), Common::UiUtils::getFileEncodings().value(0));

    clickOk(d); // nothing is checked here: the caller refuses empty paths
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.getSourceFilePath().isEmpty());
    EXPECT_TRUE(d.getDestinationFilePath().isEmpty());

    // A second dialog is needed because the first one already holds the result Accepted.
    DbcMergeDialog cancelled;
    cancelled.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(DbcMergeDialog, TypedPathsKeepTheirSpacesAndMayBeTheSame) {
    DbcMergeDialog d;
    // Two leading spaces and one trailing space must come back unchanged, and both fields hold the
    // same path. The form neither trims nor compares, so code using the values has to do that
    // itself.
    edit(d, "sourceEdit")->setText(QStringLiteral("  /tmp/base.dbc "));
    edit(d, "destinationEdit")->setText(QStringLiteral("  /tmp/base.dbc "));
    auto* encodings = d.findChild<QComboBox*>(QStringLiteral("encodingBox"));
    // The last entry is picked because a new dialog starts on the first one, so a getter that
    // ignored the box would be noticed in a list of several encodings.
    encodings->setCurrentIndex(encodings->count() - 1);
    clickOk(d);
    EXPECT_EQ(d.getSourceFilePath(), "  /tmp/base.dbc ");
    EXPECT_EQ(d.getDestinationFilePath(), "  /tmp/base.dbc ");
    EXPECT_EQ(d.getSourceEncoding(), Common::UiUtils::getFileEncodings().last());
}

TEST(DbcMergeDialog, ChoosersStartOnTheDesktop) {
    ScriptedUiPrompt prompt;
    DbcMergeDialog d;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    // Answers are used up one per chooser, so each is queued just before the click that needs it.
    prompt.answer(QStringLiteral("/data/base.dbc"));
    child(d, "sourceBrowse")->click();
    prompt.answer(QStringLiteral("/data/base.dbc"));
    child(d, "destinationBrowse")->click();
    EXPECT_EQ(d.getSourceFilePath(), "/data/base.dbc");
    EXPECT_EQ(d.getDestinationFilePath(), "/data/base.dbc");

    const auto* open = prompt.last(UiPrompt::Kind::OpenFile);
    const auto* save = prompt.last(UiPrompt::Kind::SaveFile);
    // The pointers are null if a chooser was not opened, so the test stops here before reading
    // from them.
    ASSERT_TRUE(open && save);
    EXPECT_EQ(open->title, "Select Source DBC File");
    EXPECT_EQ(save->title, "Select Destination DBC File");
    for (const auto* request : {open, save}) {
        EXPECT_EQ(request->dir, desktop);
        EXPECT_EQ(request->filter, "DBC Files (*.dbc);;All Files (*)");
        // The chooser must belong to the merge dialog, so that it opens on top of it and not
        // behind.
        EXPECT_EQ(request->parent, &d);
    }

    // Cancelled choosers change nothing.
    child(d, "sourceBrowse")->click();
    child(d, "destinationBrowse")->click();
    // No answers were left for the last two clicks, so both choosers counted as cancelled. The
    // earlier paths must survive and not be overwritten with an empty text.
    EXPECT_EQ(d.getSourceFilePath(), "/data/base.dbc");
    EXPECT_EQ(d.getDestinationFilePath(), "/data/base.dbc");
}

} // namespace
