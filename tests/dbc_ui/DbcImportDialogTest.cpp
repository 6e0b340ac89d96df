// The DBC import dialog over the manager singleton, driven through the
// scripted prompt. The form is shared with the LDF dialog (whose tests cover
// the panel in depth); these pin the DBC texts, the history file and real
// files in other encodings.

#include "HxTestSupport.h"

#include "dbc/DbcManager.h"
#include "dbc/ui/DbcImportDialog.h"
#include "hxcommon/UiPrompt.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// The custom value in which the manager keeps the folder where the next Browse starts. The history
// test reads it back through getCustomValue.
const QString kStartFolderKey = QStringLiteral("dbc_import_default_directory");

// Looks a button up by its visible text and returns the first match. If there is none, the
// recorded failure names the text that was looked for, and the result is null.
QPushButton* button(QWidget& parent, const QString& text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The manager is one object for the whole process, so files loaded by one test would still be
// there in the next. Clearing it before and after each test keeps the "Loaded: n files" texts and
// the file limit predictable.
class DbcImportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager().clearDbcFiles();
        dir = QDir(HxTest::workDir())
                  .absoluteFilePath(QStringLiteral("dbc_import_%1")
                                        .arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is named after the running test and emptied first. QFile::copy does not
        // overwrite an existing file, so leftovers from an earlier run would make copyOf fail.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    void TearDown() override { manager().clearDbcFiles(); }

    static DbcManager& manager() { return DbcManager::getInstance(); }
    static QString realFile(const QString& name) { return HxTest::testDataPath(QStringLiteral("dbc/") + name); }
    // Tests delete and break their files, so they work on copies and leave the test data alone.
    // The target may name a subfolder, as in "cars/vehicle.dbc", which is why the parent path is
    // created first.
    QString copyOf(const QString& name, const QString& target) {
        const QString path = dir + QLatin1Char('/') + target;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(realFile(name), path));
        return path;
    }
    // The answer must be queued before Browse is clicked, because the chooser asks for it during
    // the click. The encoding is set after the path and before Import; an empty one leaves the box
    // as it is.
    static void browseAndImport(DbcImportDialog& d, ScriptedUiPrompt& prompt, const QString& path,
                                const QString& encoding = QString()) {
        prompt.answer(path);
        button(d, QStringLiteral("Browse"))->click();
        if (!encoding.isEmpty())
            d.findChild<QComboBox*>(QStringLiteral("encodingBox"))->setCurrentText(encoding);
        button(d, QStringLiteral("Import"))->click();
    }
    static QString status(DbcImportDialog& d) { return d.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(); }
    static QString statusStyle(DbcImportDialog& d) {
        return d.findChild<QLabel*>(QStringLiteral("statusLabel"))->styleSheet();
    }

    QString dir;
};

TEST_F(DbcImportDialogTest, AFailedHistorySaveIsShownAndTheDialogStaysWithItsValues) {
    ScriptedUiPrompt prompt;
    const QString file = copyOf(QStringLiteral("abs.dbc"), QStringLiteral("abs.dbc"));
    const QString history = QString::fromLatin1(DbcManager::kHistoryPath);
    // A history file left by an earlier test would stop mkpath from creating a folder of the same
    // name, so it is removed first.
    QFile::remove(history);
    ASSERT_TRUE(QDir().mkpath(history + QStringLiteral("/blocker"))); // the write cannot replace a folder
    DbcImportDialog d;
    // The dialog has to be shown, or the later isVisible check could not tell a dialog that stayed
    // open from one that was not opened.
    d.show();
    browseAndImport(d, prompt, file);
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Error");
    EXPECT_TRUE(prompt.last(UiPrompt::Kind::Critical)->text.contains(history))
        << prompt.last(UiPrompt::Kind::Critical)->text.toStdString();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->text(), file);

    // With the blocking folder gone, a second click on Import must succeed using the path still in
    // the form, without another Browse. The count of critical messages stays at one, so the retry
    // reports no new error.
    QDir(history).removeRecursively();
    button(d, QStringLiteral("Import"))->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_TRUE(QFileInfo(history).isFile());
}

