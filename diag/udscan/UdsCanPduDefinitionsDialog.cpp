/*
 * Lets the user edit named definitions of DIDs, DTCs and NRCs, shown as a tree of categories with
 * a details form and, for DIDs, a parameter table. The tree items hold only keys; the data lives
 * in m_store, where the edit slots look up the current definition, change it and then publish the
 * store to the configuration. Filling the widgets from the store must not run those slots, which
 * is what m_updating and the signal blocker prevent. Import merges a file into the store, export
 * writes the store out, and OK also saves it to the configured file.
 */
#include "diag/udscan/UdsCanPduDefinitionsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsTables.h"
#include "hxcommon/UiPrompt.h"

namespace {

// Item data roles of the tree. Category nodes carry a category number, definition nodes an ID, and
// both carry a kind, which the slots test before they read the other two.
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kKindRole = Qt::UserRole + 3;
constexpr int kKindCategory = 0;
constexpr int kKindDefinition = 1;

// Only the digits are upper-cased, so the prefix keeps its small x, and there is no zero padding:
// 61840 becomes 0xF190 and 10 becomes 0xA.
QString idText(uint64_t id) {
    return QStringLiteral("0x") + QString::number(id, 16).toUpper();
}

QString numberText(double value) {
    return QString::number(value, 'g', 15);
}

// Set while the dialog itself changes widgets, so their slots stay quiet.
class UpdatingScope {
public:
    // Remembers the earlier value instead of assuming false, so a scope that ends inside another
    // one leaves the flag set for the outer one.
    explicit UpdatingScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~UpdatingScope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

// The slots are connected before the first fill, so rebuildTree and clearDetails rely on
// m_updating to keep them from running while the dialog is being set up.
UdsCanPduDefinitionsDialog::UdsCanPduDefinitionsDialog(UdsCanUiConfiguration* configuration, QWidget* parent)
    : QDialog(parent), m_configuration(configuration), m_store(configuration->getPduDefinitions()) {
    setWindowTitle(tr("PDU Definitions Editor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(800, 600);
    setupUi();
    setupConnections();
    rebuildTree();
    clearDetails();
}

void UdsCanPduDefinitionsDialog::setupUi() {
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    auto* left = new QVBoxLayout;
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // With sorting on, a node added later moves to its place without further work. The order is
    // that of the text, not of the number, so 0x100 comes before 0x22.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    left->addWidget(m_tree);
    auto* treeButtons = new QHBoxLayout;
    m_generateButton = new QPushButton(tr("Generate NRCs"), this);
    m_generateButton->setToolTip(tr("Automatically add standard NRC definitions without overwriting existing ones."));
    m_addButton = new QPushButton(tr("Add..."), this);
    m_removeButton = new QPushButton(tr("Remove"), this);
    treeButtons->addWidget(m_generateButton);
    treeButtons->addStretch();
    treeButtons->addWidget(m_addButton);
    treeButtons->addWidget(m_removeButton);
    left->addLayout(treeButtons);
    columns->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    m_detailsGroup = new QGroupBox(tr("Details"), this);
    auto* form = new QFormLayout(m_detailsGroup);
    m_nameEdit = new QLineEdit(m_detailsGroup);
    m_descriptionEdit = new QPlainTextEdit(m_detailsGroup);
    m_descriptionEdit->setMaximumHeight(100);
    form->addRow(tr("Name:"), m_nameEdit);
    form->addRow(tr("Description:"), m_descriptionEdit);
    right->addWidget(m_detailsGroup, 0);

    m_parameterGroup = new QGroupBox(tr("DID Parameters (Signals)"), this);
    auto* parameterLayout = new QVBoxLayout(m_parameterGroup);
    auto* parameterButtons = new QHBoxLayout;
    m_addParameterButton = new QPushButton(tr("Add Parameter"), m_parameterGroup);
    m_removeParameterButton = new QPushButton(tr("Remove Parameter"), m_parameterGroup);
    parameterButtons->addWidget(m_addParameterButton);
    parameterButtons->addWidget(m_removeParameterButton);
    parameterButtons->addStretch();
    parameterLayout->addLayout(parameterButtons);
    // The nine column positions are a contract with fillParameterTable, which puts a widget or
    // item in each, and onParameterTableItemChanged, which picks the field to write by column
    // number. Moving a column means changing all three places.
    m_parameterTable = new QTableWidget(0, 9, m_parameterGroup);
    m_parameterTable->setHorizontalHeaderLabels({tr("Name"), tr("Start Bit"), tr("Bit Len"), tr("Endian"),
                                                 tr("Data Type"), tr("Factor"), tr("Offset"), tr("Unit"),
                                                 tr("Description")});
    m_parameterTable->horizontalHeader()->setStretchLastSection(true);
    parameterLayout->addWidget(m_parameterTable);
    right->addWidget(m_parameterGroup, 1);
    columns->addLayout(right, 7);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role keeps these two buttons from closing the dialog, since the button box emits
    // accepted or rejected only for buttons with such roles.
    m_importButton = buttons->addButton(tr("Import..."), QDialogButtonBox::ActionRole);
    m_exportButton = buttons->addButton(tr("Export..."), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UdsCanPduDefinitionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void UdsCanPduDefinitionsDialog::setupConnections() {
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &UdsCanPduDefinitionsDialog::onTreeSelectionChanged);
    connect(m_addButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onAddItem);
    connect(m_removeButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onRemoveItem);
    // textChanged also fires when the program sets the text, unlike textEdited, so code that fills
    // the two fields has to hold an UpdatingScope.
    connect(m_nameEdit, &QLineEdit::textChanged, this, &UdsCanPduDefinitionsDialog::onCurrentItemDataChanged);
    connect(m_descriptionEdit, &QPlainTextEdit::textChanged, this,
            &UdsCanPduDefinitionsDialog::onCurrentItemDataChanged);
    connect(m_addParameterButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onAddParameter);
    connect(m_removeParameterButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onRemoveParameter);
    connect(m_parameterTable, &QTableWidget::cellChanged, this,
            &UdsCanPduDefinitionsDialog::onParameterTableItemChanged);
    connect(m_importButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onImport);
    connect(m_exportButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onExport);
    connect(m_generateButton, &QPushButton::clicked, this, &UdsCanPduDefinitionsDialog::onGenerateNrcs);
}

// Called after changes to m_store, so the configuration receives edits as they are made and not
// first on OK.
void UdsCanPduDefinitionsDialog::publish() {
    m_configuration->setPduDefinitions(m_store);
}

// ---------------------------------------------------------------- tree

void UdsCanPduDefinitionsDialog::rebuildTree() {
    {
        UpdatingScope updating(m_updating);
        m_tree->clear();
        addCategoryNode(tr("DIDs ($22)"), kPduCategoryDids);
        addCategoryNode(tr("DTCs ($19)"), kPduCategoryDtcs);
        addCategoryNode(tr("NRCs ($7F)"), kPduCategoryNrcs);
        m_tree->setCurrentItem(nullptr);
    }
    clearDetails();
}

// The node is made even when the store has no entry for the category; without it the user could
// not select that category to add its first definition. The hash delivers the IDs in no fixed
// order, which the sorted tree puts right.
void UdsCanPduDefinitionsDialog::addCategoryNode(const QString& label, uint16_t category) {
    auto* node = new QTreeWidgetItem(m_tree, {label});
    node->setData(0, kCategoryRole, int(category));
    node->setData(0, kKindRole, kKindCategory);
    const auto found = m_store.find(category);
    if (found != m_store.end()) {
        for (auto it = found->second.cbegin(); it != found->second.cend(); ++it)
            addDefinitionNode(node, it.key());
    }
    node->setExpanded(true);
}

QTreeWidgetItem* UdsCanPduDefinitionsDialog::addDefinitionNode(QTreeWidgetItem* categoryNode, uint64_t id) {
    auto* item = new QTreeWidgetItem(categoryNode, {idText(id)});
    // Stored as an unsigned 64-bit number so that the full ID range survives the trip through
    // QVariant; the readers use toULongLong to match.
    item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(id));
    item->setData(0, kKindRole, kKindDefinition);
    return item;
}

// Searches the top-level nodes only, and returns null when no node carries the category.
QTreeWidgetItem* UdsCanPduDefinitionsDialog::categoryItem(uint16_t category) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, kCategoryRole).toInt() == category)
            return item;
    }
    return nullptr;
}

