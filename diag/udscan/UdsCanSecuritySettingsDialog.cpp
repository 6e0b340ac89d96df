/*
 * Shows a security-access record in widgets and writes it back on OK. The constructor takes a
 * snapshot from the manager into m_config, builds the widgets, fills them through loadToUi and
 * then shows the parameter group that fits the algorithm. The widgets hold the edits until accept
 * gathers them into m_config and hands the whole record to the manager; Cancel leaves the manager
 * untouched.
 */
#include "diag/udscan/UdsCanSecuritySettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanDataManager.h"
#include "hxcommon/UiPrompt.h"

namespace {

// Selects by stored item data, not by position. An unknown value falls back to the first entry: 5
// in a byte order combo holding 0 and 1 gives findData -1, so index 0, Big Endian, is shown, and
// OK then stores 0.
void selectData(QComboBox* combo, int value) {
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

QComboBox* byteOrderCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // The item data, 0 or 1, is the value that collectFromUi writes to seedOrder and keyOrder, so
    // it must not change with the label or position.
    combo->addItem(QObject::tr("Big Endian"), 0);
    combo->addItem(QObject::tr("Little Endian"), 1);
    return combo;
}

} // namespace

UdsCanSecuritySettingsDialog::UdsCanSecuritySettingsDialog(UdsCanDataManager* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager) {
    // The manager may be null; the dialog then still opens, but accept stores nothing.
    if (m_manager)
        m_config = m_manager->securitySnapshot();
    setupUi();
    setWindowTitle(tr("Security Algorithm Configuration"));
    resize(360, 240);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    loadToUi();
    // Called explicitly because loading does not always change the index: with "None" stored, the
    // combo is already at 0, no signal is sent, and both parameter groups would stay visible.
    onAlgorithmTypeChanged(m_algorithm->currentIndex());
}

void UdsCanSecuritySettingsDialog::setupUi() {
    auto* layout = new QVBoxLayout(this);

    auto* algorithmRow = new QHBoxLayout;
    algorithmRow->addWidget(new QLabel(tr("Algorithm Type:"), this));
    m_algorithm = new QComboBox(this);
    // The enum values are stored as int so that they match the int that selectData searches for
    // and toInt reads back.
    m_algorithm->addItem(tr("None (Disabled)"), int(UDS_ALGO_TYPE_NONE));
    m_algorithm->addItem(tr("CANoe GenerateKeyEx"), int(UDS_ALGO_TYPE_GENERATE_KEY_EX));
    m_algorithm->addItem(tr("Custom (uint32_t -> uint32_t)"), int(UDS_ALGO_TYPE_CUSTOM_U32));
    algorithmRow->addWidget(m_algorithm, 1);
    layout->addLayout(algorithmRow);

    auto* common = new QGroupBox(tr("Common Settings"), this);
    auto* commonGrid = new QGridLayout(common);
    commonGrid->addWidget(new QLabel(tr("DLL Path:"), common), 0, 0);
    m_dllPath = new QLineEdit(common);
    commonGrid->addWidget(m_dllPath, 0, 1);
    m_browse = new QPushButton(tr("Browse..."), common);
    commonGrid->addWidget(m_browse, 0, 2);
    commonGrid->addWidget(new QLabel(tr("Function Name:"), common), 1, 0);
    m_functionName = new QLineEdit(common);
    m_functionName->setToolTip(
        tr("Optional for CANoe type (defaults to 'GenerateKeyEx').\nRequired for Custom type."));
    // Spans two columns, so that the field also reaches under the Browse button.
    commonGrid->addWidget(m_functionName, 1, 1, 1, 2);
    layout->addWidget(common);

    m_generateKeyExGroup = new QGroupBox(tr("CANoe 'GenerateKeyEx' Parameters"), this);
    auto* variantRow = new QHBoxLayout(m_generateKeyExGroup);
    variantRow->addWidget(new QLabel(tr("Variant:"), m_generateKeyExGroup));
    m_variant = new QLineEdit(m_generateKeyExGroup);
    variantRow->addWidget(m_variant);
    layout->addWidget(m_generateKeyExGroup);

    m_customGroup = new QGroupBox(tr("Custom U32->U32 Parameters"), this);
    auto* customGrid = new QGridLayout(m_customGroup);
    customGrid->addWidget(new QLabel(tr("Seed Byte Order:"), m_customGroup), 0, 0);
    m_seedOrder = byteOrderCombo(m_customGroup);
    customGrid->addWidget(m_seedOrder, 0, 1);
    customGrid->addWidget(new QLabel(tr("Key Byte Order:"), m_customGroup), 1, 0);
    m_keyOrder = byteOrderCombo(m_customGroup);
    customGrid->addWidget(m_keyOrder, 1, 1);
    layout->addWidget(m_customGroup);

    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // Connected after the combo is filled and both groups exist, since the slot uses the groups.
    // QOverload picks the int form of a signal that is overloaded in Qt 5.
    connect(m_algorithm, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UdsCanSecuritySettingsDialog::onAlgorithmTypeChanged);
    connect(m_browse, &QPushButton::clicked, this, &UdsCanSecuritySettingsDialog::onBrowseDllClicked);
    connect(buttons, &QDialogButtonBox::accepted, this, &UdsCanSecuritySettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UdsCanSecuritySettingsDialog::reject);
}

