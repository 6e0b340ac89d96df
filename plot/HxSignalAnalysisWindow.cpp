/*
 * Ties a plot, a toolbar and a context menu to the manager, which holds the database and the
 * selection, and to the processor, which decodes received frames. A signal is looked up in the
 * manager's database, put on the plot and only then registered with the processor; decoded batches
 * come back to the plot by queued calls. The constructor needs all three objects and the batch
 * callback in place before it starts the processor, and the destructor stops the processor before
 * the plot goes. Saved signals whose database has no content yet wait in m_pending until they are
 * restored or another file replaces theirs.
 */
#include "plot/HxSignalAnalysisWindow.h"

#include "common/log/HxLog.h"
#include "dbc/DbcManager.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "ldf/LdfManager.h"
#include "plot/LdfSelectDialog.h"
#include "plot/PlotConfig.h"
#include "plot/RTPlotConfigDialog.h"
#include "plot/RemoveSignalDialog.h"
#include "plot/RtPlot.h"
#include "plot/RtPlotSignalManager.h"
#include "plot/RtPlotSignalProcessor.h"
#include "plot/YAxisEditDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using RealTimePlot::PlotConfig;
using RealTimePlot::RtPlot;
using RealTimePlot::RtPlotSignalManager;
using RealTimePlot::RtPlotSignalProcessor;
using RealTimePlot::SignalDataBatch;

namespace {
// The branches below compare with this value alone, so a window of any other type takes the CAN
// path.
constexpr uint8_t LinType = 5;
// Also the longest that restored signals normally lag behind the moment their file becomes
// available.
constexpr int PendingRetryMs = 500;

QIcon resourceIcon(const QString& name) {
    return Common::UiUtils::sharedIcon(QStringLiteral(":/resource/") + name);
}

// "min,max" with two numbers, the first below the second.
bool parseRange(const QString& text, double& lower, double& upper) {
    // Empty parts are kept so that "1,,5" gives three parts and is refused instead of being read
    // as 1 to 5. "0,10" passes, while "10,0" and "5,5" fail the comparison at the end.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return false;
    bool lowerOk = false;
    bool upperOk = false;
    lower = parts[0].toDouble(&lowerOk);
    upper = parts[1].toDouble(&upperOk);
    return lowerOk && upperOk && lower < upper;
}

// Six significant digits: 1234567 becomes "1.23457e+06". parseRange reads that form back, so a
// prefilled range that is confirmed unchanged is applied as the rounded one.
QString g6(double value) {
    return QString::number(value, 'g', 6);
}
} // namespace

// The three objects come first because setupUi reads the plot's switch states and installs the
// processor's callback.
HxSignalAnalysisWindow::HxSignalAnalysisWindow(uint8_t windowType, QWidget* parent,
                                               const HxVciDeviceManager* devices)
    : QMainWindow(parent), m_windowType(windowType) {
    m_plot = new RtPlot(this);
    m_manager = new RtPlotSignalManager(windowType, this);
    // No Qt parent: the pump may still hand over a batch while this window
    // is being destroyed (it lets go when the window's destroyed() arrives,
    // after the children are gone), so the stopped processor outlives the
    // window by one event-loop pass and drops such batches.
    m_processor = new RtPlotSignalProcessor(windowType, nullptr, devices);

    setWindowIcon(resourceIcon(QStringLiteral("signal.png")));
    // Closing deletes the object, so a window that can be closed must be created with new, and
    // pointers to it end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(800, 600);

    RealTimePlot::RTPlotConfigDialog::loadSettings();
    setupUi();

    std::vector<SelectedSignal> saved;
    // When no configuration is loaded, nothing is restored and no timer is created.
    if (m_manager->loadConfig(saved)) {
        // Saved signals are looked up by id and name, so with an empty database each one would be
        // refused as not found. They are kept aside instead.
        if (hasDatabase()) {
            for (const SelectedSignal& signal : saved)
                addSavedSignal(signal);
        } else {
            logInfo("{} is not loaded yet: the saved analysis signals wait for it",
                    m_manager->databasePath().toStdString());
            m_pending = std::move(saved);
            statusBar()->showMessage(tr("Waiting for %1 to be loaded").arg(m_manager->databasePath()));
            m_pendingTimer = new QTimer(this);
            connect(m_pendingTimer, &QTimer::timeout, this, &HxSignalAnalysisWindow::restorePending);
            // The timer repeats until dropPending stops it.
            m_pendingTimer->start(PendingRetryMs);
        }
    }
    // Started last, so the callback is set and the signals restored above are registered before
    // decoding begins.
    m_processor->start();
    setWindowTitle(m_manager->windowTitle());
}

