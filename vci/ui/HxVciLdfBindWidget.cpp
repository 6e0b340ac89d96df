/*
 * Keeps one LIN channel's LDF file in step between the cell, the channel store and the LDF
 * manager. setChannel must come first, as the other steps use the device and channel it stores.
 * The bind button changes only the store and the cell; applyBinding later carries the bound file
 * over to the LDF manager when the channel opens and takes it out again when it closes. For a
 * slave key, opening also builds the response frames and hands them to the shared responder, whose
 * result comes back through a signal.
 */
#include "vci/ui/HxVciLdfBindWidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfImportDialog.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciLinSlaveResponder.h"
#include "vci/HxVciTypes.h"
#include "vci/ui/HxVciLdfBinding.h"

HxVciLdfBindWidget::HxVciLdfBindWidget(QWidget* parent)
    : QWidget(parent), m_ldf(LdfManager::getInstance()), m_store(HxVciConfigManager::getInstance()) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->setSpacing(3);
    m_button = new QPushButton(this);
    m_label = new Common::ElidedLabel(Qt::ElideMiddle, this);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_button);
    layout->addWidget(m_label, 1);
    layout->addStretch();
    connect(m_button, &QPushButton::clicked, this, &HxVciLdfBindWidget::onBindButtonClicked);
    // The responder is shared by all rows, so its results are filtered down to this cell's
    // channel. With this widget as context, Qt drops the connection when the cell is destroyed.
    connect(&HxVciLinSlaveResponder::getInstance(), &HxVciLinSlaveResponder::finished, this,
            [this](int device, int channel, int result) {
                if (device == m_deviceIndex && channel == m_channelIndex)
                    emit sigConfigureSlaveFinished(result);
            });
    updateBindState();
}

// The responses of an opened slave channel keep going out when the dialog
// and this widget are gone: the responder owns them.
HxVciLdfBindWidget::~HxVciLdfBindWidget() = default;

// Looks the record up anew on each call and may return null, which callers have to check. The
// downcast relies on the LIN protocol being requested here.
HxVciLinChannelConfig* HxVciLdfBindWidget::channelRecord() {
    return static_cast<HxVciLinChannelConfig*>(m_store.channelConfig(m_deviceIndex, HxVciProtocolLin, m_channelIndex));
}

// Points the cell at a channel and takes over the file saved for it. The previous binding state is
// reset first, so a channel without a file does not show the old one.
void HxVciLdfBindWidget::setChannel(int deviceIndex, int channelIndex) {
    m_deviceIndex = deviceIndex;
    m_channelIndex = channelIndex;
    m_bound = false;
    m_ldfFilePath.clear();
    HxVciLinChannelConfig* config = channelRecord();
    if (!config) {
        Common::UiPrompt::critical(this, tr("System exception"), tr("Failed to load ldf file"));
    } else {
        const QString file = config->ldfFile.trimmed();
        if (!file.isEmpty()) {
            // The start-up load may still be reading the saved files: decide
            // only once it has finished, or a file still loading would be
            // forgotten (and the loss saved when the dialog closes).
            m_ldf.waitForConfigLoading();
            if (m_ldf.hasLdfFile(file))
                setBoundFile(file);
            else
                config->ldfFile.clear();
        }
    }
    updateBindState();
    // The file can be changed only while the channel status is 0.
    setControlsEnabled(m_store.channelStatus(deviceIndex, HxVciProtocolLin, channelIndex) == 0);
}

void HxVciLdfBindWidget::setControlsEnabled(bool enabled) {
    m_button->setEnabled(enabled);
    m_label->setEnabled(enabled);
}

// Icon and tooltip show what a click will do, not the present state: a bound cell offers to
// unbind.
void HxVciLdfBindWidget::updateBindState() {
    const bool bound = m_bound.load();
    m_button->setIcon(Common::UiUtils::sharedIcon(bound ? QStringLiteral(":/resource/unlock.png")
                                                        : QStringLiteral(":/resource/lock.png")));
    m_button->setToolTip(bound ? tr("Unbind LDF file") : tr("Bind LDF file"));
    m_label->setVisible(bound);
}