// An unknown category gives a null node, which ends the loop before its first pass, so the result
// is null there as well as for an unknown ID.
QTreeWidgetItem* UdsCanPduDefinitionsDialog::definitionItem(uint16_t category, uint64_t id) const {
    QTreeWidgetItem* node = categoryItem(category);
    for (int i = 0; node && i < node->childCount(); ++i) {
        if (node->child(i)->data(0, kIdRole).toULongLong() == id)
            return node->child(i);
    }
    return nullptr;
}

// Combines the ID of the selected node with the category of its parent, because the same number
// may occur in several categories. Empty when nothing is selected or a category node is, which is
// how the edit slots find out that there is nothing to edit.
std::optional<UdsCanPduDefinitionsDialog::DefinitionKey> UdsCanPduDefinitionsDialog::currentKey() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || item->data(0, kKindRole).toInt() != kKindDefinition || !item->parent())
        return std::nullopt;
    return DefinitionKey{uint16_t(item->parent()->data(0, kCategoryRole).toInt()),
                         item->data(0, kIdRole).toULongLong()};
}

// The pointer leads straight into m_store, so writing through it changes the store. It holds only
// until the hash is changed, for example by an insert or remove, so fetch it anew in each slot and
// do not keep it.
PduDefinition* UdsCanPduDefinitionsDialog::currentDefinition() {
    const std::optional<DefinitionKey> key = currentKey();
    if (!key)
        return nullptr;
    const auto category = m_store.find(key->category);
    if (category == m_store.end())
        return nullptr;
    // The non-const find detaches the hash if its data is shared, so a write through the result
    // does not reach another holder of the same data.
    const auto definition = category->second.find(key->id);
    return definition == category->second.end() ? nullptr : &definition.value();
}