// After a normal close closeEvent has already stopped the processor; the stop here also covers a
// window that is destroyed without being closed.
HxSignalAnalysisWindow::~HxSignalAnalysisWindow() {
    // The worker must be gone before the plot is.
    m_processor->stop();
    // The processor has no parent that would delete it, so without this call it would leak.
    m_processor->deleteLater();
}

// Called once, after the plot and the processor exist and before the processor starts. The layout
// makes the plot a child of the central widget, so it is destroyed with the widget tree, after the
// destructor's body has run.
void HxSignalAnalysisWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(setupToolbar());
    m_plot->setMinimumSize(720, 480);
    layout->addWidget(m_plot);
    setCentralWidget(central);

    // Qt emits this signal only under the CustomContextMenu policy, which is not set here, so the
    // plot has to have it for the menu to open.
    connect(m_plot, &QWidget::customContextMenuRequested, this, &HxSignalAnalysisWindow::onShowContextMenu);
    // Worker thread: the batch travels to the GUI thread by a queued call
    // on the plot, so a batch still queued when the plot is destroyed is
    // dropped with it. Queued calls run in the order they were posted.
    RtPlot* plot = m_plot;
    m_processor->setBatchCallback([plot](SignalDataBatch&& batch) {
        // The shared pointer lets the queued functor be copied without copying the samples, and it
        // keeps the batch alive until the call has run or is discarded.
        auto shared = std::make_shared<SignalDataBatch>(std::move(batch));
        QMetaObject::invokeMethod(
            plot, [plot, shared] { plot->appendBatch(*shared); }, Qt::QueuedConnection);
    });
    statusBar()->showMessage(tr("Ready"));
}

// Type 5 gives ":/resource/ldf_import.png" and type 1 gives ":/resource/dbc_import.png".
QString HxSignalAnalysisWindow::importIconPath() const {
    return QStringLiteral(":/resource/%1_import.png").arg(m_windowType == LinType ? "ldf" : "dbc");
}

