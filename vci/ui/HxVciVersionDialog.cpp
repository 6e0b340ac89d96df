/*
 * Shows a dialog with three groups: program version with an update button, device firmware query,
 * and help. The constructor builds the widgets and connects each button to its slot; after that
 * all work starts from a click. The device list is filled once, during construction, and the query
 * slot reads the selected device from it, so the handle is looked up anew on every click.
 */
#include "vci/ui/HxVciVersionDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciUiHelpers.h"

namespace {

const char* const kProductName = "HXMaster";
const char* const kVersion = "v1.6.0";

// The returned layout has no parent yet. The caller must add it to another layout, which takes
// ownership; the trailing stretch keeps the widgets at the left.
QHBoxLayout* rowOf(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

QString HxVciVersionDialog::firmwareText(uint32_t version) {
    return QStringLiteral("v%1.%2.%3.%4")
        .arg(version >> 24 & 0xFF)
        .arg(version >> 16 & 0xFF)
        .arg(version >> 8 & 0xFF)
        .arg(version & 0xFF);
}

QString HxVciVersionDialog::versionLabelText() {
    // __DATE__ pads a one-digit day with a blank ("Jan  1 2026").
    const QString date = QString::fromLatin1(__DATE__).simplified();
    // Date and time are those at which this source file was compiled. The three-argument arg()
    // fills all places in one pass, so inserted text is never searched for further place markers.
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(kVersion), date, QLatin1String(__TIME__));
}

HxVciVersionDialog::HxVciVersionDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("%1 Version Information").arg(QLatin1String(kProductName)));
    setWindowIcon(QIcon(QStringLiteral(":/resource/version.png")));
    // Removes the "?" button that Windows can show in a dialog's title bar, keeping the other
    // flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);

    auto* software = new QGroupBox(tr("Software Information"), this);
    auto* softwareLayout = new QVBoxLayout(software);
    m_versionLabel = new QLabel(versionLabelText(), software);
    softwareLayout->addLayout(rowOf({new QLabel(tr("Version:"), software), m_versionLabel}));
    m_updateButton = new QPushButton(tr("Check for Updates"), software);
    softwareLayout->addLayout(rowOf({m_updateButton}));
    layout->addWidget(software);

    auto* hardware = new QGroupBox(tr("Hardware Version"), this);
    auto* hardwareLayout = new QVBoxLayout(hardware);
    m_deviceBox = createDeviceComboBox(HxVciWindowAnyDevice, hardware);
    m_queryButton = new QPushButton(tr("Query"), hardware);
    hardwareLayout->addLayout(rowOf({m_deviceBox, m_queryButton}));
    layout->addWidget(hardware);

    auto* help = new QGroupBox(tr("Help"), this);
    auto* helpLayout = new QVBoxLayout(help);
    m_helpButton = new QPushButton(tr("Open Help Document"), help);
    helpLayout->addLayout(rowOf({m_helpButton}));
    layout->addWidget(help);

    connect(m_queryButton, &QPushButton::clicked, this, &HxVciVersionDialog::onQueryButtonClicked);
    connect(m_updateButton, &QPushButton::clicked, this, &HxVciVersionDialog::onUpdateButtonClicked);
    connect(m_helpButton, &QPushButton::clicked, this, &HxVciVersionDialog::onHelpButtonClicked);
}

void HxVciVersionDialog::onQueryButtonClicked() {
    // With an empty list the index is -1 and device 0 is tried instead; the check below then
    // decides whether it can be queried.
    const int device = m_deviceBox->currentIndex() >= 0 ? m_deviceBox->currentData().toInt() : 0;
    // The shared pointer keeps the device object alive until this slot returns, even if the
    // manager drops its own reference meanwhile.
    const std::shared_ptr<HxVciDevice> handle = HxVciDeviceManager::getInstance().getDevice(device);
    if (!handle || !handle->isOpen()) {
        Common::UiPrompt::critical(this, tr("Error"), tr("The current %1 is not open").arg(m_deviceBox->currentText()));
        return;
    }
    const uint32_t version = handle->readFirmwareVersion();
    Common::UiPrompt::information(this, tr("Version"),
                                  tr("%1 Firmware version: %2")
                                      .arg(m_deviceBox->currentText(), firmwareText(version)));
}

void HxVciVersionDialog::onUpdateButtonClicked() {
    Common::UiUtils::checkForUpdates(false);
}

void HxVciVersionDialog::onHelpButtonClicked() {
    // One variable feeds both the open call and its error text, so the two cannot name different
    // files.
    const QString document = QStringLiteral("doc/HXMaster.pdf");
    Common::UiUtils::openHelpFile(document, Common::UiUtils::helpFileErrorText(document));
}