// Reads the item data instead of the index, so entries can be reordered freely. "None" hides both
// groups; a hidden group keeps its values, and OK still saves them.
void UdsCanSecuritySettingsDialog::onAlgorithmTypeChanged(int /*index*/) {
    const int type = m_algorithm->currentData().toInt();
    m_generateKeyExGroup->setVisible(type == UDS_ALGO_TYPE_GENERATE_KEY_EX);
    m_customGroup->setVisible(type == UDS_ALGO_TYPE_CUSTOM_U32);
}

void UdsCanSecuritySettingsDialog::onBrowseDllClicked() {
    const QString path = Common::UiPrompt::instance().openFileName(
        this, tr("Select Security Algorithm DLL"), QDir::currentPath(),
        tr("Dynamic Link Libraries (*.so *.dll);;All Files (*)"));
    // A cancelled file dialog returns an empty path, and the path already entered is kept.
    if (!path.isEmpty())
        m_dllPath->setText(QDir::toNativeSeparators(path));
}

void UdsCanSecuritySettingsDialog::loadToUi() {
    selectData(m_algorithm, m_config.algoType);
    // The text fields have a fixed size, and sizeof passes their full capacity. That holds only
    // while they are arrays; for a pointer it would be the pointer's size.
    m_dllPath->setText(utf8FieldText(m_config.dllPath, sizeof(m_config.dllPath)));
    m_functionName->setText(utf8FieldText(m_config.funcName, sizeof(m_config.funcName)));
    m_variant->setText(utf8FieldText(m_config.canoeVariant, sizeof(m_config.canoeVariant)));
    selectData(m_seedOrder, m_config.seedOrder);
    selectData(m_keyOrder, m_config.keyOrder);
}

// The reverse of loadToUi: a field added to one has to be added to the other, or OK would write
// back the snapshot's old value.
void UdsCanSecuritySettingsDialog::collectFromUi() {
    m_config.algoType = m_algorithm->currentData().toInt();
    copyUtf8ToField(m_config.dllPath, sizeof(m_config.dllPath), m_dllPath->text(), "dllPath");
    copyUtf8ToField(m_config.funcName, sizeof(m_config.funcName), m_functionName->text(), "funcName");
    copyUtf8ToField(m_config.canoeVariant, sizeof(m_config.canoeVariant), m_variant->text(), "canoeVariant");
    m_config.seedOrder = m_seedOrder->currentData().toInt();
    m_config.keyOrder = m_keyOrder->currentData().toInt();
}

// The record is handed over before QDialog::accept, so whoever reacts to the dialog closing
// already finds the new settings in the manager.
void UdsCanSecuritySettingsDialog::accept() {
    if (m_manager) {
        collectFromUi();
        m_manager->setSecurityConfig(m_config);
    }
    QDialog::accept();
}