// Needs m_plot, since the icons and check states of the three switches are taken from it.
QWidget* HxSignalAnalysisWindow::setupToolbar() {
    auto* toolbar = new QWidget(this);
    toolbar->setStyleSheet(QStringLiteral(
        "QWidget { background-color: #f0f0f0; }QPushButton {    margin-left: 2px;    border: none;    padding: 5px; "
        "} QPushButton:hover {    border: 1px solid lightblue;    background-color: #e0e0e0; } "
        "QPushButton:pressed {    background-color: lightblue; }"));
    toolbar->setFixedHeight(45);
    auto* layout = new QHBoxLayout(toolbar);

    // The object name is the translated text, so finding a button by its name depends on the
    // language in use.
    const auto button = [&](const QString& text, const QString& iconPath, const QString& tip) {
        auto* b = new QPushButton(QIcon(iconPath), text, toolbar);
        b->setObjectName(text);
        b->setToolTip(tip);
        layout->addWidget(b);
        return b;
    };
    const auto resource = [](const char* name) { return QStringLiteral(":/resource/") + name; };

    connect(button(tr("Load"), importIconPath(), tr("Import file")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onImportFile);
    connect(button(tr("Save"), resource("save.png"), tr("Export to CSV")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onExportToCsv);
    connect(button(tr("Add"), resource("single_add.png"), tr("Add signals")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onAddSignal);
    connect(button(tr("Remove"), resource("single_delete.png"), tr("Remove signals")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onRemoveSignal);
    connect(button(tr("Edit"), resource("y_axis.png"), tr("Edit yAxis")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onEditYAxis);

    m_showAxesButton = button(tr("ShowY"), resource(m_plot->isShowAllAxes() ? "visible.png" : "hidden.png"),
                              tr("Show/Hide yAxis"));
    m_showAxesButton->setCheckable(true);
    // Set before toggled is connected, so taking over the plot's state does not call the slot and
    // write it back. The two switches below follow the same order.
    m_showAxesButton->setChecked(m_plot->isShowAllAxes());
    connect(m_showAxesButton, &QPushButton::toggled, this, &HxSignalAnalysisWindow::onToggleVisibleYAxis);

    m_autoScrollButton = button(tr("AScroll"), resource(m_plot->isAutoScroll() ? "start_time.png" : "stop_time.png"),
                                tr("Start/Stop auto scroll"));
    m_autoScrollButton->setCheckable(true);
    m_autoScrollButton->setChecked(m_plot->isAutoScroll());
    // The clear, reset, configuration and zoom handlers change auto scroll through this button,
    // and this connection carries the change to the plot. Calling the plot directly would leave
    // the button showing the old state.
    connect(m_autoScrollButton, &QPushButton::toggled, this, &HxSignalAnalysisWindow::onToggleAutoScroll);

    m_zoomButton = button(tr("Zoom"), resource(m_plot->isWheelZoom() ? "scroll_enable.png" : "scroll_disable.png"),
                          tr("Enable/disable mouse wheel zoom function"));
    m_zoomButton->setCheckable(true);
    m_zoomButton->setChecked(m_plot->isWheelZoom());
    connect(m_zoomButton, &QPushButton::toggled, this, &HxSignalAnalysisWindow::onToggleZoomEnabled);

    connect(button(tr("Reset"), resource("reset.png"), tr("Reset axis range")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onResetAxisRange);
    connect(button(tr("Clear"), resource("clear.png"), tr("Clear all signals")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onClearPlot);
    connect(button(tr("Config"), resource("settings.png"), tr("Plot Configuration")), &QPushButton::clicked, this,
            &HxSignalAnalysisWindow::onShowConfig);
    layout->addStretch();
    return toolbar;
}

// The adder's result is dropped here. A caller that must know whether the signal was added uses
// addCanSignal or addLinSignal.
void HxSignalAnalysisWindow::addSignal(uint32_t id, const QString& signalName) {
    if (m_windowType == LinType)
        addLinSignal(id, signalName);
    else
        addCanSignal(id, signalName);
}

// Judged by content: a database that loads without a single frame or message counts as missing,
// and the saved signals go on waiting.
bool HxSignalAnalysisWindow::hasDatabase() const {
    return m_windowType == LinType ? !m_manager->ldfFrames().isEmpty() : !m_manager->dbcMessages().isEmpty();
}

// A signal that the database lacks is logged and skipped, and the saved ones after it are still
// tried.
void HxSignalAnalysisWindow::addSavedSignal(const SelectedSignal& signal) {
    if (m_windowType == LinType)
        addLinSignal(signal.messageId, signal.signalName);
    else
        addCanSignal(signal.messageId, signal.signalName);
}

// May be called at any time. The timer exists only if the constructor had to put signals aside,
// hence the null check.
void HxSignalAnalysisWindow::dropPending() {
    m_pending.clear();
    if (m_pendingTimer)
        m_pendingTimer->stop();
}

// Runs from the timer and from the addSignal overload that takes a path. The early returns after
// the first leave m_pending and the timer as they are, so the next tick tries again.
void HxSignalAnalysisWindow::restorePending() {
    if (m_pending.empty())
        return;
    const QString path = m_manager->databasePath();
    // Asking the process-wide manager first avoids a loadDatabase call on each tick while the file
    // is not there yet.
    const bool held = m_windowType == LinType ? LdfManager::getInstance().hasLdfFile(path)
                                              : DbcManager::getInstance().hasDbcFile(path);
    if (!held)
        return;
    m_manager->loadDatabase(path);
    if (!hasDatabase())
        return;
    // The list is taken out before dropPending, which empties the member. With the timer stopped
    // and the member empty before the loop, the signals are restored only once.
    const std::vector<SelectedSignal> pending = std::move(m_pending);
    dropPending();
    for (const SelectedSignal& signal : pending)
        addSavedSignal(signal);
    setWindowTitle(m_manager->windowTitle());
    statusBar()->showMessage(tr("Ready"));
}

void HxSignalAnalysisWindow::addSignal(uint32_t id, const QString& signalName, const QString& databasePath) {
    // Saved signals whose file has arrived since the last tick are plotted first. They then count
    // as plotted in the check below, so this request cannot replace their database.
    restorePending();
    const QString path = databasePath.trimmed();
    // LIN lookups use the low byte, as addLinSignal does: 0x13C is searched as 0x3C. A signal
    // found here is added from the window's own database, even if the path names another file.
    const bool known = m_windowType == LinType ? m_manager->findLdfSignal(id & 0xFF, signalName) != nullptr
                                               : m_manager->findDbcSignal(id, signalName) != nullptr;
    if (!known && !path.isEmpty()) {
        // The window has a single database, so it is not exchanged while signals from it are
        // plotted.
        if (!m_plot->currentSignals().empty()) {
            logWarning("Signal {} is not in the analysis database {}; it is in {}", signalName.toStdString(),
                       m_manager->databasePath().toStdString(), path.toStdString());
            statusBar()->showMessage(tr("%1 is not in %2. Load %3 to analyse it (the plotted signals are removed then).")
                                         .arg(signalName, m_manager->databasePath(), path));
            return;
        }
        dropPending(); // another file: what was saved for the old one goes
        m_manager->loadDatabase(path);
        setWindowTitle(m_manager->windowTitle());
    }
    // The signal is looked up again here, so one that the newly loaded file lacks too, or one that
    // came without a path, ends as a logged miss.
    addSignal(id, signalName);
}

// Touches neither widgets nor the manager, only the processor, which is why it may be called
// outside the GUI thread.
void HxSignalAnalysisWindow::appendMessages(std::vector<_HxVciMessage>& batch) {
    m_processor->pushMessages(batch);
}

bool HxSignalAnalysisWindow::addCanSignal(uint32_t id, const QString& signalName) {
    // The pointer is used again in the last step, so nothing in between may reload the database.
    const DbcSignal* signal = m_manager->findDbcSignal(id, signalName);
    if (!signal) {
        logWarning("CAN signal not found: {} (0x{:X})", signalName.toStdString(), id);
        return false;
    }
    // Read before buildSignalConfig, because the undo below may remove only an entry made by this
    // call. If the plot refuses a signal that was recorded earlier, its entry stays and is saved
    // with the rest.
    const bool recorded = m_manager->selection().value(id).contains(signalName);
    if (!m_plot->addSignal(m_manager->buildSignalConfig(id, signalName))) {
        if (!recorded)
            m_manager->removeSignal(id, signalName);
        return false;
    }
    // Registered last, so the processor does not decode for a signal that the plot has refused.
    m_processor->updateCanSignals(id, signalName, *signal);
    return true;
}

bool HxSignalAnalysisWindow::addLinSignal(uint32_t id, const QString& signalName) {
    // Manager, plot and processor all get this masked id, so 0x13C is kept as 0x3C throughout. A
    // later removal has to use the masked id as well.
    const uint32_t frameId = id & 0xFF;
    const LdfSignal* signal = m_manager->findLdfSignal(frameId, signalName);
    if (!signal) {
        logWarning("LIN signal not found: {} (0x{:X})", signalName.toStdString(), id);
        return false;
    }
    const bool recorded = m_manager->selection().value(frameId).contains(signalName);
    if (!m_plot->addSignal(m_manager->buildSignalConfig(frameId, signalName))) {
        if (!recorded)
            m_manager->removeSignal(frameId, signalName);
        return false;
    }
    m_processor->updateLinSignals(frameId, signalName, *signal);
    return true;
}

// The processor goes first, so it stops producing samples before the plot drops the signal.
// Batches queued before that still reach the plot afterwards. The id must be the one the signal
// was added under.
void HxSignalAnalysisWindow::removeSignalEverywhere(uint32_t id, const QString& signalName) {
    m_processor->removeSignal(static_cast<int>(id), signalName);
    m_manager->removeSignal(id, signalName);
    m_plot->removeSignal(static_cast<int>(id), signalName);
}

void HxSignalAnalysisWindow::closeEvent(QCloseEvent* event) {
    m_processor->stop();
    // Signals still waiting for their file stay in the saved file beside
    // whatever else the window holds.
    QString reason;
    // A failed save is reported, but the window closes all the same.
    if (!m_manager->saveConfig(!m_pending.empty(), &reason))
        Common::UiPrompt::warning(this, tr("Save Signals"),
                                  tr("Unable to save the signal selection to %1: %2").arg(m_manager->configPath(), reason));
    // Must follow saveConfig, which would otherwise find the selection already emptied.
    m_manager->clear();
    event->accept();
}

// Only adds: a plotted signal that is absent from the dialog's result stays plotted. Removal has
// its own handlers.
void HxSignalAnalysisWindow::onAddSignal() {
    const int maxYAxis = PlotConfig::instance().maxYAxis;
    const int freeSlots = m_plot->remainingSignalSlots();
    if (freeSlots <= 0) {
        Common::UiPrompt::warning(this, tr("Add Signals"), tr("Maximum number of signals (%1) reached.").arg(maxYAxis));
        return;
    }
    const std::vector<SelectedSignal> current = m_plot->currentSignals();
    std::vector<SelectedSignal> chosen;
    if (m_windowType == LinType) {
        LdfSelectDialog dialog(&m_manager->ldfFrames(), this);
        if (!current.empty())
            dialog.setSelectedSignals(current);
        if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
            return;
        chosen = dialog.selectedSignals();
    } else {
        DbcMessageSelectDialog dialog(&m_manager->dbcMessages(), this);
        if (!current.empty())
            dialog.setSelectedSignals(current);
        if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
            return;
        chosen = dialog.getSelectedSignals();
    }

    std::vector<SelectedSignal> added;
    for (const SelectedSignal& signal : chosen) {
        if (std::find(current.begin(), current.end(), signal) == current.end())
            added.push_back(signal);
    }
    // With 3 free slots and 5 new signals, the message names 3 out of 5 and the first three in the
    // dialog's order are kept. freeSlots is above zero here, so the cast for resize is exact.
    if (static_cast<int>(added.size()) > freeSlots) {
        Common::UiPrompt::warning(this, tr("Add Signals"),
                                  tr("Only %1 out of %2 signals will be added due to the limit of %3 signals.")
                                      .arg(freeSlots)
                                      .arg(added.size())
                                      .arg(maxYAxis));
        added.resize(static_cast<size_t>(freeSlots));
    }
    for (const SelectedSignal& signal : added) {
        if (m_windowType == LinType)
            addLinSignal(signal.messageId & 0xFF, signal.signalName);
        else
            addCanSignal(signal.messageId, signal.signalName);
    }
}

void HxSignalAnalysisWindow::onRemoveSignal() {
    const std::vector<SelectedSignal> current = m_plot->currentSignals();
    if (current.empty()) {
        Common::UiPrompt::information(this, tr("Remove Signals"), tr("No signals to remove."));
        return;
    }
    RemoveSignalDialog dialog(current, this);
    if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
        return;
    for (const SelectedSignal& signal : dialog.checkedSignals())
        removeSignalEverywhere(signal.messageId, signal.signalName);
}

// Works on the selection at the moment it runs and does nothing without one. The plot hands out
// ids as int, and the cast back gives the same 32-bit value, even with the top bit set.
void HxSignalAnalysisWindow::onRemoveSelectedSignal() {
    int id = 0;
    QString name;
    if (m_plot->selectedSignal(id, name))
        removeSignalEverywhere(static_cast<uint32_t>(id), name);
}

void HxSignalAnalysisWindow::onImportFile() {
    // A false return leaves the plotted signals and the waiting ones untouched.
    if (!m_manager->importDatabase())
        return;
    dropPending();
    setWindowTitle(m_manager->windowTitle());
    // The plotted signals belong to the database just replaced, so they leave the plot, the
    // selection and the processor.
    for (const SelectedSignal& signal : m_plot->currentSignals())
        removeSignalEverywhere(signal.messageId, signal.signalName);
}

void HxSignalAnalysisWindow::onExportToCsv() {
    QString path = Common::UiPrompt::instance().saveFileName(this, tr("Export CSV"), QString(),
                                                             tr("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return;
    // Case is ignored, so "run.CSV" stays as it is, while "run.txt" becomes "run.txt.csv".
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    if (!m_plot->exportToCsv(path, m_manager->databasePath()))
        return;
    const auto answer = Common::UiPrompt::question(
        this, tr("Export Complete"), tr("Data has been exported to %1\nDo you want to open it now?").arg(path),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        Common::UiPrompt::instance().openUrl(QUrl::fromLocalFile(path));
}

void HxSignalAnalysisWindow::onSetXAxisRange() {
    const RealTimePlot::AxisRangeInfo info = m_plot->timeAxisInfo();
    // The label shows the extent of the data, while the input is prefilled with the current axis
    // limits; the two differ once the view is zoomed or scrolled.
    const QString label =
        tr("Enter range (min,max)\nCurrent range: [%1,%2]").arg(g6(info.dataMin), g6(info.dataMax));
    const QString answer = Common::UiUtils::getInputText(this, tr("Set X-Axis Range"), label,
                                                         QStringLiteral("%1,%2").arg(g6(info.axisLower), g6(info.axisUpper)),
                                                         false);
    double lower = 0;
    double upper = 0;
    // Text that parseRange refuses, such as "5,1", leaves the axis unchanged without a message.
    if (!answer.isEmpty() && parseRange(answer, lower, upper))
        m_plot->setTimeRange(lower, upper);
}

// Expects a selected axis; the context menu offers this entry only while the plot reports a
// selected signal.
void HxSignalAnalysisWindow::onSetYAxisRange() {
    const RealTimePlot::AxisRangeInfo info = m_plot->selectedAxisInfo();
    const QString label =
        tr("Enter range (min,max)\nCurrent range: [%1,%2]").arg(g6(info.dataMin), g6(info.dataMax));
    const QString answer = Common::UiUtils::getInputText(this, tr("Set %1 Range").arg(info.name), label,
                                                         QStringLiteral("%1,%2").arg(g6(info.axisLower), g6(info.axisUpper)),
                                                         false);
    double lower = 0;
    double upper = 0;
    if (!answer.isEmpty() && parseRange(answer, lower, upper))
        m_plot->setSelectedAxisRange(lower, upper);
}

void HxSignalAnalysisWindow::onShowConfig() {
    RealTimePlot::RTPlotConfigDialog dialog(this);
    // setChecked emits toggled only on a change, so when auto scroll is already on the plot is not
    // called again.
    if (Common::UiPrompt::instance().execDialog(dialog) == QDialog::Accepted)
        m_autoScrollButton->setChecked(true);
}

void HxSignalAnalysisWindow::onAdjustSelectedSignal() {
    m_plot->adjustSelectedAxis();
}

void HxSignalAnalysisWindow::onEditYAxis() {
    YAxisEditDialog dialog(m_plot->signalConfigs(), this);
    if (Common::UiPrompt::instance().execDialog(dialog) == QDialog::Accepted)
        m_plot->applySignalConfigs(dialog.signalConfigs());
}

// Neither the manager nor the processor is told, so the selection stays and newly decoded samples
// keep arriving.
void HxSignalAnalysisWindow::onClearPlot() {
    m_plot->clearData();
    m_autoScrollButton->setChecked(true);
}

void HxSignalAnalysisWindow::onResetAxisRange() {
    m_plot->resetAxes();
    m_autoScrollButton->setChecked(true);
}

// Serves the toolbar button and the menu entry alike, since the entry works by setting this
// button.
void HxSignalAnalysisWindow::onToggleVisibleYAxis(bool checked) {
    m_plot->setShowAllAxes(checked);
    m_showAxesButton->setIcon(resourceIcon(checked ? QStringLiteral("visible.png") : QStringLiteral("hidden.png")));
}

void HxSignalAnalysisWindow::onToggleAutoScroll(bool checked) {
    m_plot->setAutoScroll(checked);
    m_autoScrollButton->setIcon(
        resourceIcon(checked ? QStringLiteral("start_time.png") : QStringLiteral("stop_time.png")));
}

void HxSignalAnalysisWindow::onToggleZoomEnabled(bool checked) {
    // Zoom and auto scroll are switched against each other: zoom on turns scrolling off, zoom off
    // turns it on. setChecked runs onToggleAutoScroll at once, so the plot has its new scroll
    // state before setWheelZoom. The link goes one way only: turning auto scroll on by its own
    // button leaves zoom as it is.
    m_autoScrollButton->setChecked(!checked);
    m_plot->setWheelZoom(checked);
    m_zoomButton->setIcon(
        resourceIcon(checked ? QStringLiteral("scroll_enable.png") : QStringLiteral("scroll_disable.png")));
}

// Texts, icons and check marks are fixed from the plot's state at the time of the call, so a menu
// kept for later would show old states. A new one is built for each opening.
QMenu* HxSignalAnalysisWindow::createContextMenu() {
    auto* menu = new QMenu(this);
    // Takes slots without arguments only; the switches, whose slots need the new state, go through
    // the next helper.
    const auto action = [&](const QString& text, const QString& icon, void (HxSignalAnalysisWindow::*slot)()) {
        QAction* a = menu->addAction(resourceIcon(icon), text);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The entry names what a click will do, so while the axes are shown it reads "Hidden Y-Axis"
    // with hidden.png. The toolbar icon shows the present state instead, visible.png in that case.
    const auto toggle = [&](bool on, const QString& onText, const QString& onIcon, const QString& offText,
                            const QString& offIcon, QPushButton* button) {
        QAction* a = menu->addAction(resourceIcon(on ? onIcon : offIcon), on ? onText : offText);
        a->setCheckable(true);
        a->setChecked(on);
        // Through the toolbar button, so that button and plot stay in step.
        connect(a, &QAction::toggled, button, &QPushButton::setChecked);
    };

    // Built without the helper because importIconPath already returns the full resource path, and
    // resourceIcon would put the prefix in front of it again.
    QAction* import = menu->addAction(QIcon(importIconPath()), tr("Import File"));
    connect(import, &QAction::triggered, this, &HxSignalAnalysisWindow::onImportFile);
    action(tr("Save"), QStringLiteral("save.png"), &HxSignalAnalysisWindow::onExportToCsv);
    menu->addSeparator();
    action(tr("Add Signal"), QStringLiteral("single_add.png"), &HxSignalAnalysisWindow::onAddSignal);
    action(tr("Remove Signal"), QStringLiteral("single_delete.png"), &HxSignalAnalysisWindow::onRemoveSignal);
    int id = 0;
    QString name;
    // The entries inside carry only the name in their text. Their slots ask the plot for its
    // selection again when triggered, so they act on what is selected then.
    if (m_plot->selectedSignal(id, name)) {
        menu->addSeparator();
        action(tr("Adjust %1").arg(name), QStringLiteral("slider.png"), &HxSignalAnalysisWindow::onAdjustSelectedSignal);
        action(tr("Set %1 Range").arg(name), QStringLiteral("slider.png"), &HxSignalAnalysisWindow::onSetYAxisRange);
        action(tr("Remove %1").arg(name), QStringLiteral("single_delete.png"),
               &HxSignalAnalysisWindow::onRemoveSelectedSignal);
    }
    menu->addSeparator();
    action(tr("Edit Y-Axis"), QStringLiteral("y_axis.png"), &HxSignalAnalysisWindow::onEditYAxis);
    action(tr("Set X-Axis Range"), QStringLiteral("slider.png"), &HxSignalAnalysisWindow::onSetXAxisRange);
    action(tr("Reset Range"), QStringLiteral("reset.png"), &HxSignalAnalysisWindow::onResetAxisRange);
    menu->addSeparator();
    toggle(m_plot->isShowAllAxes(), tr("Hidden Y-Axis"), QStringLiteral("hidden.png"), tr("Show Y-Axis"),
           QStringLiteral("visible.png"), m_showAxesButton);
    toggle(m_plot->isAutoScroll(), tr("Not Auto Scroll"), QStringLiteral("stop_time.png"), tr("Auto Scroll"),
           QStringLiteral("start_time.png"), m_autoScrollButton);
    toggle(m_plot->isWheelZoom(), tr("Disable Zoom"), QStringLiteral("scroll_disable.png"), tr("Enable Zoom"),
           QStringLiteral("scroll_enable.png"), m_zoomButton);
    menu->addSeparator();
    action(tr("Clear All"), QStringLiteral("clear.png"), &HxSignalAnalysisWindow::onClearPlot);
    action(tr("Plot Configuration"), QStringLiteral("settings.png"), &HxSignalAnalysisWindow::onShowConfig);
    return menu;
}

void HxSignalAnalysisWindow::onShowContextMenu(const QPoint& pos) {
    QMenu* menu = createContextMenu();
    // popup returns at once, so the menu has to outlive this call and delete itself when it
    // closes. Without the attribute each opening would leave one more menu among the window's
    // children until the window goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position comes in the plot's coordinates, so the plot has to convert it, not the window.
    menu->popup(m_plot->mapToGlobal(pos));
}