TEST_F(DbcImportDialogTest, ImportsARealFileInItsEncodingAndKeepsTheHistory) {
    ScriptedUiPrompt prompt;
    DbcImportDialog d;
    EXPECT_EQ(d.windowTitle(), "Import DBC File");
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("pathEdit"))->placeholderText(), "Please select a DBC file");
    EXPECT_EQ(status(d), "Loaded: 0 files");
    EXPECT_EQ(statusStyle(d), "color: green;");
    // With an empty path Import is disabled, so a normal click cannot reach the "Please select"
    // message. The refusal test calls the slot directly for that reason.
    EXPECT_FALSE(button(d, QStringLiteral("Import"))->isEnabled());

    const QString vehicle = copyOf(QStringLiteral("vehicle.dbc"), QStringLiteral("cars/vehicle.dbc"));
    // In Windows-1252 the degree sign is the single byte 0xB0, which is not valid UTF-8 on its
    // own. The comment check further down therefore fails if the chosen encoding does not reach
    // the parser.
    browseAndImport(d, prompt, vehicle, QStringLiteral("Windows-1252"));
    const auto* chooser = prompt.last(UiPrompt::Kind::OpenFile);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->title, "Select DBC File");
    EXPECT_EQ(chooser->filter, "DBC Files (*.dbc)");
    // Nothing has been imported through this dialog yet, so the chooser starts in the documents
    // folder.
    EXPECT_EQ(chooser->dir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isImported());
    EXPECT_EQ(d.getFilePath(), vehicle);

    // The non-UTF-8 comment arrives intact.
    bool degreeFound = false;
    for (const DbcMessage& message : manager().getMessages(vehicle))
        for (const DbcSignal& signal : message.signalList)
            degreeFound |= signal.comment.contains(QStringLiteral("0 - 360\u00B0,"));
    EXPECT_TRUE(degreeFound);

    QFile history(QString::fromLatin1(DbcManager::kHistoryPath));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    // The raw bytes are searched instead of parsed, so the test depends on the path and the
    // encoding name being stored, not on the layout of the history file.
    const QByteArray saved = history.readAll();
    EXPECT_TRUE(saved.contains(vehicle.toUtf8()));
    EXPECT_TRUE(saved.contains("Windows-1252"));
    QString stored;
    ASSERT_TRUE(manager().getCustomValue(kStartFolderKey, stored));
    // The folder of the imported file is remembered, which is the "cars" subfolder and not the
    // test folder above it.
    EXPECT_EQ(stored, dir + QStringLiteral("/cars"));

    // A new dialog must take its start folder from the stored value. No answer is queued, so the
    // chooser counts as cancelled and just its request is looked at.
    DbcImportDialog again;
    button(again, QStringLiteral("Browse"))->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::OpenFile)->dir, dir + QStringLiteral("/cars"));
    // Once the remembered folder is deleted, the same dialog must fall back to the documents
    // folder, so the folder's existence is checked at Browse time.
    QDir(dir + QStringLiteral("/cars")).removeRecursively();
    button(again, QStringLiteral("Browse"))->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::OpenFile)->dir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

TEST_F(DbcImportDialogTest, RefusalsShowTheDbcTexts) {
    ScriptedUiPrompt prompt;
    DbcImportDialog d;
    // A click on a disabled button does nothing in Qt, so the slot is called by name. Renaming the
    // slot would break this call at run time, not at compile time.
    QMetaObject::invokeMethod(&d, "onImportClicked");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "Please select a DBC file.");

    // The file exists while it is chosen and disappears before Import, so the refusal must come
    // from a check made at import time.
    const QString gone = copyOf(QStringLiteral("abs.dbc"), QStringLiteral("gone.dbc"));
    prompt.answer(gone);
    button(d, QStringLiteral("Browse"))->click();
    QFile::remove(gone);
    button(d, QStringLiteral("Import"))->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->text, "File does not exist.");

    const QString broken = dir + QStringLiteral("/broken.dbc");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no database\n");
    // Closing flushes the buffered text to disk. Without it the dialog could read an empty file
    // instead of the broken one.
    file.close();
    browseAndImport(d, prompt, broken);
    const auto* error = prompt.last(UiPrompt::Kind::Critical);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title, "Error");
    EXPECT_EQ(error->text, "Failed to import DBC file. Please check the file format.");
    // After a failed import the path stays in the form, so the user can correct the choice, while
    // isImported stays false.
    EXPECT_EQ(d.getFilePath(), broken);
    EXPECT_FALSE(d.isImported());
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(DbcImportDialogTest, SixteenFilesAreTheLimit) {
    // The files are added straight to the manager under different names, m0.dbc to m15.dbc, so
    // that each takes a place of its own. The content can be the same.
    for (int i = 0; i < DbcManager::kMaxFiles; ++i)
        ASSERT_TRUE(manager().addDbcFile(copyOf(QStringLiteral("motohawk.dbc"), QStringLiteral("m%1.dbc").arg(i)),
                                         QStringLiteral("UTF-8")));
    ScriptedUiPrompt prompt;
    DbcImportDialog d;
    EXPECT_EQ(status(d), "Loaded: 16 files");
    EXPECT_EQ(statusStyle(d), "color: red; font-weight: bold;");
    // This file imports without trouble in another test, so the refusal here comes from the full
    // list and not from its content.
    browseAndImport(d, prompt, copyOf(QStringLiteral("abs.dbc"), QStringLiteral("seventeenth.dbc")));
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_FALSE(d.isImported());
    EXPECT_EQ(manager().getDbcFiles().size(), DbcManager::kMaxFiles);
}

