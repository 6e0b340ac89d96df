/*
 * Provides the two halves of the module view: a tree of module types with their modules, and an
 * editor for one module's identifier, frequency and signals. The left side announces its current
 * row through moduleSelectionChanged, and the right side loads a module through updatePanel. Both
 * read the same data manager, while adding, removing and changing modules goes through the helper.
 * The tree is rebuilt after most operations, so item pointers must not be kept across
 * populateTree. The signal list holds pointers into the manager's module and has to be refilled
 * when that module's messages change.
 */
#include "collector/ui/CANCollectorModulePanels.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorHelper.h"
#include "collector/CANCollectorSettings.h"
#include "collector/ui/CANCollectorBindDialogs.h"
#include "collector/ui/CANCollectorChannelWidget.h"
#include "collector/ui/CANCollectorConfigDialog.h"
#include "collector/ui/CANCollectorSignalWidget.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

using Common::UiPrompt;
using VCITool::CANCollectorSettings;

namespace {
// Types are top-level rows and modules their children. Null gives false, so this also serves as
// the null check before itemKey.
bool isModuleItem(const QTreeWidgetItem* item) {
    return item && item->parent();
}

// The key is a type number on a top-level row and a module id on a child, so check isModuleItem
// before using it as either. The item must not be null.
int itemKey(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toInt();
}

// Upper case without prefix or padding: 26 becomes "1A". The start identifier field shows this
// form and parseStartId reads it back.
QString hex(uint32_t value) {
    return QString::number(value, 16).toUpper();
}
} // namespace

// ---- left ------------------------------------------------------------------

CANCollectorLeftWidget::CANCollectorLeftWidget(VCITool::CANCollectorDataManager* dataManager,
                                               VCITool::CANCollectorHelper* helper, QWidget* parent)
    : QGroupBox(tr("Modules"), parent), m_dataManager(dataManager), m_helper(helper), m_tree(new QTreeWidget(this)),
      m_bindToggle(nullptr) {
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    auto* strip = new QWidget(this);
    strip->setStyleSheet(QStringLiteral(
        "QToolButton { border: none;}QToolButton:hover { border: 1px solid lightblue; background-color: #e0e8f0; "
        "border-radius: 4px;}QToolButton:pressed { background-color: lightblue; }"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(3, 3, 3, 3);
    stripLayout->setSpacing(3);
    // Returns the button so that the bind toggle can be kept; its icon, tip and enabled state
    // follow the selection later.
    const auto addButton = [&](const QString& tip, const char* icon, void (CANCollectorLeftWidget::*slot)()) {
        auto* button = new QToolButton(strip);
        button->setToolTip(tip);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->setIconSize(QSize(18, 18));
        connect(button, &QToolButton::clicked, this, slot);
        stripLayout->addWidget(button);
        return button;
    };
    addButton(tr("Auto Create Modules"), ":/resource/tree.png", &CANCollectorLeftWidget::autoCreateModules);
    addButton(tr("Auto Bind Modules"), ":/resource/data_config.png", &CANCollectorLeftWidget::autoBindModules);
    addButton(tr("Add Module"), ":/resource/add.png", &CANCollectorLeftWidget::onAddModule);
    addButton(tr("Delete Module"), ":/resource/delete.png", &CANCollectorLeftWidget::onDeleteModule);
    m_bindToggle = addButton(tr("Bind Device"), ":/resource/lock.png", &CANCollectorLeftWidget::onToggleBindUnbind);
    addButton(tr("Export DBC File"), ":/resource/dbc_file.png", &CANCollectorLeftWidget::onExportDbc);
    stripLayout->addStretch();
    layout->addWidget(strip);
    layout->addWidget(m_tree);

    // populateTree must come last in the constructor: it shows the loaded modules and also sets
    // the state of m_bindToggle, which has to exist by then.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CANCollectorLeftWidget::onTreeSelectionChanged);
    if (m_dataManager)
        m_dataManager->loadModules();
    populateTree();
}

// Compares type rows as well as modules, each type before its children. That lets populateTree
// restore a selected type row with the same call. Null means no match, and passing it to
// setCurrentItem clears the selection.
QTreeWidgetItem* CANCollectorLeftWidget::findItemByModuleId(int value) const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* type = m_tree->topLevelItem(i);
        if (itemKey(type) == value)
            return type;
        for (int j = 0; j < type->childCount(); ++j)
            if (itemKey(type->child(j)) == value)
                return type->child(j);
    }
    return nullptr;
}

