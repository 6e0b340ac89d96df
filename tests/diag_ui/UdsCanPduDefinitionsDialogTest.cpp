/*
 * Drives the PDU definitions editor through its tree, fields and buttons, with scripted answers in
 * place of its prompts. An edit goes into the dialog's store and is published to the shared
 * configuration at once, before the dialog is closed. Closing decides about the file alone:
 * accept() writes the configured file, reject() leaves it as it is. A successful import or export
 * changes which file that is.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include "HxTestSupport.h"
#include "diag/udscan/UdsCanPduDefinitionsDialog.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsTables.h"
#include "hxcommon/UiPrompt.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Gives each test its own configuration and scripted prompt. An answer has to be queued before the
// click that asks for it.
class PduEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is named after the running test, so tests that write definitions do not disturb
        // one another.
        config.setPduDefinitionsFile(HxTest::workDir() + "/pdu_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json",
                                     false);
    }
    // Adds an identifier under a category through Add....
    void add(UdsCanPduDefinitionsDialog& dialog, uint16_t category, const QString& text) {
        // The current tree item decides which category the new identifier goes into, so it is set
        // before the click.
        dialog.tree()->setCurrentItem(dialog.categoryItem(category));
        prompt.answer(text);
        dialog.addButton()->click();
    }
    // Shows what the rest of the tool sees, while dialog.store() shows what the dialog holds.
    const PduDefinitionStore& published() { return *config.pduDefinitionsSnapshot(); }
    // The file is closed when the QFile goes out of scope, so its content is complete once the
    // path is returned.
    static QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = HxTest::workDir() + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    ScriptedUiPrompt prompt;
    UdsCanUiConfiguration config;
};

} // namespace

TEST_F(PduEditor, AddingIdentifiersAndTheirRefusals) {
    UdsCanPduDefinitionsDialog dialog(&config);
    EXPECT_EQ(dialog.windowTitle(), "PDU Definitions Editor");
    // With no item selected there is no category to add to, so a hint appears and no identifier is
    // asked for.
    dialog.tree()->setCurrentItem(nullptr);
    dialog.addButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "Please select a service category (e.g., DIDs) first.");

    // A prefix without digits is no number. Unreadable and duplicate input share one warning.
    add(dialog, kPduCategoryDids, "0x");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Invalid or Duplicate ID");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::InputText)->text, "Enter new ID (hex):");

    // Without a prefix the text is read as decimal: 1234 is 0x4D2, although the prompt speaks of
    // hex. The new item becomes current, which fills the details beside the tree.
    add(dialog, kPduCategoryDids, "1234");
    ASSERT_NE(dialog.definitionItem(kPduCategoryDids, 1234), nullptr);
    EXPECT_EQ(dialog.definitionItem(kPduCategoryDids, 1234)->text(0), "0x4D2");
    EXPECT_EQ(dialog.nameEdit()->text(), "New Item");
    EXPECT_EQ(dialog.detailsGroup()->title(), "Details for DID 0x4D2");
    EXPECT_TRUE(dialog.parameterGroup()->isEnabled());
    EXPECT_TRUE(dialog.removeButton()->isEnabled());
    EXPECT_TRUE(published().at(kPduCategoryDids).contains(1234)) << "published at once";

    const int warnings = prompt.count(UiPrompt::Kind::Warning);
    // Equal by value to the 1234 entered above. Duplicates are found by number, so another
    // spelling or base does not get past the check.
    add(dialog, kPduCategoryDids, "0x4d2");
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), warnings + 1);
    // A leading zero selects base 8 as in C, so 010 becomes 8.
    add(dialog, kPduCategoryDids, "010"); // octal
    EXPECT_NE(dialog.definitionItem(kPduCategoryDids, 8), nullptr);
    add(dialog, kPduCategoryDids, "0x10");
    add(dialog, kPduCategoryDids, "0x7");
    const QTreeWidgetItem* dids = dialog.categoryItem(kPduCategoryDids);
    QStringList order;
    for (int i = 0; i < dids->childCount(); ++i)
        order << dids->child(i)->text(0);
    // The tree sorts by text, not by value: 0x10 (16) comes before 0x4D2 (1234), and both come
    // before 0x7.
    EXPECT_EQ(order, (QStringList{"0x10", "0x4D2", "0x7", "0x8"}));

    // Identifiers have to be unique within a category only. DTCs carry no parameters, so that
    // group is disabled.
    add(dialog, kPduCategoryDtcs, "1234");
    EXPECT_NE(dialog.definitionItem(kPduCategoryDtcs, 1234), nullptr) << "same id in another category";
    EXPECT_FALSE(dialog.parameterGroup()->isEnabled());
    EXPECT_EQ(dialog.detailsGroup()->title(), "Details for DTC 0x4D2");

    // A change of the text is enough to publish the name; no editingFinished is needed.
    dialog.nameEdit()->setText("Odometer");
    EXPECT_EQ(published().at(kPduCategoryDtcs)[1234].text, "Odometer");
    EXPECT_EQ(dialog.definitionItem(kPduCategoryDtcs, 1234)->text(0), "0x4D2") << "the tree shows identifiers";

    prompt.answerButton(QMessageBox::Yes);
    dialog.removeButton()->click();
    // The question spells the identifier in lower case, unlike the tree.
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Question)->text, "Are you sure you want to remove item 0x4d2?");
    EXPECT_EQ(dialog.definitionItem(kPduCategoryDtcs, 1234), nullptr);
    // The key must survive, or the at() below and other lookups of the category would fail.
    ASSERT_EQ(dialog.store().count(kPduCategoryDtcs), 1u) << "the emptied category stays";
    EXPECT_TRUE(dialog.store().at(kPduCategoryDtcs).isEmpty());
}

TEST_F(PduEditor, ParametersTheirDefaultsAndOutOfRangeLengths) {
    PduDefinitionStore store;
    PduDefinition vin;
    vin.text = "VIN";
    PduParameter wide;
    wide.name = "wide";
    // 100 bits is more than the spin box can show, so it stops at 64. Filling the table must not
    // write that clipped value back over the stored one.
    wide.bitLength = 100;
    // These texts are checked after the row has been edited, to show that an edit changes its own
    // field and does not rebuild the parameter without them.
    wide.enums[1] = "one";
    vin.parameters = std::vector<PduParameter>{wide};
    store[kPduCategoryDids].insert(0xF190, vin);
    PduDefinition dtc;
    dtc.text = "A DTC";
    store[kPduCategoryDtcs].insert(0x123456, dtc);
    config.setPduDefinitions(store);

    UdsCanPduDefinitionsDialog dialog(&config);
    dialog.tree()->setCurrentItem(dialog.definitionItem(kPduCategoryDids, 0xF190));
    ASSERT_EQ(dialog.parameterTable()->rowCount(), 1);
    auto* length = qobject_cast<QSpinBox*>(dialog.parameterTable()->cellWidget(0, 2));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->value(), 64);
    EXPECT_EQ(dialog.store().at(kPduCategoryDids)[0xF190].parameters->at(0).bitLength, 100) << "kept until changed";

    auto* factor = qobject_cast<QLineEdit*>(dialog.parameterTable()->cellWidget(0, 5));
    factor->setText("0.25");
    // The factor is taken over when editing finishes, which setText() does not signal, so the test
    // does.
    emit factor->editingFinished();
    auto* type = qobject_cast<QComboBox*>(dialog.parameterTable()->cellWidget(0, 4));
    // The combo box sits in column 4, and index 2 stands for PduAscii. The unit in column 7 is an
    // ordinary table item, so changing its text is enough.
    type->setCurrentIndex(2);
    dialog.parameterTable()->item(0, 7)->setText("km");
    const PduParameter edited = published().at(kPduCategoryDids).value(0xF190).parameters->at(0);
    EXPECT_DOUBLE_EQ(edited.factor, 0.25);
    EXPECT_EQ(edited.dataType, PduAscii);
    EXPECT_EQ(edited.unit, "km");
    EXPECT_EQ(edited.enums.at(1), "one") << "value texts survive";

    dialog.addParameterButton()->click();
    ASSERT_EQ(dialog.parameterTable()->rowCount(), 2);
    EXPECT_EQ(dialog.parameterTable()->item(1, 0)->text(), "New Parameter");
    // A new parameter becomes the current row, so the remove click that follows hits it and not
    // the original one.
    EXPECT_EQ(dialog.parameterTable()->currentRow(), 1);
    dialog.removeParameterButton()->click();
    EXPECT_EQ(dialog.parameterTable()->rowCount(), 1);

    // The first parameter of a new DID takes the DID's name.
    add(dialog, kPduCategoryDids, "0x100");
    // The DID is still called "New Item", and its first parameter takes that name. The second gets
    // the general one, as did the parameter added to the VIN entry, which already had one.
    dialog.addParameterButton()->click();
    dialog.addParameterButton()->click();
    const std::vector<PduParameter> parameters = *dialog.store().at(kPduCategoryDids).value(0x100).parameters;
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].name, "New Item");
    EXPECT_EQ(parameters[1].name, "New Parameter");
    EXPECT_EQ(parameters[1].bitLength, 8);
    EXPECT_EQ(parameters[1].endianness, 1);
    EXPECT_EQ(parameters[1].dataType, PduHexString);

    dialog.tree()->setCurrentItem(dialog.definitionItem(kPduCategoryDtcs, 0x123456));
    EXPECT_EQ(dialog.parameterTable()->rowCount(), 0);
    EXPECT_FALSE(dialog.parameterGroup()->isEnabled());
    // A category node has no details of its own and cannot be removed.
    dialog.tree()->setCurrentItem(dialog.categoryItem(kPduCategoryNrcs));
    EXPECT_FALSE(dialog.detailsGroup()->isEnabled());
    EXPECT_FALSE(dialog.removeButton()->isEnabled());
}

TEST_F(PduEditor, GenerateNrcsAddsTheMissingOnesOnly) {
    PduDefinitionStore store;
    PduDefinition mine;
    mine.text = "My pending";
    // One standard code is already there under a name of the user's own. Generating must skip it,
    // so the reported number is one below the table size and the text stays "My pending".
    store[kPduCategoryNrcs].insert(0x78, mine);
    config.setPduDefinitions(store);
    UdsCanPduDefinitionsDialog dialog(&config);
    const int total = int(standardNrcTable().size());
    prompt.answerButton(QMessageBox::Yes);
    dialog.generateButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text,
              QString("%1 new NRC definitions were added.").arg(total - 1));
    EXPECT_EQ(dialog.store().at(kPduCategoryNrcs)[0x78].text, "My pending");
    EXPECT_EQ(dialog.store().at(kPduCategoryNrcs)[0x00].text, standardNrcTable().at(0x00).name);
    // A second run finds nothing missing and says so instead of reporting zero additions.
    prompt.answerButton(QMessageBox::Yes);
    dialog.generateButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text,
              "All standard NRCs are already present in your definitions.");
    prompt.answerButton(QMessageBox::No);
    dialog.generateButton()->click();
    // Still two messages from the two runs before: a declined question ends without one.
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Information), 2);
}

TEST_F(PduEditor, GenerateNrcsOnAnEmptyCatalogueAddsFortyOne) {
    UdsCanPduDefinitionsDialog dialog(&config);
    prompt.answerButton(QMessageBox::Yes);
    dialog.generateButton()->click();
    // A literal number notices a change to the standard table, which the test above would follow
    // silently because it takes the size from the table itself.
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "41 new NRC definitions were added.");
}

TEST_F(PduEditor, ImportMergesAndExportMovesTheFileThatOkWrites) {
    PduDefinitionStore store;
    PduDefinition old;
    old.text = "old";
    // 0xF190 will be replaced by the import. 0xF191 is not in the imported file and must survive
    // the merge.
    store[kPduCategoryDids].insert(0xF190, old);
    store[kPduCategoryDids].insert(0xF191, old);
    config.setPduDefinitions(store);
    UdsCanPduDefinitionsDialog dialog(&config);

    // The array is never closed, so parsing fails and an error is shown.
    prompt.answer(writeFile("bad.json", "[1,2"));
    dialog.importButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, "Failed to parse the selected JSON file.");

    // The DTC entry brings parameters, which the import must drop because DTCs have none. The
    // lower-case key "0xf190" has to meet the existing 0xF190 by value.
    const QString imported = writeFile(
        "import.json",
        R"({"dids":{"0xf190":{"text":"VIN","parameters":[{"name":"vin","bitLength":136,"dataType":"ascii"}]}},)"
        R"("dtcs":{"0x123456":{"text":"dtc","parameters":[{"name":"p"}]}}})");
    prompt.answer(imported);
    dialog.importButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "Definitions have been imported and merged.");
    EXPECT_EQ(published().at(kPduCategoryDids)[0xF190].text, "VIN");
    EXPECT_TRUE(published().at(kPduCategoryDids)[0xF190].parameters.has_value());
    EXPECT_EQ(published().at(kPduCategoryDids)[0xF191].text, "old");
    EXPECT_FALSE(published().at(kPduCategoryDtcs)[0x123456].parameters.has_value());
    // After an import, OK writes to the imported file and no longer to the one configured before.
    EXPECT_EQ(config.getPduDefinitionsFile(), imported);

    const QString exported = HxTest::workDir() + "/exported.json";
    prompt.answer(exported);
    dialog.exportButton()->click();
    EXPECT_TRUE(QFile::exists(exported));
    EXPECT_EQ(config.getPduDefinitionsFile(), exported);
    // The folder does not exist, so this export fails. The configured file must stay the earlier
    // export, which the end of the test proves by reading the rename from there.
    prompt.answer(HxTest::workDir() + "/no/such/dir/x.json");
    dialog.exportButton()->click();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Export Error");

    dialog.tree()->setCurrentItem(dialog.definitionItem(kPduCategoryDids, 0xF191));
    dialog.nameEdit()->setText("renamed");
    // Writes the store, including the rename made after the export, to the configured file.
    dialog.accept();
    bool ok = false;
    const PduDefinitionStore written = loadPduDefinitionsFile(exported, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(written.at(kPduCategoryDids)[0xF191].text, "renamed");
}

TEST_F(PduEditor, CancelLeavesTheFileButTheToolUsesTheEdits) {
    // Creates the file first, so there is something to compare with after the cancel.
    ASSERT_TRUE(savePduDefinitionsFile(config.getPduDefinitionsFile(), {}));
    QFile file(config.getPduDefinitionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed here because an open QFile cannot be opened again; reopening also starts reading from
    // the beginning.
    file.close();
    {
        UdsCanPduDefinitionsDialog dialog(&config);
        add(dialog, kPduCategoryDids, "0xF190");
        // Cancelling does not take the edit back: the file keeps its bytes, while the published
        // definitions contain 0xF190.
        dialog.reject();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_TRUE(published().at(kPduCategoryDids).contains(0xF190));

    // A file that cannot be written leads to a warning, yet the dialog still closes as accepted,
    // so a bad path does not trap the user in it.
    config.setPduDefinitionsFile(HxTest::workDir() + "/no/such/dir/pdu.json", false);
    UdsCanPduDefinitionsDialog dialog(&config);
    dialog.accept();
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Warning)->title, "Save Error");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
