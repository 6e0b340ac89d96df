/*
 * Builds the form, keeps the output path and the Start button in step with what is entered, and
 * runs the conversion on the GUI thread. onProcessFile() validates, locks the controls and calls
 * the conversion, whose report lines come back through onProcessReport(). That method pumps the
 * event loop, so the window repaints and a close request can arrive while the run is still on the
 * stack. m_busy keeps a second run out, and m_cancelRequested carries the close request to the
 * conversion's cancel check.
 */
#include "trace/blf/BLFConverterDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "trace/blf/BLFConversion.h"
#include "trace/blf/BLFParser.h"
#include "trace/blf/BLFWriters.h"

using Common::UiPrompt;

BLFConverterDialog::BLFConverterDialog(QWidget* parent)
    : QDialog(parent), m_parser(std::make_unique<BLF::BLFParser>(false, nullptr)),
      m_lastDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) {
    setWindowTitle(tr("BLF File Converter"));
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(640, 480);
    setSizeGripEnabled(true);
    auto* main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);

    auto* files = new QGroupBox(tr("File Selection"), this);
    auto* grid = new QGridLayout(files);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Output Format:"), files));
    m_csvRadio = new QRadioButton(tr("CSV File (*.csv)"), files);
    m_ascRadio = new QRadioButton(tr("ASC File (*.asc)"), files);
    m_csvRadio->setChecked(true);
    m_formatGroup = new QButtonGroup(this);
    m_formatGroup->setExclusive(true);
    m_formatGroup->addButton(m_csvRadio, 0);
    m_formatGroup->addButton(m_ascRadio, 1);
    formatRow->addWidget(m_csvRadio);
    formatRow->addWidget(m_ascRadio);
    formatRow->addSpacing(20);
    m_internalEvents = new QCheckBox(tr("Export Internal Events"), files);
    m_additionalInfo = new QCheckBox(tr("Export Additional Info"), files);
    // Set before the signals are connected, so onExportOptionChanged() does not run here;
    // onProcessFile() hands the options to the writers instead.
    m_internalEvents->setChecked(true);
    m_additionalInfo->setChecked(true);
    formatRow->addWidget(m_internalEvents);
    formatRow->addWidget(m_additionalInfo);
    formatRow->addStretch();
    grid->addLayout(formatRow, 0, 0, 1, 3);
    m_inputEdit = new QLineEdit(files);
    m_outputEdit = new QLineEdit(files);
    m_inputBrowse = new QPushButton(tr("Browse..."), files);
    m_outputBrowse = new QPushButton(tr("Browse..."), files);
    m_inputBrowse->setFixedWidth(80);
    m_outputBrowse->setFixedWidth(80);
    grid->addWidget(new QLabel(tr("Input File:"), files), 1, 0);
    grid->addWidget(m_inputEdit, 1, 1);
    grid->addWidget(m_inputBrowse, 1, 2);
    grid->addWidget(new QLabel(tr("Output File:"), files), 2, 0);
    grid->addWidget(m_outputEdit, 2, 1);
    grid->addWidget(m_outputBrowse, 2, 2);
    main->addWidget(files);

    auto* logBox = new QGroupBox(tr("Processing Log"), this);
    auto* logLayout = new QVBoxLayout(logBox);
    m_log = new QTextEdit(logBox);
    m_log->setReadOnly(true);
    m_log->setAcceptRichText(true);
    m_progress = new QProgressBar(logBox);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_progress->hide();
    logLayout->addWidget(m_log);
    logLayout->addWidget(m_progress);
    main->addWidget(logBox, 1);

    m_buttons = new QDialogButtonBox(this);
    // Buttons with the reset and action roles emit neither accepted nor rejected, so the dialog
    // stays open when they are clicked.
    m_resetButton = m_buttons->addButton(tr("Reset"), QDialogButtonBox::ResetRole);
    m_startButton = m_buttons->addButton(tr("Start Conversion"), QDialogButtonBox::ActionRole);
    m_startButton->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_buttons->addButton(QDialogButtonBox::Close);
    main->addWidget(m_buttons);

    connect(m_inputBrowse, &QPushButton::clicked, this, &BLFConverterDialog::onSelectInputFile);
    connect(m_outputBrowse, &QPushButton::clicked, this, &BLFConverterDialog::onSelectOutputFile);
    // Slots run in the order of connection: the output path is proposed first, then the button
    // state is worked out from both paths.
    connect(m_inputEdit, &QLineEdit::textChanged, this, &BLFConverterDialog::onInputFilePathChanged);
    connect(m_inputEdit, &QLineEdit::textChanged, this, &BLFConverterDialog::updateProcessButtonState);
    connect(m_outputEdit, &QLineEdit::textChanged, this, &BLFConverterDialog::updateProcessButtonState);
    // clicked comes from the user only, not from setChecked(), so onResetClicked() can select CSV
    // without a new path being proposed.
    connect(m_csvRadio, &QRadioButton::clicked, this, &BLFConverterDialog::onOutputFormatChanged);
    connect(m_ascRadio, &QRadioButton::clicked, this, &BLFConverterDialog::onOutputFormatChanged);
    // stateChanged also fires when code changes the box, so a reset passes the restored defaults
    // on to the writers.
    connect(m_internalEvents, &QCheckBox::stateChanged, this, &BLFConverterDialog::onExportOptionChanged);
    connect(m_additionalInfo, &QCheckBox::stateChanged, this, &BLFConverterDialog::onExportOptionChanged);
    connect(m_startButton, &QPushButton::clicked, this, &BLFConverterDialog::onProcessFile);
    connect(m_resetButton, &QPushButton::clicked, this, &BLFConverterDialog::onResetClicked);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &BLFConverterDialog::reject);
    updateProcessButtonState();
}