TEST_F(DbcImportDialogTest, PanelDeletesClearsAndPicksWithoutReloading) {
    const QString a = copyOf(QStringLiteral("motohawk.dbc"), QStringLiteral("a.dbc"));
    const QString b = copyOf(QStringLiteral("vehicle.dbc"), QStringLiteral("b.dbc"));
    const QString c = copyOf(QStringLiteral("abs.dbc"), QStringLiteral("c.dbc"));
    ASSERT_TRUE(manager().addDbcFile(a, QStringLiteral("UTF-8")));
    ASSERT_TRUE(manager().addDbcFile(b, QStringLiteral("Windows-1252")));
    // The manager accepts an encoding name that the dialog does not offer. The double-click part
    // below needs such an entry.
    ASSERT_TRUE(manager().addDbcFile(c, QStringLiteral("cp-unknown")));

    ScriptedUiPrompt prompt;
    {
        DbcImportDialog d;
        d.show();
        button(d, QStringLiteral("Manage"))->click();
        auto* list = d.findChild<QListWidget*>(QStringLiteral("fileList"));
        ASSERT_EQ(list->count(), 3);
        // The rows follow the order of loading, so row 1 is the second file. Its tooltip shows the
        // encoding it was loaded with.
        EXPECT_EQ(list->item(1)->toolTip(), QStringLiteral("Path: %1\nEncoding: Windows-1252").arg(b));
        list->setCurrentRow(0);
        button(d, QStringLiteral("Delete"))->click();
        EXPECT_FALSE(manager().hasDbcFile(a));
        EXPECT_EQ(status(d), "Loaded: 2 files");
        // Clear All asks first, and the answer must be waiting before the click. After No, the two
        // files left by the delete are still listed.
        prompt.answerButton(QMessageBox::No);
        button(d, QStringLiteral("Clear All"))->click();
        EXPECT_EQ(prompt.last(UiPrompt::Kind::Question)->text, "Clear all loaded DBC files?");
        EXPECT_EQ(list->count(), 2);
        button(d, QStringLiteral("Cancel"))->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_FALSE(manager().hasDbcFile(a)); // the delete stays after Cancel

    // A double-click picks a loaded file without loading it again; an
    // encoding the dialog does not offer keeps the current choice.
    for (const auto& pick : {std::make_pair(b, QStringLiteral("Windows-1252")), std::make_pair(c, QStringLiteral("UTF-8"))}) {
        QFile::remove(pick.first); // a reload would now fail
        DbcImportDialog d;
        d.show();
        button(d, QStringLiteral("Manage"))->click();
        auto* list = d.findChild<QListWidget*>(QStringLiteral("fileList"));
        // The rows show bare file names, so the full path is reduced to its last part for the
        // search. It is looked up instead of indexed because the delete above has shifted the
        // rows.
        const auto items = list->findItems(QFileInfo(pick.first).fileName(), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        // Emitting the list's own signal stands in for a mouse double-click, which would need the
        // position of the row on screen.
        emit list->itemDoubleClicked(items.first());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.isImported());
        EXPECT_EQ(d.getFilePath(), pick.first);
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("encodingBox"))->currentText(), pick.second);
        // The file is gone from disk, yet it must stay loaded in the manager. The pick reuses the
        // loaded entry and does not drop it.
        EXPECT_TRUE(manager().hasDbcFile(pick.first));
    }

    // Files b and c are still loaded at this point, so Clear All has something to remove once the
    // question is answered with Yes.
    prompt.answerButton(QMessageBox::Yes);
    DbcImportDialog d;
    d.show();
    button(d, QStringLiteral("Manage"))->click();
    button(d, QStringLiteral("Clear All"))->click();
    EXPECT_TRUE(manager().getDbcFiles().isEmpty());
    EXPECT_EQ(status(d), "Loaded: 0 files");
    // With an empty list there is nothing to act on, so both buttons must go back to disabled.
    EXPECT_FALSE(button(d, QStringLiteral("Clear All"))->isEnabled());
    EXPECT_FALSE(button(d, QStringLiteral("Delete"))->isEnabled());
}

} // namespace