// Remove is enabled only for a definition; a category node or an empty selection clears the
// details and leaves the button off.
void UdsCanPduDefinitionsDialog::onTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/) {
    if (m_updating)
        return;
    m_removeButton->setEnabled(false);
    if (current && current->data(0, kKindRole).toInt() == kKindDefinition) {
        showDetails(current);
        m_removeButton->setEnabled(true);
    } else {
        clearDetails();
    }
}

// ---------------------------------------------------------------- details

void UdsCanPduDefinitionsDialog::clearDetails() {
    UpdatingScope updating(m_updating);
    m_detailsGroup->setEnabled(false);
    m_detailsGroup->setTitle(tr("Details"));
    m_nameEdit->clear();
    m_descriptionEdit->clear();
    m_parameterGroup->setEnabled(false);
    m_parameterTable->setRowCount(0);
}

// Works on the tree's current item, and the parameter must be that same item; otherwise nothing is
// changed. The scope is needed because setting the name would trigger onCurrentItemDataChanged
// while the description field still shows the previous item, and that old description would be
// stored in the new definition.
void UdsCanPduDefinitionsDialog::showDetails(QTreeWidgetItem* item) {
    UpdatingScope updating(m_updating);
    const std::optional<DefinitionKey> key = currentKey();
    const PduDefinition* definition = currentDefinition();
    if (!key || !definition || item != m_tree->currentItem())
        return;
    const QString kind = key->category == kPduCategoryDids   ? tr("DID")
                         : key->category == kPduCategoryDtcs ? tr("DTC")
                                                             : tr("NRC");
    m_detailsGroup->setEnabled(true);
    m_detailsGroup->setTitle(tr("Details for %1 0x%2").arg(kind, QString::number(key->id, 16).toUpper()));
    m_nameEdit->setText(definition->text);
    m_descriptionEdit->setPlainText(definition->description);
    if (key->category == kPduCategoryDids) {
        m_parameterGroup->setEnabled(true);
        fillParameterTable(definition->parameters);
    } else {
        m_parameterGroup->setEnabled(false);
        // An empty optional clears the table, so parameters of a DID shown before do not stay
        // visible under a DTC or NRC.
        fillParameterTable(std::nullopt);
    }
}

// Serves both text fields and copies both on each change, so the two widgets have to show the same
// definition whenever m_updating is false.
void UdsCanPduDefinitionsDialog::onCurrentItemDataChanged() {
    if (m_updating)
        return;
    PduDefinition* definition = currentDefinition();
    if (!definition)
        return;
    definition->text = m_nameEdit->text();
    definition->description = m_descriptionEdit->toPlainText();
    publish();
}

// ---------------------------------------------------------------- items

