/*
 * Edits the collector settings in a modal form whose fields are filled once from the settings
 * object and written back on OK. Choosing a module type loads that type's start identifier and
 * frequency into two shared fields, and saveSettings stores them for the type shown at that
 * moment. A changed bus type is confirmed first when modules exist. The dialog deletes no modules
 * itself but emits canTypeChanged for that.
 */
#include "collector/ui/CANCollectorConfigDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorSettings.h"
#include "hxcommon/UiPrompt.h"

using VCITool::CANCollectorSettings;

// m_settings is a reference to the manager's settings, or to the shared instance without a
// manager, so saveSettings changes the live object and not a copy. Cancel leaves it untouched.
CANCollectorConfigDialog::CANCollectorConfigDialog(VCITool::CANCollectorDataManager* dataManager, QWidget* parent)
    : QDialog(parent),
      m_dataManager(dataManager),
      m_settings(dataManager ? dataManager->settings() : CANCollectorSettings::getInstance()),
      m_canType(new QButtonGroup(this)),
      m_discoveryTimeout(new QSpinBox(this)),
      m_moduleType(new QComboBox(this)),
      m_startId(new QLineEdit(this)),
      m_frequency(new QSpinBox(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(tr("Pre-configuration"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/settings.png")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    auto* global = new QGroupBox(tr("Global Settings"), this);
    auto* globalForm = new QFormLayout(global);
    globalForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* can = new QRadioButton(tr("CAN"), global);
    auto* canFd = new QRadioButton(tr("CAN FD"), global);
    m_canType->addButton(can, 0);
    m_canType->addButton(canFd, 1);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(can);
    typeRow->addWidget(canFd);
    typeRow->addStretch();
    globalForm->addRow(tr("CAN Type:"), typeRow);
    auto* note = new QLabel(tr("Note: Switching CAN type\nwill clear all existing modules."), global);
    note->setStyleSheet(QStringLiteral("color: red; font-size: 9pt;"));
    globalForm->addRow(new QLabel(global), note);
    m_discoveryTimeout->setRange(500, 60000);
    m_discoveryTimeout->setSuffix(QStringLiteral(" ms"));
    globalForm->addRow(tr("Discovery Timeout:"), m_discoveryTimeout);

    auto* defaults = new QGroupBox(tr("Module Default Settings"), this);
    auto* defaultsForm = new QFormLayout(defaults);
    defaultsForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    defaultsForm->addRow(tr("Module Type:"), m_moduleType);
    // The validator limits the length and the digits but not the value: "FFFFFFFF" can be typed,
    // and parseStartId refuses it later.
    m_startId->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,8}")), m_startId));
    defaultsForm->addRow(tr("Start CAN ID (Hex):"), m_startId);
    m_frequency->setRange(1, 10000);
    m_frequency->setSuffix(QStringLiteral(" ms"));
    defaultsForm->addRow(tr("Default Frequency:"), m_frequency);

    layout->addWidget(global);
    layout->addWidget(defaults);
    layout->addStretch();
    layout->addWidget(m_buttons);

    // A stored type other than 0 or 1 has no button, so neither is checked; checkedId() is then -1
    // and saveSettings keeps the stored type.
    if (QAbstractButton* checked = m_canType->button(m_settings.canType))
        checked->setChecked(true);
    // The limit is applied before the cast, as a large unsigned value could turn negative as an
    // int. A value below 500 is raised by the spin box's own range.
    m_discoveryTimeout->setValue(int(std::min<uint32_t>(m_settings.discoveryTimeout, 60000)));
    for (const auto& entry : m_settings.typeSettings)
        m_moduleType->addItem(CANCollectorSettings::typeName(entry.first), entry.first);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CANCollectorConfigDialog::onAccept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the box is filled, because adding the first entry already changes the
    // current index. The first type is therefore loaded by hand below.
    connect(m_moduleType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CANCollectorConfigDialog::onModuleTypeChanged);
    if (m_moduleType->count() > 0)
        onModuleTypeChanged(0);
}

// Leaves id unchanged on failure. "1FFFFFFF" is accepted, while "20000000" and an empty text are
// refused.
bool CANCollectorConfigDialog::parseStartId(const QString& text, uint32_t& id) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    // A CAN identifier has at most 29 bits.
    if (!ok || value > 0x1FFFFFFFu)
        return false;
    id = value;
    return true;
}

void CANCollectorConfigDialog::onModuleTypeChanged(int index) {
    if (index < 0)
        return;
    const auto entry = m_settings.typeSettings.find(m_moduleType->itemData(index).toInt());
    if (entry == m_settings.typeSettings.end())
        return;
    m_startId->setText(QString::number(entry->second.startMessageId, 16).toUpper());
    m_frequency->setValue(entry->second.frequency);
}

// Asks only when the bus type differs and there are modules to lose. Answering No returns before
// anything is stored and keeps the dialog open.
void CANCollectorConfigDialog::onAccept() {
    const int checked = m_canType->checkedId();
    if (checked != m_settings.canType && m_dataManager && m_dataManager->hasModules()) {
        if (Common::UiPrompt::question(this, tr("Confirm CAN Type Change"),
                                       tr("Changing the CAN type will delete all currently configured modules. Are "
                                          "you sure you want to proceed?"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Emitted before saveSettings, so directly connected slots still find the old bus type in
        // the settings.
        emit canTypeChanged();
    }
    saveSettings();
    accept();
}

void CANCollectorConfigDialog::saveSettings() {
    if (m_canType->checkedId() >= 0)
        m_settings.canType = m_canType->checkedId();
    m_settings.discoveryTimeout = uint32_t(m_discoveryTimeout->value());
    const int type = m_moduleType->currentData().toInt();
    if (m_moduleType->currentIndex() >= 0) {
        uint32_t startId = 0;
        // A refused identifier leaves the stored one as it was, while the frequency is stored
        // either way. The spin box ends at 10000, so the cast to 16 bits loses nothing.
        if (parseStartId(m_startId->text(), startId))
            m_settings.typeSettings[type].startMessageId = startId;
        m_settings.typeSettings[type].frequency = uint16_t(m_frequency->value());
    }
    if (!m_settings.save())
        Common::UiPrompt::warning(this, tr("Save Failed"), tr("Could not save the configuration file."));
}
