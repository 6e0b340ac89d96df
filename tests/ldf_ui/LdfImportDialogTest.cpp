// The LDF import dialog over the manager singleton, driven through the
// scripted prompt: choosing, importing, refusing, managing the loaded list.

#include "HxTestSupport.h"

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfImportDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Custom-value key for the folder in which the next chooser starts. It has to be the key the
// dialog itself writes, because the import test reads the folder back through it and SetUp resets
// it so that no test inherits a folder from the one before.
const QString kStartFolderKey = QStringLiteral("ldf_import_default_directory");

// Looks a button up by its present caption, searching nested widgets too. The caption can change
// while the dialog is open: after a click on "Manage" the same toggle must be asked for as "Hide".
// A miss is recorded as a failure naming the wanted text, and null is returned.
QPushButton* button(QWidget& parent, const QString& text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Creates the parent folders, replaces an older copy and hands the target path back, so a call can
// stand directly where a path argument is expected.
QString copyTo(const QString& source, const QString& target) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so a leftover target would make the copy below fail.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(source, target)) << target.toStdString();
    return target;
}

// Truncates an existing file. The QFile closes when it goes out of scope, so the bytes are on disk
// before the caller passes the path on.
QString writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// The manager is one instance shared by the whole test process. The fixture therefore empties its
// list both before and after a test, and gives each test a folder of its own for the files it
// copies, edits or deletes.
class LdfImportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager().clearLdfFiles();
        manager().setCustomValue(kStartFolderKey, QString());
        // The folder carries the running test's name, for instance
        // ldf_import_ClearAllAnsweredYesEmptiesTheManager, so tests cannot meet each other's
        // files.
        dir = QDir(HxTest::workDir())
                  .absoluteFilePath(QStringLiteral("ldf_import_%1")
                                        .arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an earlier run go first; the folder is then created anew, empty.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override { manager().clearLdfFiles(); }

    static LdfManager& manager() { return LdfManager::getInstance(); }
    // Points into the shared test data. Tests that delete or change a file work on a copy below
    // dir instead.
    static QString realFile(const char* name) { return HxTest::testDataPath(QStringLiteral("ldf/") + name); }

    // This and the next four helpers find widgets by object name, so renaming one in the dialog
    // makes its helper return null.
    static QLabel* status(LdfImportDialog& d) { return d.findChild<QLabel*>(QStringLiteral("statusLabel")); }
    static QLineEdit* pathEdit(LdfImportDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("pathEdit")); }
    static QComboBox* encodings(LdfImportDialog& d) { return d.findChild<QComboBox*>(QStringLiteral("encodingBox")); }
    static QListWidget* fileList(LdfImportDialog& d) { return d.findChild<QListWidget*>(QStringLiteral("fileList")); }
    static QGroupBox* panel(LdfImportDialog& d) { return d.findChild<QGroupBox*>(QStringLiteral("filesPanel")); }

    // Browses to `path` through the scripted chooser and clicks Import.
    static void browseAndImport(LdfImportDialog& d, ScriptedUiPrompt& prompt, const QString& path) {
        // The answer must be in place before the click: click() runs the connected slot at once,
        // and the chooser asks the prompt from within it.
        prompt.answer(path);
        button(d, QStringLiteral("Browse"))->click();
        // A click on a disabled button does nothing, so this step depends on Browse having enabled
        // Import by filling in the path.
        button(d, QStringLiteral("Import"))->click();
    }

    QString dir;
};