// Icon and tip show what a click will do, not the present state: a bound module gets the unlock
// icon and "Unbind Device".
void CANCollectorLeftWidget::updateBindButton(bool bound) {
    m_bindToggle->setIcon(Common::UiUtils::sharedIcon(bound ? QStringLiteral(":/resource/unlock.png")
                                                            : QStringLiteral(":/resource/lock.png")));
    m_bindToggle->setToolTip(bound ? tr("Unbind Device") : tr("Bind Device"));
}

// Updates one row in place from the manager's binding. Module 26 bound to serial 0x12ABCD gets the
// tip "Module ID: 0x1A -> Device SN: 0x12ABCD"; unbound, it gets the dark lamp and the first half
// only.
void CANCollectorLeftWidget::updateModuleItem(QTreeWidgetItem* item, int moduleId) {
    uint32_t serial = 0;
    if (m_dataManager && m_dataManager->deviceOfModule(uint32_t(moduleId), serial)) {
        item->setIcon(0, Common::UiUtils::sharedIcon(QStringLiteral(":/resource/light_on.png")));
        item->setToolTip(
            0, QStringLiteral("Module ID: 0x%1 -> Device SN: 0x%2").arg(hex(uint32_t(moduleId)), hex(serial)));
    } else {
        item->setIcon(0, Common::UiUtils::sharedIcon(QStringLiteral(":/resource/light_off.png")));
        item->setToolTip(0, QStringLiteral("Module ID: 0x%1").arg(hex(uint32_t(moduleId))));
    }
}

// Rebuilds the rows from the manager and selects the row with the same key again. A restored
// selection is not announced, so a caller that changed the selected module's data follows with
// refreshSelection. A lost selection is announced as null at the end.
void CANCollectorLeftWidget::populateTree() {
    QTreeWidgetItem* current = m_tree->currentItem();
    // The key is taken now because clear() deletes the items, and current dangles afterwards.
    const int remembered = current ? itemKey(current) : -1;
    // Without blocking, clear() and setCurrentItem() would report selection changes from a
    // half-built tree. The earlier state is put back later, so a block set by a caller survives.
    const bool wasBlocked = m_tree->blockSignals(true);
    m_tree->clear();
    std::map<int, QTreeWidgetItem*> typeItems;
    if (m_dataManager) {
        for (const auto& entry : m_dataManager->settings().typeSettings) {
            auto* item = new QTreeWidgetItem(m_tree, {CANCollectorSettings::typeName(entry.first)});
            item->setIcon(0, QIcon(m_helper ? m_helper->typeIconPath(entry.first) : QString()));
            item->setData(0, Qt::UserRole, entry.first);
            typeItems[entry.first] = item;
        }
        for (const auto& [id, module] : m_dataManager->modules()) {
            // A module whose type has no entry in the settings has no parent row and is left out
            // of the tree.
            const auto parent = typeItems.find(module.type);
            if (parent == typeItems.end())
                continue;
            auto* item = new QTreeWidgetItem(parent->second, {module.name});
            item->setData(0, Qt::UserRole, int(id));
            updateModuleItem(item, int(id));
        }
    }
    m_tree->expandAll();
    if (remembered != -1)
        m_tree->setCurrentItem(findItemByModuleId(remembered));
    m_tree->blockSignals(wasBlocked);
    // The tree's signals were blocked, so onTreeSelectionChanged did not run; its work for an
    // empty selection is done here by hand.
    if (!m_tree->currentItem()) {
        // Nothing is selected now, as after a selection of nothing.
        m_bindToggle->setEnabled(false);
        m_bindToggle->setToolTip(tr("Select a module instance to bind/unbind"));
        emit moduleSelectionChanged(nullptr);
    }
}