// Sets only this cell's state and label. The store is left to the caller, and updateBindState has
// to follow to show the label.
void HxVciLdfBindWidget::setBoundFile(const QString& path) {
    m_bound = true;
    m_ldfFilePath = path;
    m_label->setToolTip(path);
    m_label->setFullText(path);
}

// Works as a toggle: a bound cell is released at once, an unbound one opens the import dialog.
// Releasing clears the file but leaves the channel's baud rate as it was.
void HxVciLdfBindWidget::onBindButtonClicked() {
    if (m_bound.load()) {
        m_bound = false;
        HxVciLinChannelConfig* config = channelRecord();
        if (!config) {
            Common::UiPrompt::critical(this, tr("System exception"), tr("Failed to remove ldf file"));
            return;
        }
        config->ldfFile.clear();
        m_ldfFilePath.clear();
        m_label->setFullText(QString());
        updateBindState();
        return;
    }
    LdfImportDialog dialog(this);
    // Closing the dialog with OK is not enough; a file must have been imported too.
    if (Common::UiPrompt::instance().execDialog(dialog) == QDialog::Accepted && dialog.isImported()) {
        HxVciLinChannelConfig* config = channelRecord();
        if (!config) {
            Common::UiPrompt::critical(this, tr("System exception"), tr("Failed to import ldf file"));
            return;
        }
        // The imported file decides the LIN speed: its rate replaces the stored one and is
        // signalled so that the row can show it.
        const uint32_t baudRate = uint32_t(dialog.getLinBaudRate());
        config->ldfFile = dialog.getFilePath();
        config->baudRate = baudRate;
        setBoundFile(config->ldfFile);
        emit sigUpdateLinBaudRate(baudRate);
    }
    updateBindState();
}

// Opening without a bound file does nothing, while closing cleans up even then.
void HxVciLdfBindWidget::applyBinding(bool channelOpen) {
    if (!channelOpen) {
        HxVciLinSlaveResponder::getInstance().stop(m_deviceIndex, m_channelIndex);
        // Unbind the keys of this channel whatever their role: the role may
        // have changed while the channel was open, and the opening may have
        // happened in an earlier run of the dialog.
        for (const auto& [key, path] : m_ldf.getBindings()) {
            uint16_t device = 0, channel = 0;
            Common::Utils::parseUtilsKey(key, device, channel);
            if (int(device) == m_deviceIndex && int(channel) == m_channelIndex)
                m_ldf.unbindKey(key);
        }
        return;
    }
    if (!m_bound.load())
        return;
    // The key is built at opening time because it contains the role, which is read from the store
    // at that moment.
    m_bindKey = makeLdfBindingKey(m_deviceIndex, m_channelIndex);
    if (!m_ldf.bindKey(m_bindKey, m_ldfFilePath)) {
        Common::UiPrompt::critical(this, tr("System exception"), tr("Failed to bind ldf file"));
        return;
    }
    if (isLdfSlaveKey(m_bindKey))
        configureSlave();
}

// Needs m_bindKey to be bound already, since the frames are looked up through it. An empty result
// or a refused start is reported as -1 right away.
bool HxVciLdfBindWidget::configureSlave() {
    std::vector<Common::SendFrame> frames = slaveResponseFrames(m_ldf, m_bindKey, SlaveResponseDelayMs);
    if (frames.empty()) {
        logError("Failed to obtain the slave node LDF file configuration for device {} channel {}", m_deviceIndex,
                 m_channelIndex);
        emit sigConfigureSlaveFinished(-1);
        return false;
    }
    // Success is reported by the responder once the last response went out.
    const bool started =
        HxVciLinSlaveResponder::getInstance().start(m_deviceIndex, m_channelIndex, std::move(frames));
    if (!started)
        emit sigConfigureSlaveFinished(-1);
    return started;
}