void UdsCanPduDefinitionsDialog::onAddItem() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) {
        Common::UiPrompt::information(this, tr("Action Required"),
                                      tr("Please select a service category (e.g., DIDs) first."));
        return;
    }
    // With a definition selected, the new item becomes its sibling; with a category selected, its
    // child.
    QTreeWidgetItem* categoryNode =
        current->data(0, kKindRole).toInt() == kKindDefinition && current->parent() ? current->parent() : current;
    const uint16_t category = uint16_t(categoryNode->data(0, kCategoryRole).toInt());
    QString text = QStringLiteral("0x");
    if (!Common::UiPrompt::instance().inputText(this, tr("Add New Item"), tr("Enter new ID (hex):"), text) ||
        text.isEmpty())
        return;
    bool ok = false;
    // Base 0 lets the prefix choose the number system, and the prompt is prefilled with 0x so that
    // the digits typed after it are read as hexadecimal: 0xF190 gives 61840. An untouched 0x does
    // not parse and ends in the warning below.
    const uint64_t id = text.trimmed().toULongLong(&ok, 0);
    const auto existing = m_store.find(category);
    if (!ok || (existing != m_store.end() && existing->second.contains(id))) {
        Common::UiPrompt::warning(this, tr("Invalid or Duplicate ID"),
                                  tr("The entered ID is not valid or already exists in this category."));
        return;
    }
    PduDefinition definition;
    definition.text = QStringLiteral("New Item");
    // The store has to be filled before the node is selected: setCurrentItem runs
    // onTreeSelectionChanged, whose showDetails looks the definition up and shows nothing if it is
    // absent. The index operator creates the category when this is its first entry.
    m_store[category].insert(id, definition);
    publish();
    QTreeWidgetItem* item = addDefinitionNode(categoryNode, id);
    m_tree->setCurrentItem(item);
}