// Defined here because the unique_ptr needs the complete BLFParser type to delete it, and the
// header only declares that class.
BLFConverterDialog::~BLFConverterDialog() = default;

// baseName() ends at the first dot, so drive.blf and drive.01.blf both give drive_processed.csv in
// the input's folder when CSV is chosen. The path is only put together, not checked for an
// existing file.
QString BLFConverterDialog::proposedOutputPath(const QString& inputPath) const {
    const QFileInfo info(inputPath);
    return info.absolutePath() + "/" + info.baseName() + "_processed." + (m_csvRadio->isChecked() ? "csv" : "asc");
}

void BLFConverterDialog::onSelectInputFile() {
    const QString file = UiPrompt::instance().openFileName(this, tr("Select BLF File"), m_lastDirectory,
                                                           tr("BLF Files (*.blf);;All Files (*)"));
    if (file.isEmpty())
        return;
    // Setting the text fires textChanged, which proposes an output path and updates the Start
    // button.
    m_inputEdit->setText(file);
    m_lastDirectory = QFileInfo(file).absolutePath();
}

// Fills the output only while it is empty, so a path the user has chosen survives a change of
// input.
void BLFConverterDialog::onInputFilePathChanged(const QString& filePath) {
    if (!filePath.isEmpty() && m_outputEdit->text().isEmpty())
        m_outputEdit->setText(proposedOutputPath(filePath));
}

void BLFConverterDialog::onSelectOutputFile() {
    const QString extension = m_csvRadio->isChecked() ? QStringLiteral("csv") : QStringLiteral("asc");
    const QString start =
        m_inputEdit->text().isEmpty() ? m_lastDirectory : proposedOutputPath(m_inputEdit->text());
    const QString file = UiPrompt::instance().saveFileName(
        this, tr("Save File"), start, tr("%1 Files (*.%2);;All Files (*)").arg(extension.toUpper(), extension));
    if (file.isEmpty())
        return;
    m_outputEdit->setText(file);
    m_lastDirectory = QFileInfo(file).absolutePath();
}

// Replaces the output path even if it was edited, so that its extension follows the format.
// Without an input there is nothing to derive a name from, and the output stays as it is.
void BLFConverterDialog::onOutputFormatChanged() {
    if (!m_inputEdit->text().isEmpty())
        m_outputEdit->setText(proposedOutputPath(m_inputEdit->text()));
}

// The options live in the shared writer instances, not in the conversion. Both writers are set, so
// switching the format later needs no further update.
void BLFConverterDialog::onExportOptionChanged() {
    for (BLF::BLFTextWriter* writer : std::initializer_list<BLF::BLFTextWriter*>{
             &BLF::BLFCsvWriter::getInstance(), &BLF::BLFAscWriter::getInstance()}) {
        writer->exportInternalEvents = m_internalEvents->isChecked();
        writer->exportAdditionalInfo = m_additionalInfo->isChecked();
    }
}

// m_busy is part of the condition so that a path change during a run cannot enable the button
// again. Code that clears m_busy must call this afterwards.
void BLFConverterDialog::updateProcessButtonState() {
    const QString input = m_inputEdit->text();
    m_startButton->setEnabled(!input.isEmpty() && QFileInfo::exists(input) && !m_outputEdit->text().isEmpty() &&
                              !m_busy);
}

// Checks the paths again although the button state already did, because the input may have
// vanished since the last edit. An existing output passes only on an explicit Yes.
bool BLFConverterDialog::validateInputs() {
    const QString input = m_inputEdit->text();
    const QString output = m_outputEdit->text();
    if (input.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("Please select an input file"));
        return false;
    }
    if (!QFileInfo::exists(input)) {
        UiPrompt::warning(this, tr("Error"), tr("Input file does not exist"));
        return false;
    }
    if (output.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("Please select an output file"));
        return false;
    }
    if (QFileInfo::exists(output))
        return UiPrompt::question(this, tr("Confirm"), tr("Output file already exists. Do you want to overwrite it?"),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return true;
}

