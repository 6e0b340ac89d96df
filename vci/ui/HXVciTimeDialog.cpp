/*
 * Lets the user choose how timestamps are shown and reset the reference time. setupUi creates and
 * connects the widgets, loadSettings fills them from the device manager, and the change handlers
 * keep the choice in m_displayMode and m_timeScaleFactor. Those two reach the manager and its time
 * manager only through onAccepted, so Cancel discards them. A confirmed reset is different: it
 * takes effect at once, and Cancel does not undo it.
 */
#include "vci/ui/HXVciTimeDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "hxcommon/UiPrompt.h"
#include "vci/HxVciDeviceManager.h"

HXVciTimeDialog::HXVciTimeDialog(QWidget* parent) : HXVciTimeDialog(HxVciDeviceManager::getInstance(), parent) {}

HXVciTimeDialog::HXVciTimeDialog(HxVciDeviceManager& manager, QWidget* parent) : QDialog(parent), m_manager(manager) {
    // The widgets must exist first, because loadSettings indexes m_modeButtons and searches
    // m_factorBox.
    setupUi();
    loadSettings();
}

void HXVciTimeDialog::setupUi() {
    setWindowTitle(tr("Device Time Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/time.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(480, 300);
    auto* layout = new QVBoxLayout(this);

    auto* modes = new QGroupBox(tr("Timestamp Display Mode"), this);
    auto* modesLayout = new QVBoxLayout(modes);
    // The position in this list is the mode number that onDisplayModeChanged stores and
    // loadSettings looks up, so reordering the texts would change the meaning of saved modes.
    for (const char* text :
         {"Absolute Time (2025-05-07 14:30:22.123456)", "Relative Time (3.123456 s)",
          "Global Relative Time (25.678901 s)", "Delta Time (\u0394 0.001234 s)", "Time of Day (14:30:22.123456)"}) {
        auto* button = new QRadioButton(tr(text), modes);
        modesLayout->addWidget(button);
        m_modeButtons.push_back(button);
    }
    layout->addWidget(modes);

    auto* precision = new QGroupBox(tr("Time Precision"), this);
    auto* precisionLayout = new QVBoxLayout(precision);
    auto* factorRow = new QHBoxLayout;
    factorRow->addWidget(new QLabel(tr("Time Scale Factor:"), precision));
    m_factorBox = new QComboBox(precision);
    m_factorBox->addItem(tr("Seconds (1.0)"), 1.0);
    m_factorBox->addItem(tr("Milliseconds (1000.0)"), 1000.0);
    m_factorBox->addItem(tr("Microseconds (1000000.0)"), 1000000.0);
    m_factorBox->addItem(tr("Nanoseconds (1000000000.0)"), 1000000000.0);
    // The user cannot change the factor here; only loadSettings moves the selection. OK therefore
    // writes back the factor found on opening, or the listed value that matched it.
    m_factorBox->setEnabled(false);
    factorRow->addWidget(m_factorBox);
    factorRow->addStretch();
    precisionLayout->addLayout(factorRow);
    auto* note = new QLabel(
        tr("Factor determines the time precision: 1.0=seconds, 1000.0=milliseconds, 1000000.0=microseconds"),
        precision);
    note->setWordWrap(true);
    precisionLayout->addWidget(note);
    layout->addWidget(precision);

    auto* bottom = new QHBoxLayout;
    m_resetButton = new QPushButton(tr("Reset Time"), this);
    m_resetButton->setToolTip(tr("Reset the global reference time to the current time"));
    bottom->addWidget(m_resetButton);
    bottom->addStretch();
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(m_buttons);
    layout->addLayout(bottom);

    // Connected after the box is filled, so adding the first item, which also selects it, does not
    // reach onTimeScaleFactorChanged. The changes made by loadSettings do reach the handlers.
    for (QRadioButton* button : m_modeButtons)
        connect(button, &QRadioButton::toggled, this, &HXVciTimeDialog::onDisplayModeChanged);
    connect(m_factorBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &HXVciTimeDialog::onTimeScaleFactorChanged);
    connect(m_resetButton, &QPushButton::clicked, this, &HXVciTimeDialog::onResetTimeButtonClicked);
    // Qt calls slots in the order they were connected, so the settings are stored before
    // QDialog::accept closes the dialog.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &HXVciTimeDialog::onAccepted);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void HXVciTimeDialog::loadSettings() {
    Common::UnifiedTimeManager* time = m_manager.timeManager();
    // Without a time manager no mode button is checked and the factor box stays on its first item.
    if (!time)
        return;
    m_displayMode = m_manager.timeDisplayMode();
    const int mode = m_displayMode;
    // Modes 0, 1, 3 and 4 select their own button and any other value falls back to button 2.
    // Checking it fires onDisplayModeChanged, so a stored mode of 7 turns m_displayMode into 2,
    // and OK then saves 2.
    const int button = (mode == 0 || mode == 1 || mode == 3 || mode == 4) ? mode : 2;
    m_modeButtons[size_t(button)]->setChecked(true);

    m_timeScaleFactor = time->getTimeScaleFactor();
    for (int i = 0; i < m_factorBox->count(); ++i) {
        // The tolerance allows for rounding in the stored double: 1000.0004 still selects the
        // milliseconds item.
        if (std::fabs(m_factorBox->itemData(i).toDouble() - m_timeScaleFactor) < 0.001) {
            m_factorBox->setCurrentIndex(i);
            return;
        }
    }
    // A factor outside the list gets an entry of its own, so that opening the dialog and pressing
    // OK does not replace it. For 500 this adds "Custom (500)" at index 4 and selects it.
    m_factorBox->addItem(tr("Custom (%1)").arg(m_timeScaleFactor, 0, 'g', -1), m_timeScaleFactor);
    m_factorBox->setCurrentIndex(m_factorBox->count() - 1);
}

// A change of selection fires toggled for the button going off and for the one going on. Looking
// up the checked button, rather than the sender, lets both calls use the same code.
void HXVciTimeDialog::onDisplayModeChanged() {
    for (size_t i = 0; i < m_modeButtons.size(); ++i) {
        if (m_modeButtons[i]->isChecked()) {
            m_displayMode = int(i);
            return;
        }
    }
}

void HXVciTimeDialog::onTimeScaleFactorChanged(int index) {
    // The index is -1 when nothing is selected; the last factor is then kept.
    if (index >= 0)
        m_timeScaleFactor = m_factorBox->itemData(index).toDouble();
}

void HXVciTimeDialog::onResetTimeButtonClicked() {
    // No is the default button, so pressing Enter does not reset anything.
    const auto answer = Common::UiPrompt::question(
        this, tr("Reset Global Reference Time"),
        tr("This will reset the global reference time to the current time.\n"
           "All relative timestamps will be recalculated from now.") +
            QStringLiteral("\n\n") + tr("Do you want to continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Emitted before the reset, so directly connected slots run while the old reference time still
    // applies.
    emit sigResetTime();
    m_manager.resetTime();
    Common::UiPrompt::information(this, tr("Time Reset"), tr("Global reference time has been reset to current time."));
}

void HXVciTimeDialog::onAccepted() {
    Common::UnifiedTimeManager* time = m_manager.timeManager();
    if (!time) {
        Common::UiPrompt::warning(this, tr("Error"), tr("Time manager not available"));
        return;
    }
    m_manager.setTimeDisplayMode(m_displayMode);
    time->setTimeScaleFactor(m_timeScaleFactor);
    // Pending events are handled under the wait cursor before the dialog closes. Qt stacks
    // override cursors, so each one set needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents();
    QApplication::restoreOverrideCursor();
}
