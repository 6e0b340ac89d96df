/*
 * Form widgets that edit one flash step each by its index in the shared configuration. The base
 * class resolves the index and runs loadFromStep under a loading flag; the derived onUiChanged
 * slots write the fields back and emit stepChanged. Line edits store when editing finishes, while
 * spin boxes, the combo box and the check box store on each change. Download paths and addresses
 * and the security level belong to the whole flash record, so steps of the same kind share them.
 */
#include "diag/flash/EcuCanFlashStepEditors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/udscan/UdsRequestListFormat.h"
#include "hxcommon/UiPrompt.h"

namespace {

// Two upper-case digits per byte, separated by spaces: the bytes 0x10 and 0x03 become "10 03".
// bytesOfHexText reads this form back unchanged.
QString hexPairs(const std::vector<uint8_t>& bytes)
{
    QStringList pairs;
    for (uint8_t b : bytes)
        pairs << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(' ');
}

// Whitespace is dropped before pairing, so "10 03" and "1003" both give 0x10, 0x03, and empty text
// gives no bytes. Callers check for an odd digit count first, since fromHex would pair the digits
// from the right.
std::vector<uint8_t> bytesOfHexText(const QString& text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads the text as base 16, so "8000" is 32768. Text that is empty, is not hexadecimal or exceeds
// 32 bits gives 0.
uint32_t hexNumber(const QString& text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

// ---- base ----

EcuCanFlashStepEditorBase::EcuCanFlashStepEditorBase(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
}

UdsFlashConfig& EcuCanFlashStepEditorBase::flashConfig() const
{
    return m_config->getFlashConfig();
}

// Looks the step up anew on each call instead of keeping a pointer, because the vector may have
// moved its elements since the last one. Null means that no step is bound.
FlashStepConfig* EcuCanFlashStepEditorBase::step() const
{
    auto& steps = flashConfig().steps;
    if (m_index < 0 || m_index >= static_cast<int>(steps.size()))
        return nullptr;
    return &steps[static_cast<size_t>(m_index)];
}

// Binds the editor and fills its fields. An index without a step unbinds it: the fields keep their
// old contents, but onUiChanged then finds no step and stores nothing. Since the step is checked
// here, the loadFromStep methods use it without a null check.
void EcuCanFlashStepEditorBase::setStep(int index)
{
    m_index = index;
    if (!step()) {
        m_index = -1;
        return;
    }
    // Setting a combo box, check box or spin box emits its change signal. Without this flag the
    // first such signal would write fields that still show the previous step into the new one.
    m_loading = true;
    loadFromStep();
    m_loading = false;
}

// ---- generic ----

EcuCanFlashStepEditorGeneric::EcuCanFlashStepEditorGeneric(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : EcuCanFlashStepEditorBase(config, parent), m_name(new QLineEdit(this)), m_addressing(new QComboBox(this)),
      m_payload(new QLineEdit(this)), m_suppress(new QCheckBox(tr("Suppress Response / Ignore Error"), this)),
      m_routineIdLabel(new QLabel(tr("Routine ID (Hex):"), this)), m_routineId(new QLineEdit(this))
{
    auto* form = new QFormLayout(this);
    form->addRow(tr("Step Name:"), m_name);
    // The item data (0 or 1) is what gets stored, but loading selects by position, so the two must
    // stay the same.
    m_addressing->addItem(tr("Physical (P2P)"), 0);
    m_addressing->addItem(tr("Functional (Broadcast)"), 1);
    form->addRow(tr("Addressing:"), m_addressing);
    // Single digits pass the validator, so that an unfinished pair still
    // ends the edit and is refused with a word instead of silently kept.
    m_payload->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f\\s]*")), m_payload));
    form->addRow(tr("Payload (Hex):"), m_payload);
    form->addRow(QString(), m_suppress);
    m_routineId->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,4}")), m_routineId));
    form->addRow(m_routineIdLabel, m_routineId);
    m_routineIdLabel->setVisible(false);
    m_routineId->setVisible(false);

    connect(m_name, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorGeneric::onUiChanged);
    connect(m_payload, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorGeneric::onUiChanged);
    connect(m_routineId, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorGeneric::onUiChanged);
    connect(m_addressing, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &EcuCanFlashStepEditorGeneric::onUiChanged);
    connect(m_suppress, &QCheckBox::toggled, this, &EcuCanFlashStepEditorGeneric::onUiChanged);
}

bool EcuCanFlashStepEditorGeneric::routineIdShown() const
{
    // isHidden tells whether the field itself was hidden. isVisible would also be false while the
    // window around it is not shown.
    return !m_routineId->isHidden();
}

void EcuCanFlashStepEditorGeneric::loadFromStep()
{
    const FlashStepConfig* s = step();
    m_name->setText(QString::fromStdString(s->desc));
    m_payload->setText(hexPairs(s->payload));
    m_addressing->setCurrentIndex(s->action == FLASH_STEP_FUNCTIONAL_REQUEST ? 1 : 0);
    m_suppress->setChecked(s->suppress);
    // Request steps choose their addressing; a checksum step keeps its
    // action and edits its routine identifier instead.
    const bool checksum = s->action == FLASH_STEP_VERIFY_CHECKSUM;
    m_addressing->setEnabled(!checksum);
    m_routineIdLabel->setVisible(checksum);
    m_routineId->setVisible(checksum);
    // Padded to four digits, so 0x0202 appears as "0202".
    m_routineId->setText(QStringLiteral("%1").arg(s->rid, 4, 16, QLatin1Char('0')).toUpper());
}

void EcuCanFlashStepEditorGeneric::onUiChanged()
{
    FlashStepConfig* s = step();
    if (!s || m_loading)
        return;
    s->desc = m_name->text().toStdString();
    if (hasOddHexDigitCount(m_payload->text())) {
        // "22 F1 9" would become 02 2F 19: keep the step's bytes and say why.
        m_payload->setText(hexPairs(s->payload));
        // The old bytes are back in the field before the warning opens, so an edit that ends
        // meanwhile reads whole pairs. Execution then goes on, and the other fields are still
        // stored.
        Common::UiPrompt::warning(this, tr("Invalid PDU"), oddHexDigitsMessage());
    }
    s->payload = bytesOfHexText(m_payload->text());
    // Only the two request actions follow the combo box. A checksum step loads it at index 0, so
    // without this test any edit would turn the step into a physical request.
    if (s->action == FLASH_STEP_PHYSICAL_REQUEST || s->action == FLASH_STEP_FUNCTIONAL_REQUEST)
        s->action = m_addressing->currentData().toInt() == 1 ? FLASH_STEP_FUNCTIONAL_REQUEST : FLASH_STEP_PHYSICAL_REQUEST;
    // The validator allows at most four hex digits, so the value fits 16 bits.
    if (s->action == FLASH_STEP_VERIFY_CHECKSUM)
        s->rid = static_cast<uint16_t>(hexNumber(m_routineId->text()));
    s->suppress = m_suppress->isChecked();
    emit stepChanged();
}

// ---- download ----

EcuCanFlashStepEditorDownload::EcuCanFlashStepEditorDownload(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : EcuCanFlashStepEditorBase(config, parent), m_name(new QLineEdit(this)), m_path(new QLineEdit(this)),
      m_address(new QLineEdit(this)), m_browse(new QPushButton(QStringLiteral("..."), this))
{
    auto* form = new QFormLayout(this);
    form->addRow(tr("Step Name:"), m_name);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path);
    m_browse->setFixedWidth(30);
    pathRow->addWidget(m_browse);
    form->addRow(tr("Firmware Path:"), pathRow);
    form->addRow(tr("Start Address:"), m_address);
    auto* note = new QLabel(tr("Note: This step triggers the download sequence (34->36->37)."), this);
    note->setStyleSheet(QStringLiteral("color: gray; font-style: italic;"));
    form->addRow(note);

    connect(m_name, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorDownload::onUiChanged);
    connect(m_path, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorDownload::onUiChanged);
    connect(m_address, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorDownload::onUiChanged);
    connect(m_browse, &QPushButton::clicked, this, &EcuCanFlashStepEditorDownload::onBrowseFile);
}

void EcuCanFlashStepEditorDownload::loadFromStep()
{
    const FlashStepConfig* s = step();
    const UdsFlashConfig& flash = flashConfig();
    // Remembered for onUiChanged, so that the fields are written back to the same driver or
    // application entry they were loaded from.
    m_isDriver = s->action == FLASH_STEP_DOWNLOAD_DRIVER;
    m_name->setText(QString::fromStdString(s->desc));
    m_path->setText(QString::fromStdString(m_isDriver ? flash.drvPath : flash.appPath));
    // The address is shown in hexadecimal without a prefix, 32768 as "8000", and hexNumber reads
    // it back in the same base.
    m_address->setText(QString::number(m_isDriver ? flash.drvAddr : flash.appAddr, 16).toUpper());
}

void EcuCanFlashStepEditorDownload::onUiChanged()
{
    FlashStepConfig* s = step();
    if (!s || m_loading)
        return;
    // Only the name goes into the step. Path and address go into the flash record, so a second
    // application download step would show the same file and address.
    UdsFlashConfig& flash = flashConfig();
    s->desc = m_name->text().toStdString();
    (m_isDriver ? flash.drvPath : flash.appPath) = m_path->text().toStdString();
    (m_isDriver ? flash.drvAddr : flash.appAddr) = hexNumber(m_address->text());
    emit stepChanged();
}

void EcuCanFlashStepEditorDownload::onBrowseFile()
{
    const QString file = Common::UiPrompt::instance().openFileName(this, tr("Select Firmware"), QString(),
                                                                   tr("Binary/Hex (*.bin *.hex *.s19)"));
    // An empty name means that no file was chosen; the current path stays.
    if (file.isEmpty())
        return;
    m_path->setText(file);
    // setText does not emit editingFinished, so the new path has to be stored by hand.
    onUiChanged();
}

// ---- security ----

EcuCanFlashStepEditorSecurity::EcuCanFlashStepEditorSecurity(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : EcuCanFlashStepEditorBase(config, parent), m_name(new QLineEdit(this)), m_level(new QSpinBox(this))
{
    auto* form = new QFormLayout(this);
    form->addRow(tr("Step Name:"), m_name);
    // The upper limit keeps the value within the uint8_t it is stored as. With base 16 and the
    // prefix, 17 is displayed as 0x11.
    m_level->setRange(1, 255);
    m_level->setDisplayIntegerBase(16);
    m_level->setPrefix(QStringLiteral("0x"));
    form->addRow(tr("Security Level:"), m_level);
    auto* note = new QLabel(tr("Note: Algorithm DLL is configured in Global Settings."), this);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    form->addRow(note);
    connect(m_name, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorSecurity::onUiChanged);
    connect(m_level, QOverload<int>::of(&QSpinBox::valueChanged), this, &EcuCanFlashStepEditorSecurity::onUiChanged);
}

void EcuCanFlashStepEditorSecurity::loadFromStep()
{
    m_name->setText(QString::fromStdString(step()->desc));
    // The level comes from the flash record and not from the step, so changing it in one security
    // step changes it for the others too.
    m_level->setValue(flashConfig().secLevel);
}

void EcuCanFlashStepEditorSecurity::onUiChanged()
{
    FlashStepConfig* s = step();
    if (!s || m_loading)
        return;
    s->desc = m_name->text().toStdString();
    flashConfig().secLevel = static_cast<uint8_t>(m_level->value());
    emit stepChanged();
}

// ---- delay ----

EcuCanFlashStepEditorDelay::EcuCanFlashStepEditorDelay(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : EcuCanFlashStepEditorBase(config, parent), m_name(new QLineEdit(this)), m_wait(new QSpinBox(this))
{
    auto* form = new QFormLayout(this);
    form->addRow(tr("Step Name:"), m_name);
    // A stored wait outside this range is clamped in the display when loaded. The loading flag
    // keeps that from being written back until the user edits something.
    m_wait->setRange(0, 60000);
    m_wait->setSuffix(QStringLiteral(" ms"));
    form->addRow(tr("Wait Time:"), m_wait);
    connect(m_name, &QLineEdit::editingFinished, this, &EcuCanFlashStepEditorDelay::onUiChanged);
    connect(m_wait, QOverload<int>::of(&QSpinBox::valueChanged), this, &EcuCanFlashStepEditorDelay::onUiChanged);
}

void EcuCanFlashStepEditorDelay::loadFromStep()
{
    m_name->setText(QString::fromStdString(step()->desc));
    m_wait->setValue(step()->delay);
}

// The spin box reports each change of value, so typing 250 can store and announce 2, 25 and 250 in
// turn.
void EcuCanFlashStepEditorDelay::onUiChanged()
{
    FlashStepConfig* s = step();
    if (!s || m_loading)
        return;
    s->desc = m_name->text().toStdString();
    s->delay = m_wait->value();
    emit stepChanged();
}