// The Close button is left out on purpose: it must stay usable during a run, since it is the way
// to cancel.
void BLFConverterDialog::setControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_inputEdit, m_outputEdit, m_inputBrowse, m_outputBrowse,
                                                      m_csvRadio, m_ascRadio, m_internalEvents, m_additionalInfo,
                                                      m_startButton, m_resetButton})
        w->setEnabled(enabled);
}

void BLFConverterDialog::onProcessFile() {
    if (m_busy || !validateInputs())
        return;
    const QString input = m_inputEdit->text();
    const QString output = m_outputEdit->text();
    const bool csv = m_csvRadio->isChecked();
    onExportOptionChanged();
    // Both flags must be set before run(), which lets events in through onProcessReport(). A
    // cancel request left over from an earlier run would otherwise stop this one at its first
    // poll.
    m_busy = true;
    m_cancelRequested = false;
    setControlsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_log->clear();
    m_progress->setValue(0);
    m_progress->show();

    // Both callbacks capture this; they are held by the local conversion object and go away with
    // it when this method returns.
    BLF::BLFConversion conversion(*m_parser, [this](const QString& text, int value, bool isError) {
        onProcessReport(text, value, isError);
    });
    conversion.setCancelCheck([this] { return m_cancelRequested; });
    // The casts give both branches the common base type; the two writer classes have no common
    // type the conditional operator would find by itself.
    BLF::BLFTextWriter& writer = csv ? static_cast<BLF::BLFTextWriter&>(BLF::BLFCsvWriter::getInstance())
                                     : static_cast<BLF::BLFTextWriter&>(BLF::BLFAscWriter::getInstance());
    const BLF::BLFConversion::Outcome outcome = conversion.run(input, output, writer);
    // Progress lines are limited in rate, so the last one may have stopped short of 100.
    if (outcome == BLF::BLFConversion::Outcome::Converted)
        m_progress->setValue(100);

    QApplication::restoreOverrideCursor();
    // The order matters: setControlsEnabled() switches Start on regardless of the paths, and
    // updateProcessButtonState() then corrects it, reading the m_busy value cleared here.
    m_busy = false;
    setControlsEnabled(true);
    updateProcessButtonState();
    // The user asked to close during the run, so the dialog closes now without a result prompt.
    if (outcome == BLF::BLFConversion::Outcome::Cancelled) {
        QDialog::reject();
        return;
    }
    showResult(outcome == BLF::BLFConversion::Outcome::Converted, output);
}

void BLFConverterDialog::showResult(bool converted, const QString& outputPath) {
    if (!converted) {
        UiPrompt::critical(this, tr("Conversion Failed"),
                           tr("An error occurred during file conversion. Please check the log for details."));
        return;
    }
    // The answer is compared with the position in the button list, so 0 opens the file and 1 its
    // folder; reordering the list means changing the tests below. Other answers do nothing.
    const int choice = UiPrompt::instance().choose(
        UiPrompt::Kind::Information, this, tr("Conversion Successful"),
        tr("File has been successfully converted and saved to:\n%1").arg(outputPath),
        {tr("Open File"), tr("Open Folder"), tr("Close")}, 0);
    if (choice == 0)
        UiPrompt::instance().openUrl(QUrl::fromLocalFile(outputPath));
    else if (choice == 1)
        UiPrompt::instance().openUrl(QUrl::fromLocalFile(QFileInfo(outputPath).absolutePath()));
}

// Puts the form back to its defaults but keeps m_lastDirectory, so the next file prompt starts in
// the folder used last.
void BLFConverterDialog::onResetClicked() {
    if (m_busy) {
        UiPrompt::warning(this, tr("Warning"), tr("Processing in progress, please wait for completion"));
        return;
    }
    m_inputEdit->clear();
    m_outputEdit->clear();
    m_csvRadio->setChecked(true);
    m_internalEvents->setChecked(true);
    m_additionalInfo->setChecked(true);
    m_log->clear();
    m_progress->setValue(0);
    m_progress->hide();
    updateProcessButtonState();
}

// Receives two kinds of report: a log line has text and usually a value of -1, which leaves the
// bar alone, while a progress line has empty text and adds nothing to the log.
void BLFConverterDialog::onProcessReport(const QString& text, int value, bool isError) {
    if (!text.isEmpty()) {
        // The colour applies to text added from now on, so it has to be set before append() and on
        // each line, or a normal line after an error would stay red.
        m_log->setTextColor(isError ? Qt::red : Qt::black);
        m_log->append(text);
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    }
    if (value >= 0) {
        m_progress->setValue(value);
        m_progress->show();
    }
    // The conversion blocks the GUI thread, so this call is what lets the window repaint and a
    // click on Close reach reject(). Slots can therefore run in the middle of a conversion and
    // must respect m_busy.
    QApplication::processEvents();
}

// While busy it only records the wish, because run() is still using this dialog's members further
// up the stack; onProcessFile() closes the dialog after run() has returned.
void BLFConverterDialog::reject() {
    if (m_busy) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}