// Checks the untouched form first, then opens and closes the file panel once to see that both the
// size and the button caption return to where they started.
TEST_F(LdfImportDialogTest, StartsEmptyWithTheFormOfAFreshDialog) {
    LdfImportDialog d;
    EXPECT_EQ(d.windowTitle(), "Import LDF File");
    EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(d.minimumSize(), QSize(450, 150));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(status(d)->text(), "Loaded: 0 files");
    EXPECT_EQ(status(d)->styleSheet(), "color: green;");
    EXPECT_FALSE(button(d, QStringLiteral("Import"))->isEnabled());
    EXPECT_EQ(pathEdit(d)->placeholderText(), "Please select a LDF file");
    EXPECT_TRUE(pathEdit(d)->isReadOnly());
    EXPECT_EQ(encodings(d)->count(), Common::UiUtils::getFileEncodings().size());
    // The first encoding offered is the default; other tests rely on this when they leave the box
    // alone.
    EXPECT_EQ(encodings(d)->currentText(), Common::UiUtils::getFileEncodings().value(0));
    EXPECT_FALSE(d.isImported());
    // 19200 is what the dialog reports while no file has been imported.
    EXPECT_EQ(d.getLinBaudRate(), 19200);
    // isHidden() asks for the panel's own state. isVisible() would prove nothing here, since a
    // child of a dialog not yet shown is never visible.
    EXPECT_TRUE(panel(d)->isHidden());

    d.show();
    button(d, QStringLiteral("Manage"))->click();
    EXPECT_FALSE(panel(d)->isHidden());
    // Opening the panel adds 170 to the height, from 150 to 320, and leaves the width at 450;
    // hiding it must give exactly that back.
    EXPECT_EQ(d.size(), QSize(450, 320));
    EXPECT_NE(button(d, QStringLiteral("Hide")), nullptr);
    EXPECT_EQ(fileList(d)->count(), 0);
    // With an empty list there is nothing to clear or delete, so both buttons stay disabled even
    // though the panel is open.
    EXPECT_FALSE(button(d, QStringLiteral("Clear All"))->isEnabled());
    EXPECT_FALSE(button(d, QStringLiteral("Delete"))->isEnabled());
    button(d, QStringLiteral("Hide"))->click();
    EXPECT_TRUE(panel(d)->isHidden());
    EXPECT_EQ(d.size(), QSize(450, 150));
    EXPECT_NE(button(d, QStringLiteral("Manage")), nullptr);
}

// Follows one import through its effects: the dialog's result, the manager's entry, the config
// file on disk and the start folder of the next chooser.
TEST_F(LdfImportDialogTest, ImportsAChosenFileAndRemembersItsFolder) {
    ScriptedUiPrompt prompt;
    // The file gets a subfolder of its own so that this folder can be removed later without
    // touching the rest of dir.
    const QString file = copyTo(realFile("lin22.ldf"), dir + QStringLiteral("/picked/lin22.ldf"));
    LdfImportDialog d;
    browseAndImport(d, prompt, file);

    const auto* chooser = prompt.last(UiPrompt::Kind::OpenFile);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->title, "Select LDF File");
    EXPECT_EQ(chooser->filter, "LDF Files (*.ldf)");
    // SetUp cleared the remembered folder, so the first chooser opens in the documents folder.
    EXPECT_EQ(chooser->dir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 0);

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isImported());
    EXPECT_EQ(d.getFilePath(), file);
    EXPECT_EQ(d.getLinBaudRate(), 19200);
    ASSERT_TRUE(manager().hasLdfFile(file));
    // The encoding box was not touched, so the entry carries the default encoding.
    EXPECT_EQ(manager().findEntry(file)->fileEncoding, "UTF-8");

    QString stored;
    ASSERT_TRUE(manager().getCustomValue(kStartFolderKey, stored));
    EXPECT_EQ(stored, dir + QStringLiteral("/picked"));
    // The file is read from disk, because the manager would answer from memory even if nothing had
    // been saved.
    QFile config(manager().configPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray saved = config.readAll();
    EXPECT_TRUE(saved.contains(file.toUtf8())) << saved.toStdString();
    EXPECT_TRUE(saved.contains(kStartFolderKey.toUtf8()));

    // The next chooser starts in the remembered folder; once that folder is
    // gone, in the documents folder again.
    LdfImportDialog again;
    button(again, QStringLiteral("Browse"))->click(); // cancelled: nothing changes
    EXPECT_EQ(prompt.last(UiPrompt::Kind::OpenFile)->dir, dir + QStringLiteral("/picked"));
    EXPECT_TRUE(pathEdit(again)->text().isEmpty());
    EXPECT_FALSE(button(again, QStringLiteral("Import"))->isEnabled());
    // The same dialog stays open while the folder disappears, so the start folder has to be
    // checked at every Browse and not just once when the dialog is built.
    QDir(dir + QStringLiteral("/picked")).removeRecursively();
    button(again, QStringLiteral("Browse"))->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::OpenFile)->dir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Puts a folder where the config file belongs so that saving fails, then clears the obstacle and