// Asks first, with No as the default button, and does nothing when a category node or no node is
// selected.
void UdsCanPduDefinitionsDialog::onRemoveItem() {
    const std::optional<DefinitionKey> key = currentKey();
    if (!key)
        return;
    if (Common::UiPrompt::question(this, tr("Confirm Removal"),
                                   tr("Are you sure you want to remove item 0x%1?").arg(QString::number(key->id, 16)),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const auto category = m_store.find(key->category);
    if (category != m_store.end())
        category->second.remove(key->id);
    publish();
    // The tree makes another item current as this one goes, and the selection slot then loads that
    // item from the store. The entry was therefore taken out of the store first, while its key
    // could still be read from the node.
    delete m_tree->currentItem();
}

// ---------------------------------------------------------------- parameters

void UdsCanPduDefinitionsDialog::onAddParameter() {
    PduDefinition* definition = currentDefinition();
    if (!definition)
        return;
    // The parameter list is optional; it is created here so that a definition without one can take
    // its first parameter.
    if (!definition->parameters)
        definition->parameters.emplace();
    PduParameter parameter;
    // The first parameter takes over the name and description of the definition; later ones get a
    // placeholder name and the default description.
    if (definition->parameters->empty()) {
        parameter.name = definition->text;
        parameter.description = definition->description;
    } else {
        parameter.name = QStringLiteral("New Parameter");
    }
    definition->parameters->push_back(parameter);
    publish();
    fillParameterTable(definition->parameters);
    // The parameter was appended, so it is in the last row: with two parameters before, the table
    // now has three rows and row 2 is selected.
    m_parameterTable->selectRow(m_parameterTable->rowCount() - 1);
}

// Table rows and list positions are the same numbers. The bounds test also covers a table without
// a current cell, where currentRow is -1.
void UdsCanPduDefinitionsDialog::onRemoveParameter() {
    PduDefinition* definition = currentDefinition();
    const int row = m_parameterTable->currentRow();
    if (!definition || !definition->parameters || row < 0 || row >= int(definition->parameters->size()))
        return;
    definition->parameters->erase(definition->parameters->begin() + row);
    publish();
    // A full refill is needed, not just the removal of one row: the cell widgets' handlers hold
    // fixed row numbers, and those below the removed row would write to the wrong parameter.
    fillParameterTable(definition->parameters);
}

// Rebuilds the table from the list, or empties it when there is none. Blocking the table's signals
// keeps setItem from calling onParameterTableItemChanged for half-filled rows. The blocker does
// not cover the cell widgets, so each of those gets its starting value before it is connected.
void UdsCanPduDefinitionsDialog::fillParameterTable(const std::optional<std::vector<PduParameter>>& list) {
    const QSignalBlocker blocker(m_parameterTable);
    m_parameterTable->clearContents();
    m_parameterTable->setRowCount(0);
    if (list) {
        m_parameterTable->setRowCount(int(list->size()));
        for (int row = 0; row < int(list->size()); ++row) {
            const PduParameter& parameter = (*list)[size_t(row)];
            m_parameterTable->setItem(row, 0, new QTableWidgetItem(parameter.name));

            auto* startBit = new QSpinBox(m_parameterTable);
            startBit->setRange(0, 8192);
            startBit->setValue(parameter.startBit);
            m_parameterTable->setCellWidget(row, 1, startBit);
            connect(startBit, QOverload<int>::of(&QSpinBox::valueChanged), this,
                    [this, row](int) { onParameterTableItemChanged(row, 1); });

            auto* bitLength = new QSpinBox(m_parameterTable);
            // A stored length outside the range is limited in the display only: 0 shows as 1,
            // while the store keeps 0 until the user changes the box, since the handler is
            // connected after setValue.
            bitLength->setRange(1, 64);
            bitLength->setValue(parameter.bitLength);
            m_parameterTable->setCellWidget(row, 2, bitLength);
            connect(bitLength, QOverload<int>::of(&QSpinBox::valueChanged), this,
                    [this, row](int) { onParameterTableItemChanged(row, 2); });

            auto* endian = new QComboBox(m_parameterTable);
            endian->addItem(QStringLiteral("Big"), 1);
            endian->addItem(QStringLiteral("Little"), 0);
            // The item data, not the position, is what is stored: 1 for Big and 0 for Little, so a
            // stored 0 selects index 1. An unknown value makes findData return -1, which is raised
            // to 0 and shows Big.
            endian->setCurrentIndex(std::max(0, endian->findData(parameter.endianness)));
            m_parameterTable->setCellWidget(row, 3, endian);
            connect(endian, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    [this, row](int) { onParameterTableItemChanged(row, 3); });

            auto* dataType = new QComboBox(m_parameterTable);
            dataType->addItem(QStringLiteral("Unsigned"), int(PduUnsigned));
            dataType->addItem(QStringLiteral("Signed"), int(PduSigned));
            dataType->addItem(QStringLiteral("ASCII"), int(PduAscii));
            dataType->addItem(QStringLiteral("Hex String"), int(PduHexString));
            dataType->addItem(QStringLiteral("BCD"), int(PduBcd));
            // A type that is not in the list is shown as Unsigned, by the same fallback to index
            // 0.
            dataType->setCurrentIndex(std::max(0, dataType->findData(parameter.dataType)));
            m_parameterTable->setCellWidget(row, 4, dataType);
            connect(dataType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    [this, row](int) { onParameterTableItemChanged(row, 4); });

            // Factor and offset differ only in their column, so one loop builds both fields.
            const std::pair<int, double> numbers[] = {{5, parameter.factor}, {6, parameter.offset}};
            for (const auto& [column, value] : numbers) {
                auto* edit = new QLineEdit(numberText(value), m_parameterTable);
                edit->setValidator(new QDoubleValidator(edit));
                m_parameterTable->setCellWidget(row, column, edit);
                // Copied into a plain variable because C++17 does not let a lambda capture a
                // structured binding.
                const int targetColumn = column;
                connect(edit, &QLineEdit::editingFinished, this,
                        [this, row, targetColumn] { onParameterTableItemChanged(row, targetColumn); });
            }
            m_parameterTable->setItem(row, 7, new QTableWidgetItem(parameter.unit));
            m_parameterTable->setItem(row, 8, new QTableWidgetItem(parameter.description));
        }
    }
    m_parameterTable->resizeColumnsToContents();
}

// Writes one edited cell back to the parameter in the same row. Table items arrive here through
// cellChanged and cell widgets through their own handlers, both with the row and column. Columns
// not handled below return without publishing.
void UdsCanPduDefinitionsDialog::onParameterTableItemChanged(int row, int column) {
    if (m_updating)
        return;
    PduDefinition* definition = currentDefinition();
    if (!definition || !definition->parameters || row < 0 || row >= int(definition->parameters->size()))
        return;
    PduParameter& parameter = (*definition->parameters)[size_t(row)];
    // Reads the text columns; a cell without an item counts as empty text.
    auto text = [&] {
        const QTableWidgetItem* item = m_parameterTable->item(row, column);
        return item ? item->text() : QString();
    };
    QWidget* widget = m_parameterTable->cellWidget(row, column);
    switch (column) {
    case 0:
        parameter.name = text();
        break;
    case 1:
    case 2:
        // The cast gives null when the cell holds no spin box, and the field then keeps its value;
        // the same holds for the combo boxes and line edits below.
        if (auto* box = qobject_cast<QSpinBox*>(widget))
            (column == 1 ? parameter.startBit : parameter.bitLength) = box->value();
        break;
    case 3:
    case 4:
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            (column == 3 ? parameter.endianness : parameter.dataType) = combo->currentData().toInt();
        break;
    case 5:
    case 6:
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            bool ok = false;
            // Text that does not parse is stored as 0.0; the earlier number is not kept.
            const double value = edit->text().toDouble(&ok);
            (column == 5 ? parameter.factor : parameter.offset) = ok ? value : 0.0;
        }
        break;
    case 7:
        parameter.unit = text();
        break;
    case 8:
        parameter.description = text();
        break;
    default:
        return;
    }
    publish();
}

// ---------------------------------------------------------------- files

void UdsCanPduDefinitionsDialog::onImport() {
    const QString path = Common::UiPrompt::instance().openFileName(
        this, tr("Import Definitions"), m_configuration->getPduDefinitionsFile(),
        tr("JSON Files (*.json);;All Files (*)"));
    if (path.isEmpty())
        return;
    bool ok = false;
    // Loaded into a separate store, so a file that fails to parse leaves m_store untouched.
    const PduDefinitionStore imported = loadPduDefinitionsFile(path, &ok);
    if (!ok) {
        Common::UiPrompt::critical(this, tr("Import Error"), tr("Failed to parse the selected JSON file."));
        return;
    }
    // Merges by ID, with the file taking precedence: if the store has 0xF190 and 0xF191 and the
    // file 0xF191 and 0xF192, the result has three entries, with 0xF191 from the file. A replaced
    // definition is replaced whole, including its parameters.
    for (const auto& [category, definitions] : imported) {
        QHash<uint64_t, PduDefinition>& target = m_store[category];
        for (auto it = definitions.cbegin(); it != definitions.cend(); ++it)
            target[it.key()] = it.value();
    }
    publish();
    m_configuration->setPduDefinitionsFile(path, false);
    // The merge can add or replace definitions in any category, so the tree is rebuilt and the old
    // details, which may be outdated, are cleared.
    rebuildTree();
    Common::UiPrompt::information(this, tr("Import Successful"), tr("Definitions have been imported and merged."));
}

void UdsCanPduDefinitionsDialog::onExport() {
    const QString path = Common::UiPrompt::instance().saveFileName(
        this, tr("Export Definitions"), m_configuration->getPduDefinitionsFile(), tr("JSON Files (*.json)"));
    if (path.isEmpty())
        return;
    // The configuration is given the new path only after a successful write; a failed export
    // leaves its path as it was.
    if (savePduDefinitionsFile(path, m_store)) {
        m_configuration->setPduDefinitionsFile(path, false);
        Common::UiPrompt::information(this, tr("Export Successful"),
                                      tr("Current definitions have been saved to %1.").arg(path));
    } else {
        Common::UiPrompt::critical(this, tr("Export Error"), tr("Failed to save definitions to the selected file."));
    }
}

void UdsCanPduDefinitionsDialog::onGenerateNrcs() {
    if (Common::UiPrompt::question(this, tr("Generate NRCs"),
                                   tr("This will add standard ISO 14229-1 NRC definitions to your list.\nExisting "
                                      "definitions will NOT be overwritten.\n\nDo you want to proceed?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // Creates the category if it is absent. The reference stays usable in the loop because no
    // other category is added to m_store meanwhile.
    QHash<uint64_t, PduDefinition>& nrcs = m_store[kPduCategoryNrcs];
    int added = 0;
    for (const auto& [code, info] : standardNrcTable()) {
        // A code that is already present keeps the user's own text, which also makes a second run
        // add nothing.
        if (nrcs.contains(code))
            continue;
        PduDefinition definition;
        definition.text = info.name;
        definition.description = info.description;
        nrcs.insert(code, definition);
        ++added;
    }
    publish();
    // The tree is rebuilt only if something was added; otherwise the current selection and its
    // details stay in place.
    if (added > 0) {
        rebuildTree();
        Common::UiPrompt::information(this, tr("Success"), tr("%1 new NRC definitions were added.").arg(added));
    } else {
        Common::UiPrompt::information(this, tr("No Changes"),
                                      tr("All standard NRCs are already present in your definitions."));
    }
}

// A failed save gives a warning but does not keep the dialog open; it closes as accepted either
// way, and the configuration already holds the published edits.
void UdsCanPduDefinitionsDialog::accept() {
    const QString path = m_configuration->getPduDefinitionsFile();
    if (!savePduDefinitionsFile(path, m_store))
        Common::UiPrompt::warning(this, tr("Save Error"), tr("Could not save the definitions to %1.").arg(path));
    QDialog::accept();
}
