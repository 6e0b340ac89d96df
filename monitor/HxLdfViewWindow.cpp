/*
 * Joins the LDF tree model and a LIN recording window to the shared trace tree window, and manages
 * which LDF file is decoded. A path comes from the manager's stored binding or from the import
 * dialog, and either way passes through loadBoundLdf, which replaces the model's frames. As long
 * as that has brought no frames, retryBinding can try again.
 */
#include "monitor/HxLdfViewWindow.h"

#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "ldf/ui/LdfImportDialog.h"
#include "trace/LINLoggerWindow.h"

HxLdfViewWindow::HxLdfViewWindow(QWidget* parent, size_t queueLimit)
    : HxVciTraceTreeWindow(HxVciWindowLdf, "HxLdfViewWindow", parent) {
    m_model = new HxLdfViewModel(this, queueLimit);
    m_logger = new Common::LINLoggerWindow(this);
    TreeLayout layout;
    // Device and Channel hold the raw and physical values of signal rows; the
    // untitled last column stays narrow.
    layout.columnWidths = {60, 120, 100, 100, 80, 120, 0, 0, 60, 0, 1};
    layout.columnSamples = {"", "", "", "", "0x00", "", "", "", "8"};
    layout.hiddenColumns = {6, 7}; // "Check Type", "Msg Type"
    layout.dataColumn = HxLdfViewModel::DataColumn;
    layout.analysisType = HxVciWindowLin;
    layout.importButtonName = "buttonImport";
    layout.importButtonText = QStringLiteral("LDF ");
    layout.importIcon = QStringLiteral(":/resource/ldf_import.png");
    layout.importMenuText = QStringLiteral("Import LDF");
    layout.fileLabelName = "labelFile";
    layout.fileLabelText = QStringLiteral("File");
    setUpView(m_model, m_logger, layout);
    QString bound;
    if (LdfManager::getInstance().getCustomValue(QLatin1String(BindingKey), bound))
        loadBoundLdf(bound);
    // False means start: ticks begin only when the model, the layout and any bound file are in
    // place.
    stopTimers(false);
}

HxLdfViewWindow::~HxLdfViewWindow() {
    // Announced here because countMessage still resolves to this class; by the time the base
    // destructor runs, the override is gone.
    beginTeardown();
}

void HxLdfViewWindow::loadBoundLdf(const QString& path) {
    LdfFrameMap frames = LdfManager::getInstance().getFrames(path);
    // Must be read before the frames are moved into the model.
    m_decoding = !frames.empty();
    m_model->setLdfFrames(std::move(frames));
    showBoundFile(path);
}

void HxLdfViewWindow::retryBinding() {
    if (m_decoding)
        return;
    LdfManager& manager = LdfManager::getInstance();
    QString path = boundFile();
    // The file already shown goes before the stored binding, which is asked for only when no file
    // is shown.
    if (path.trimmed().isEmpty())
        manager.getCustomValue(QLatin1String(BindingKey), path);
    // Waiting until the manager holds the file keeps a failed retry from resetting the model.
    if (manager.hasLdfFile(path))
        loadBoundLdf(path);
}

void HxLdfViewWindow::countMessage(const _HxVciMessage& message) {
    countLinRecord(message);
}

void HxLdfViewWindow::importDatabase() {
    LdfImportDialog dialog(this);
    if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted || !dialog.isImported())
        return;
    const QString path = dialog.getFilePath();
    loadBoundLdf(path);
    LdfManager::getInstance().setCustomValue(QLatin1String(BindingKey), path);
}