// imports again from the same dialog.
TEST_F(LdfImportDialogTest, AFailedHistorySaveIsShownAndTheDialogStaysWithItsValues) {
    ScriptedUiPrompt prompt;
    const QString file = copyTo(realFile("lin22.ldf"), dir + QStringLiteral("/lin22.ldf"));
    const QString config = manager().configPath();
    // mkpath cannot create a folder where a file of that name exists, so the config file has to go
    // first.
    QFile::remove(config);
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/blocker"))); // the write cannot replace a folder
    LdfImportDialog d;
    // The dialog must be shown, or the later visibility check could not tell a dialog that stayed
    // open from one that never was.
    d.show();
    browseAndImport(d, prompt, file);
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Error");
    // The message has to name the config path, so the user learns which file could not be written.
    EXPECT_TRUE(prompt.last(UiPrompt::Kind::Critical)->text.contains(config))
        << prompt.last(UiPrompt::Kind::Critical)->text.toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isVisible());
    // Because the path is kept, the second attempt below needs no new Browse.
    EXPECT_EQ(pathEdit(d)->text(), file);

    QDir(config).removeRecursively();
    button(d, QStringLiteral("Import"))->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // Still one error box, the one from the first attempt: the retry added none.
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    // A regular file now stands where the folder was, so the retry really wrote the config.
    EXPECT_TRUE(QFileInfo(config).isFile());
}

// Takes one dialog through three refusals, each with its own kind of box: Information for no path,
// Warning for a missing file, Critical for one that does not parse. As the kinds differ, each
// count is expected to be exactly 1.
TEST_F(LdfImportDialogTest, RefusedImportsShowTheirBoxAndLeaveTheFormAsItWas) {
    ScriptedUiPrompt prompt;
    LdfImportDialog d;

    // Empty path (the button is disabled; the slot still guards).
    QMetaObject::invokeMethod(&d, "onImportClicked");
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Information), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->title, "Info");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "Please select a LDF file.");

    // A file deleted after browsing.
    const QString gone = copyTo(realFile("lin21.ldf"), dir + QStringLiteral("/gone.ldf"));
    // Browse and Import are clicked separately here, because the file has to vanish between the
    // two.
    prompt.answer(gone);
    button(d, QStringLiteral("Browse"))->click();
    QFile::remove(gone);
    button(d, QStringLiteral("Import"))->click();
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Warning), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Warning");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "File does not exist.");

    // A file that does not parse, chosen with a non-default encoding.
    const QString broken = writeText(dir + QStringLiteral("/broken.ldf"), "LIN_description_file;\nNodes {");
    // The last encoding is picked so that a form falling back to its default, the first one, would
    // be noticed below.
    encodings(d)->setCurrentIndex(encodings(d)->count() - 1);
    const QString encoding = encodings(d)->currentText();
    browseAndImport(d, prompt, broken);
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Error");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, "Failed to import LDF file. Please check the file format.");
    EXPECT_EQ(pathEdit(d)->text(), broken);
    EXPECT_EQ(encodings(d)->currentText(), encoding);
    EXPECT_TRUE(button(d, QStringLiteral("Import"))->isEnabled());
    EXPECT_FALSE(d.isImported());
    EXPECT_NE(d.result(), QDialog::Accepted);
    // A file that fails to parse must not leave an entry behind in the manager.
    EXPECT_TRUE(manager().getLdfFilePaths().isEmpty());
    // Choosers and message boxes alike must have the dialog as parent, so that they open over it.
    for (const auto& request : prompt.requests())
        EXPECT_EQ(request.parent, &d);
}

// Fills the manager through the dialog itself, with a fresh dialog per file, so the status label
// is checked at each count from 0 to 15 and then at the full 16.
TEST_F(LdfImportDialogTest, SixteenFilesTurnTheCountRedAndRefuseTheSeventeenth) {
    ScriptedUiPrompt prompt;
    for (int i = 0; i < LdfManager::maxFiles; ++i) {
        LdfImportDialog d;
        // The count is read before the import, so the round with i = 15 still expects a green
        // label; red starts at 16.
        EXPECT_EQ(status(d)->text(), QStringLiteral("Loaded: %1 files").arg(i));
        EXPECT_EQ(status(d)->styleSheet(), "color: green;");
        // One source file is copied under the names f0.ldf to f15.ldf, giving sixteen distinct
        // paths.
        browseAndImport(d, prompt, copyTo(realFile("lin21.ldf"), dir + QStringLiteral("/f%1.ldf").arg(i)));
        ASSERT_TRUE(d.isImported()) << i;
    }
    LdfImportDialog full;
    EXPECT_EQ(status(full)->text(), "Loaded: 16 files");
    EXPECT_EQ(status(full)->styleSheet(), "color: red; font-weight: bold;");
    // This file imports without trouble in another test, so the refusal comes from the full list
    // and not from its content.
    browseAndImport(full, prompt, copyTo(realFile("lin22.ldf"), dir + QStringLiteral("/extra.ldf")));
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Error");
    EXPECT_FALSE(full.isImported());
    EXPECT_EQ(manager().getLdfFilePaths().size(), LdfManager::maxFiles);
}