// Announces the current row again although it has not changed, so that listeners reload what lies
// behind it. The item may be null.
void CANCollectorLeftWidget::refreshSelection() {
    emit moduleSelectionChanged(m_tree->currentItem());
}

void CANCollectorLeftWidget::onTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    emit moduleSelectionChanged(current);
    // Read again after the signal, because a slot may have changed the selection and current may
    // then no longer be the tree's row.
    QTreeWidgetItem* item = m_tree->currentItem();
    if (isModuleItem(item)) {
        updateBindButton(m_dataManager && m_dataManager->isModuleBound(uint32_t(itemKey(item))));
        m_bindToggle->setEnabled(true);
    } else {
        m_bindToggle->setEnabled(false);
        m_bindToggle->setToolTip(tr("Select a module instance to bind/unbind"));
    }
}

// Works from a type row or from one of its modules, which then gives the type through its parent.
// Without a helper the id is -1, and only a positive id counts as a new module.
void CANCollectorLeftWidget::onAddModule() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) {
        UiPrompt::warning(this, tr("Warning"), tr("Please select a module type first."));
        return;
    }
    const QTreeWidgetItem* typeItem = current->parent() ? current->parent() : current;
    const int id = m_helper ? m_helper->addModule(itemKey(typeItem)) : -1;
    if (id > 0) {
        populateTree();
        // Runs after populateTree has released the tree's signals, so selecting the new row is
        // announced in the normal way and its data can be loaded.
        m_tree->setCurrentItem(findItemByModuleId(id));
    }
}

void CANCollectorLeftWidget::onDeleteModule() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) {
        UiPrompt::warning(this, tr("Warning"), tr("Please select a module or module type to delete."));
        return;
    }
    if (isModuleItem(current)) {
        m_helper->removeModule(itemKey(current));
    } else {
        const int type = itemKey(current);
        // A type without modules ends here, so the user is not asked to confirm an empty deletion.
        if (!m_dataManager->hasModulesOfType(type))
            return;
        if (UiPrompt::question(this, tr("Confirm Delete"),
                               tr("Are you sure you want to delete all modules of type '%1'?")
                                   .arg(CANCollectorSettings::typeName(type)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            m_helper->removeModulesOfType(type);
    }
    // After a deletion nothing stays selected. populateTree would bring back a selected type row,
    // so the selection is cleared explicitly, which also disables the bind toggle through
    // onTreeSelectionChanged.
    populateTree();
    m_tree->setCurrentItem(nullptr);
}

// A module row is bound automatically, while a type row opens the dialog for the modules of that
// type.
void CANCollectorLeftWidget::onBindDevice() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) {
        UiPrompt::warning(this, tr("Warning"), tr("Please select a module or module type to bind."));
        return;
    }
    if (isModuleItem(current)) {
        VCITool::CANCollectorTypeBindDialog::bindModuleAuto(itemKey(current), m_dataManager, m_helper, this);
    } else {
        VCITool::CANCollectorTypeBindDialog dialog(m_dataManager, m_helper, this);
        dialog.setModuleType(itemKey(current));
        UiPrompt::instance().execDialog(dialog);
    }
    // Done whatever the outcome, since modules may have been bound in the dialog before it was
    // closed or cancelled.
    populateTree();
}

