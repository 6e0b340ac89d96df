/*
 * Sets up the DBC trace window and manages which DBC file it decodes with. The path can come from
 * the stored setting, the import dialog or a later retry, and in each case goes through
 * applyDbcFile(), which loads the messages, hands them to the model and shows the file.
 * `m_decoding` records whether that load gave any messages.
 */
#include "monitor/HxDbcViewWindow.h"

#include "dbc/DbcManager.h"
#include "dbc/ui/DbcImportDialog.h"
#include "hxcommon/UiPrompt.h"
#include "trace/CANLoggerWindow.h"

HxDbcViewWindow::HxDbcViewWindow(QWidget* parent, size_t queueLimit)
    : HxVciTraceTreeWindow(HxVciWindowDbc, "HxDbcViewWindow", parent) {
    m_model = new HxDbcViewModel(this, queueLimit);
    m_logger = new Common::CANLoggerWindow(this);
    TreeLayout layout;
    // Device and Channel hold the raw and physical values of signal rows.
    layout.columnWidths = {60, 120, 100, 100, 80, 120, 50, 80, 0, 0, 60};
    layout.columnSamples = {"", "", "", "", "00000000", "", "Err", "CANFDBRS", "", "", "64"};
    layout.hiddenColumns = {8, 9}; // "F-Type", "F-Format"
    layout.dataColumn = HxDbcViewModel::DataColumn;
    layout.analysisType = HxVciWindowCan;
    layout.importButtonName = "buttonImportDbc";
    layout.importButtonText = QStringLiteral("DBC ");
    layout.importIcon = QStringLiteral(":/resource/dbc_import.png");
    layout.importMenuText = QStringLiteral("Import DBC");
    layout.fileLabelName = "labelDBC";
    layout.fileLabelText = QStringLiteral("DBC");
    setUpView(m_model, m_logger, layout);
    QString bound;
    // Restores the file bound earlier; this has to follow the creation of the model, which
    // applyDbcFile() uses.
    if (DbcManager::getInstance().getCustomValue(QLatin1String(BindingKey), bound))
        applyDbcFile(bound);
    stopTimers(false);
}

HxDbcViewWindow::~HxDbcViewWindow() {
    beginTeardown();
}

void HxDbcViewWindow::applyDbcFile(const QString& path) {
    if (path.trimmed().isEmpty())
        return;
    DbcMessageMap messages = DbcManager::getInstance().getMessages(path);
    // Must be read before the move below. A file without messages is still bound and shown, but
    // leaves the flag false so that retryBinding() can try again.
    m_decoding = !messages.isEmpty();
    m_model->setDbcDatabase(std::move(messages));
    showBoundFile(path);
}

// Does nothing once messages are loaded. Otherwise it takes the path shown as bound, or the stored
// one if that is blank, and applies it when the manager has that file.
void HxDbcViewWindow::retryBinding() {
    if (m_decoding)
        return;
    DbcManager& manager = DbcManager::getInstance();
    QString path = boundFile();
    if (path.trimmed().isEmpty())
        manager.getCustomValue(QLatin1String(BindingKey), path);
    if (manager.hasDbcFile(path))
        applyDbcFile(path);
}

void HxDbcViewWindow::countMessage(const _HxVciMessage& message) {
    countCanRecord(message);
}

void HxDbcViewWindow::importDatabase() {
    DbcImportDialog dialog(this);
    if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted || !dialog.isImported())
        return;
    const QString path = dialog.getFilePath();
    applyDbcFile(path);
    // The path is stored after a completed import, so cancelling the dialog keeps the earlier
    // binding.
    DbcManager::getInstance().setCustomValue(QLatin1String(BindingKey), path);
}