// Works through the list panel: deleting one file, declining Clear All, deleting the last file and
// cancelling.
TEST_F(LdfImportDialogTest, ManagingTheListDeletesAndClearsFiles) {
    const QString a = copyTo(realFile("lin21.ldf"), dir + QStringLiteral("/a.ldf"));
    const QString b = copyTo(realFile("lin22.ldf"), dir + QStringLiteral("/b.ldf"));
    // Both files go straight into the manager before the dialog exists, so the panel has to fill
    // its list from there.
    ASSERT_TRUE(manager().addLdfFile(a, QStringLiteral("UTF-8")));
    // A different encoding from the first file's shows that the tooltip reports the entry's own.
    ASSERT_TRUE(manager().addLdfFile(b, QStringLiteral("ISO-8859-1")));

    ScriptedUiPrompt prompt;
    LdfImportDialog d;
    d.show();
    button(d, QStringLiteral("Manage"))->click();
    // The pointer is used across the deletes below, so the dialog must refill this widget rather
    // than replace it.
    QListWidget* list = fileList(d);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "a.ldf");
    // An item shows just the file name; its full path travels in the user data, which keeps files
    // of the same name in different folders apart.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), a);
    EXPECT_EQ(list->item(1)->toolTip(), QStringLiteral("Path: %1\nEncoding: ISO-8859-1").arg(b));
    EXPECT_TRUE(button(d, QStringLiteral("Clear All"))->isEnabled());
    // Delete needs a selected row, whereas Clear All needs only a list that is not empty.
    EXPECT_FALSE(button(d, QStringLiteral("Delete"))->isEnabled());

    list->setCurrentRow(0);
    EXPECT_TRUE(button(d, QStringLiteral("Delete"))->isEnabled());
    button(d, QStringLiteral("Delete"))->click();
    EXPECT_FALSE(manager().hasLdfFile(a));
    EXPECT_EQ(status(d)->text(), "Loaded: 1 files");
    ASSERT_EQ(list->count(), 1);

    // Clear All answered No keeps the file; Yes removes it.
    prompt.answerButton(QMessageBox::No);
    button(d, QStringLiteral("Clear All"))->click();
    const auto* question = prompt.last(UiPrompt::Kind::Question);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, "Confirm");
    EXPECT_EQ(question->text, "Clear all loaded LDF files?");
    EXPECT_EQ(question->buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(manager().hasLdfFile(b));
    EXPECT_EQ(list->count(), 1);

    // The remaining file, b.ldf, is now row 0.
    list->setCurrentRow(0);
    button(d, QStringLiteral("Delete"))->click(); // the last file
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(button(d, QStringLiteral("Delete"))->isEnabled());
    EXPECT_FALSE(button(d, QStringLiteral("Clear All"))->isEnabled());
    EXPECT_EQ(status(d)->text(), "Loaded: 0 files");

    // Cancel after a delete: the caller sees a rejection, the file stays gone.
    button(d, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isImported());
    EXPECT_TRUE(manager().getLdfFilePaths().isEmpty());
    // The deletes were saved as they happened, so cancelling the dialog does not bring a file back
    // into the config.
    QFile config(manager().configPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_FALSE(config.readAll().contains("b.ldf"));
}

// Counterpart of the answer No above: the manager, the list, the label and the button must all
// follow.
TEST_F(LdfImportDialogTest, ClearAllAnsweredYesEmptiesTheManager) {
    ASSERT_TRUE(manager().addLdfFile(realFile("lin21.ldf"), QStringLiteral("UTF-8")));
    ASSERT_TRUE(manager().addLdfFile(realFile("lin22.ldf"), QStringLiteral("UTF-8")));
    ScriptedUiPrompt prompt;
    prompt.answerButton(QMessageBox::Yes);
    LdfImportDialog d;
    d.show();
    button(d, QStringLiteral("Manage"))->click();
    button(d, QStringLiteral("Clear All"))->click();
    EXPECT_TRUE(manager().getLdfFilePaths().isEmpty());
    EXPECT_EQ(fileList(d)->count(), 0);
    EXPECT_EQ(status(d)->text(), "Loaded: 0 files");
    EXPECT_FALSE(button(d, QStringLiteral("Clear All"))->isEnabled());
}

// Double-clicking a row accepts the dialog with that entry's path, encoding and baud rate. Two
// files that differ in speed and encoding show that the values come from the chosen entry.
TEST_F(LdfImportDialogTest, DoubleClickPicksALoadedFileWithoutReloadingIt) {
    QByteArray text;
    {
        QFile source(realFile("lin22.ldf"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // If the source no longer held this speed line, replace() would change nothing and the
        // 10417 case below would fail.
        text = source.readAll().replace("LIN_speed = 19.2 kbps;", "LIN_speed = 10.417 kbps;");
    }
    const QString slow = writeText(dir + QStringLiteral("/slow.ldf"), text);
    const QString fast = copyTo(realFile("lin22.ldf"), dir + QStringLiteral("/fast.ldf"));
    ASSERT_TRUE(manager().addLdfFile(slow, QStringLiteral("ISO-8859-1")));
    // This encoding name is not offered in the box, so the dialog has to fall back to the first
    // one.
    ASSERT_TRUE(manager().addLdfFile(fast, QStringLiteral("Not-Offered")));
    // Taken before any double-click, so that a reload would show up as a different snapshot.
    const LdfFileSnapshot before = manager().findEntry(slow);

    struct Case {
        QString path;
        QString encoding;
        int baudRate;
    };
    const QString firstEncoding = Common::UiUtils::getFileEncodings().value(0);
    // slow.ldf declares 10.417 kbps and must give 10417 with its own encoding; fast.ldf keeps 19.2
    // kbps and gives 19200 with the first encoding.
    for (const Case& c : {Case{slow, QStringLiteral("ISO-8859-1"), 10417}, Case{fast, firstEncoding, 19200}}) {
        SCOPED_TRACE(c.path.toStdString());
        LdfImportDialog d;
        d.show();
        button(d, QStringLiteral("Manage"))->click();
        const auto items = fileList(d)->findItems(QFileInfo(c.path).fileName(), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        // The signal is emitted directly instead of simulating mouse events; the dialog has
        // handled it by the time emit returns, so the results can be checked at once.
        emit fileList(d)->itemDoubleClicked(items.first());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.isImported());
        EXPECT_EQ(d.getFilePath(), c.path);
        EXPECT_EQ(encodings(d)->currentText(), c.encoding);
        EXPECT_EQ(d.getLinBaudRate(), c.baudRate);
    }
    EXPECT_EQ(manager().findEntry(slow), before); // the same snapshot: not loaded again

    // An entry that has disappeared meanwhile is ignored.
    LdfImportDialog d;
    d.show();
    button(d, QStringLiteral("Manage"))->click();
    // The entry is removed behind the dialog's back. Its row stays in the list, which is what lets
    // the double-click below hit a stale item.
    manager().removeLdfFile(fast);
    const auto items = fileList(d)->findItems(QStringLiteral("fast.ldf"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    emit fileList(d)->itemDoubleClicked(items.first());
    EXPECT_FALSE(d.isImported());
    EXPECT_TRUE(d.isVisible());
}

// The result is the speed times 1000 as a whole number, so 10.417 gives 10417. Values that make no
// usable rate give 19200: zero, negative, or too large, as 1e12 kbps would be 1e15 bits per second
// and overflow a 32-bit int.
TEST(LinBaudRate, KbpsToBitsPerSecond) {
    const std::pair<double, int> cases[] = {
        {19.2, 19200}, {10.417, 10417}, {9.6, 9600}, {20.0, 20000}, {2.4, 2400},
        {0.0, 19200},  {-1.0, 19200},   {1e12, 19200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linBaudRateFromKbps(c.first), c.second) << c.first;
    // NaN compares false with everything, so a plain test for values at or below zero would let it
    // through.
    EXPECT_EQ(linBaudRateFromKbps(std::numeric_limits<double>::quiet_NaN()), 19200);
}

} // namespace