// For a module row, an unbound module is reported and a bound one is released after a question.
// For a type row, one question covers the bound modules of that type.
void CANCollectorLeftWidget::onUnbindDevice() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!current) {
        UiPrompt::warning(this, tr("Warning"), tr("Please select a module or module type to unbind."));
        return;
    }
    if (isModuleItem(current)) {
        const uint32_t id = uint32_t(itemKey(current));
        if (!m_dataManager->isModuleBound(id)) {
            UiPrompt::information(this, tr("Information"), tr("This module is not bound."));
            return;
        }
        if (UiPrompt::question(this, tr("Confirm Unbind"),
                               tr("Are you sure you want to unbind module '%1'?").arg(current->text(0)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        m_dataManager->unbindModule(id);
        UiPrompt::information(this, tr("Success"), tr("Module has been unbound."));
        populateTree();
        return;
    }
    const int type = itemKey(current);
    const QString typeName = CANCollectorSettings::typeName(type);
    if (UiPrompt::question(this, tr("Confirm Unbind All"),
                           tr("Are you sure you want to unbind all modules of type '%1'?").arg(typeName),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    int count = 0;
    // The ids are collected first, so that unbindModule does not change the manager while its
    // modules are being walked.
    std::vector<uint32_t> ids;
    for (const auto& [id, module] : m_dataManager->modules())
        if (module.type == type && m_dataManager->isModuleBound(id))
            ids.push_back(id);
    for (uint32_t id : ids) {
        m_dataManager->unbindModule(id);
        ++count;
    }
    // With no bound module of the type the list stays empty and the message reports 0.
    UiPrompt::information(this, tr("Complete"),
                          tr("%1 module(s) of type '%2' have been unbound.").arg(count).arg(typeName));
    populateTree();
}

// Acts on module rows only; a type row or an empty selection is ignored. It changes the row and
// the button in place instead of rebuilding the tree, so the selection stays and no selection
// change is announced.
void CANCollectorLeftWidget::onToggleBindUnbind() {
    QTreeWidgetItem* current = m_tree->currentItem();
    if (!isModuleItem(current))
        return;
    const int id = itemKey(current);
    if (m_dataManager->isModuleBound(uint32_t(id))) {
        if (UiPrompt::question(this, tr("Confirm Unbind"),
                               tr("Are you sure you want to unbind module '%1(%2)'?")
                                   .arg(QString::number(id, 16), current->text(0)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        m_dataManager->unbindModule(uint32_t(id));
        // Row and button are updated before the message opens, so they already show the new state
        // while it waits.
        updateModuleItem(current, id);
        updateBindButton(false);
        UiPrompt::information(this, tr("Success"), tr("Module has been unbound."));
        return;
    }
    VCITool::CANCollectorTypeBindDialog::bindModuleAuto(id, m_dataManager, m_helper, this);
    // bindModuleAuto returns no result, so the manager is asked whether the module is bound now.
    // If the bind did not happen, row and button keep their unbound look.
    if (m_dataManager->isModuleBound(uint32_t(id))) {
        updateModuleItem(current, id);
        updateBindButton(true);
    }
}

void CANCollectorLeftWidget::onExportDbc() {
    if (m_helper)
        m_helper->exportDbc();
}

void CANCollectorLeftWidget::autoCreateModules() {
    if (!m_helper)
        return;
    m_helper->autoCreateModules();
    populateTree();
    // populateTree restores a surviving selection silently, so it is announced again here and
    // listeners can load the module as it is after the creation.
    refreshSelection();
}

void CANCollectorLeftWidget::autoBindModules() {
    if (!m_helper)
        return;
    m_helper->autoBindModules();
    // The rebuild gives each row the lamp and tip that match its binding now.
    populateTree();
}

// ---- right -----------------------------------------------------------------

CANCollectorRightWidget::CANCollectorRightWidget(VCITool::CANCollectorDataManager* dataManager,
                                                 VCITool::CANCollectorHelper* helper, QWidget* parent)
    : QGroupBox(tr("Configuration"), parent),
      m_dataManager(dataManager),
      m_helper(helper),
      m_startIdEdit(new QLineEdit(this)),
      m_frequencyEdit(new QLineEdit(this)),
      m_channelList(new QListWidget(this)),
      m_signalWidget(new CANCollectorSignalWidget(this)),
      m_channelWidget(new CANCollectorChannelWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* strip = new QWidget(this);
    strip->setMaximumHeight(40);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 0, 0, 0);
    stripLayout->addWidget(new QLabel(tr("Start CAN ID (Hex):"), strip));
    stripLayout->addWidget(m_startIdEdit);
    stripLayout->addSpacing(10);
    stripLayout->addWidget(new QLabel(tr("Frequency (ms):"), strip));
    // The range is that of the 16-bit frequency that setModuleFrequency receives.
    m_frequencyEdit->setValidator(new QIntValidator(0, 65535, m_frequencyEdit));
    stripLayout->addWidget(m_frequencyEdit);
    stripLayout->addStretch();
    layout->addWidget(strip);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* listBox = new QGroupBox(tr("Channel List"), splitter);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(3, 3, 3, 3);
    listLayout->addWidget(m_channelList);
    auto* properties = new QWidget(splitter);
    auto* propertiesLayout = new QVBoxLayout(properties);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    propertiesLayout->setSpacing(5);
    // Both widgets were created as children of the panel itself and move into the right pane here,
    // next to the channel list.
    m_signalWidget->setParent(properties);
    m_channelWidget->setParent(properties);
    propertiesLayout->addWidget(m_signalWidget);
    propertiesLayout->addWidget(m_channelWidget);
    propertiesLayout->addStretch();
    splitter->addWidget(listBox);
    splitter->addWidget(properties);
    // Extra width is shared one to two between the channel list and the properties.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter);

    connect(m_channelList, &QListWidget::currentItemChanged, this,
            &CANCollectorRightWidget::onChannelListSelectionChanged);
    connect(m_startIdEdit, &QLineEdit::editingFinished, this, &CANCollectorRightWidget::onIdEditFinished);
    connect(m_frequencyEdit, &QLineEdit::editingFinished, this, &CANCollectorRightWidget::onFrequencyEditFinished);
    // The panel starts without a module: this sets m_moduleId to -1 and disables the input until
    // updatePanel finds one.
    clearAndDisablePanel();
}

// The state for no module. An m_moduleId of -1 makes both edit handlers return, and the stored
// pointers are dropped so that nothing refers to a removed module. The list is cleared with its
// signals blocked, as the selection handler has nothing to load.
void CANCollectorRightWidget::clearAndDisablePanel() {
    setEnabled(false);
    m_moduleId = -1;
    m_selection = {};
    {
        const QSignalBlocker b1(m_startIdEdit), b2(m_frequencyEdit), b3(m_channelList);
        m_startIdEdit->clear();
        m_frequencyEdit->clear();
        m_channelList->clear();
    }
    m_signalWidget->clearSignal();
    m_channelWidget->clearSignal();
}

// Loads a module by id and can be called again to reload the same one. An id the manager does not
// know, -1 included, ends in the cleared and disabled panel.
void CANCollectorRightWidget::updatePanel(int moduleId) {
    m_moduleId = moduleId;
    VCITool::CANCollectorModule* module = m_dataManager ? m_dataManager->findModule(uint32_t(moduleId)) : nullptr;
    if (!module) {
        clearAndDisablePanel();
        return;
    }
    setEnabled(true);
    {
        const QSignalBlocker b1(m_startIdEdit), b2(m_frequencyEdit);
        // The start identifier is not stored separately here but read from the first message; a
        // module without messages shows an empty field.
        if (module->messages.empty())
            m_startIdEdit->clear();
        else
            m_startIdEdit->setText(hex(module->messages.front().id));
        m_frequencyEdit->setText(QString::number(module->frequency));
    }
    {
        // The old items hold pointers of the module shown before, so they are removed without
        // letting the selection handler run on them.
        const QSignalBlocker blocker(m_channelList);
        m_channelList->clear();
    }
    // Both property widgets let go of their pointers before the list is filled again, so an edit
    // cannot reach the earlier signal.
    m_signalWidget->clearSignal();
    m_channelWidget->clearSignal();
    m_selection = {};
    {
        const QSignalBlocker blocker(m_channelList);
        for (VCITool::CANCollectorMessage& message : module->messages) {
            for (DbcSignal& signal : message.signalList) {
                // Configurations are found by signal name. A signal without one cannot be edited
                // here and gets no row.
                const auto config = message.signalConfigs.find(signal.name);
                if (config == message.signalConfigs.end())
                    continue;
                auto* item = new QListWidgetItem(signal.name, m_channelList);
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                // The item stores addresses of the signal and of its map entry, not copies, so
                // edits reach the module directly. The addresses hold only while these containers
                // keep their elements, which is why the list is rebuilt through updatePanel.
                item->setData(Qt::UserRole,
                              QVariant::fromValue(VCITool::SelectedSignalPointers{&signal, &config->second}));
            }
        }
    }
    // Done after the blocker is gone, so that this change reaches onChannelListSelectionChanged,
    // which fills the signal and channel widgets. Under the blocker they would stay empty.
    if (m_channelList->count() > 0)
        m_channelList->setCurrentRow(0);
}

void CANCollectorRightWidget::onChannelListSelectionChanged(QListWidgetItem* current, QListWidgetItem*) {
    if (!current) {
        m_selection = {};
        m_signalWidget->clearSignal();
        m_channelWidget->clearSignal();
        return;
    }
    const QVariant data = current->data(Qt::UserRole);
    // An item without the expected data gives a pair of null pointers, which the next test turns
    // into cleared widgets.
    const VCITool::SelectedSignalPointers selection =
        data.canConvert<VCITool::SelectedSignalPointers>() ? data.value<VCITool::SelectedSignalPointers>()
                                                            : VCITool::SelectedSignalPointers{};
    if (!selection.signal || !selection.config) {
        m_signalWidget->clearSignal();
        m_channelWidget->clearSignal();
        return;
    }
    // The module is looked up again by id instead of being remembered, as only its type is needed
    // here. If it has gone, the widgets are left as they are.
    const VCITool::CANCollectorModule* module =
        m_dataManager ? m_dataManager->findModule(uint32_t(m_moduleId)) : nullptr;
    if (!module)
        return;
    m_selection = selection;
    m_signalWidget->setSignal(selection, module->type);
    m_channelWidget->setSignal(selection);
    // Channel codes and the curve apply to voltage and frequency modules. For other types the
    // channel widget still shows the codes but takes no input, and the curve is switched off.
    const bool channels = module->type == VCITool::ModuleTypeVoltage || module->type == VCITool::ModuleTypeFrequency;
    m_channelWidget->setEnabled(channels);
    m_signalWidget->setCurveEnabled(channels);
}

// Runs on Return and when the field loses focus, so the same value can be passed on more than
// once. The 29-bit limit of the configuration dialog applies here too, and refused text leaves the
// module unchanged.
void CANCollectorRightWidget::onIdEditFinished() {
    if (m_moduleId < 0 || !m_helper)
        return;
    uint32_t start = 0;
    if (CANCollectorConfigDialog::parseStartId(m_startIdEdit->text(), start))
        m_helper->setModuleStartId(m_moduleId, start);
}

void CANCollectorRightWidget::onFrequencyEditFinished() {
    if (m_moduleId < 0 || !m_helper)
        return;
    bool ok = false;
    const uint value = m_frequencyEdit->text().toUInt(&ok, 10);
    // The limit is tested before the cast, since 65536 would wrap to 0 in 16 bits. Zero itself is
    // passed on.
    if (ok && value <= 0xFFFF)
        m_helper->setModuleFrequency(m_moduleId, uint16_t(value));
}

// Refreshes only the identifier field from the module's first message. Unlike updatePanel it
// leaves the channel list and the selected signal alone, and it does nothing when no module is
// shown.
void CANCollectorRightWidget::updateIdEdit() {
    const VCITool::CANCollectorModule* module =
        m_dataManager && m_moduleId >= 0 ? m_dataManager->findModule(uint32_t(m_moduleId)) : nullptr;
    if (!module)
        return;
    const QSignalBlocker blocker(m_startIdEdit);
    if (module->messages.empty())
        m_startIdEdit->clear();
    else
        m_startIdEdit->setText(hex(module->messages.front().id));
}
