/*
 * Edits one TestInfo in a form and reads or writes it as a script file through the data manager.
 * The data lives in two places: name, timings, repeat and check boxes stay in their widgets until
 * applyUiToConfig copies them, while messages, steps and monitored signals are changed directly in
 * testInfo, and the table and tree are rebuilt from it. dbcMessages holds the frames of the chosen
 * DBC file and feeds the message editor, the signal selection and the tree. Edits light the Save
 * button through markChanged; saving and exporting validate first, then apply, then write.
 */
#include "dcu/ui/DcuTestConfigDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dbc/DbcManager.h"
#include "dbc/ui/DBCSignalSelectDialog.h"
#include "dbc/ui/DbcImportDialog.h"
#include "dbc/ui/DbcMessageEditDialog.h"
#include "dcu/DcuTestDataManager.h"
#include "hxcommon/UiPrompt.h"

using Common::UiPrompt;

namespace {

// A signal row of the tree carries its message identifier and signal name under these roles, in
// column 0, so the handlers find the signal without parsing the shown text. Message rows carry
// neither; their identifier is taken from a child.
constexpr int SignalIdRole = Qt::UserRole;
constexpr int SignalNameRole = Qt::UserRole + 1;

QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int value, const QString& suffix = {},
                  int step = 1) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range has to come before the value: a new QSpinBox spans 0 to 99 and setValue clamps, so
    // 2000 would end up as 99.
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setSuffix(suffix);
    spin->setSingleStep(step);
    return spin;
}

QPushButton* button(QWidget* parent, const QString& text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

DcuTestConfigDialog::DcuTestConfigDialog(QWidget* parent)
    : QDialog(parent),
      dbcManager(DbcManager::getInstance()),
      dataManager(DCUTest::DcuTestDataManager::getInstance()) {
    setupUi();
    resize(800, 600);
    nameEdit->setText(QStringLiteral("DCU Durability Test"));
    repeatSpin->setValue(1);
    // setupUi has already connected the edits, so filling in the name above marks the form as
    // changed. Save is switched off again because nothing was edited yet.
    saveButton->setEnabled(false);
    updateControlsEnabled();
}

DcuTestConfigDialog::~DcuTestConfigDialog() = default;

bool DcuTestConfigDialog::isSaveEnabled() const { return saveButton->isEnabled(); }

void DcuTestConfigDialog::setupUi() {
    setWindowTitle(QStringLiteral("DCU Durability Test Configuration"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/dcu_test.png")));
    auto* main = new QVBoxLayout(this);
    main->setSpacing(5);
    main->setContentsMargins(5, 5, 5, 5);

    auto* general = new QGroupBox(QStringLiteral("General Settings"), this);
    auto* form = new QFormLayout(general);
    form->setSpacing(6);
    form->setContentsMargins(5, 8, 5, 8);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    nameEdit = new QLineEdit(general);
    nameEdit->setObjectName(QStringLiteral("testNameEdit"));
    form->addRow(QStringLiteral("Test Name:"), nameEdit);

    auto* execution = new QHBoxLayout;
    repeatSpin = spinBox(general, "repeatSpin", 0, 100000000, 1);
    repeatSpin->setFixedWidth(120);
    // QSpinBox shows this text in place of its minimum, here 0, which is the model's value for an
    // endless test.
    repeatSpin->setSpecialValueText(QStringLiteral("Infinite Loop"));
    continueCheck = new QCheckBox(QStringLiteral("Continue On Failure"), general);
    continueCheck->setObjectName(QStringLiteral("continueCheck"));
    continueCheck->setChecked(true);
    execution->addWidget(repeatSpin);
    execution->addSpacing(30);
    execution->addWidget(continueCheck);
    execution->addStretch();
    form->addRow(QStringLiteral("Execution:"), execution);

    auto* dbcRow = new QHBoxLayout;
    dbcEdit = new QLineEdit(general);
    dbcEdit->setObjectName(QStringLiteral("dbcEdit"));
    dbcEdit->setReadOnly(true);
    dbcEdit->setPlaceholderText(QStringLiteral("Select a DBC file..."));
    browseButton = button(general, QStringLiteral("Browse..."), "browseButton");
    dbcRow->addWidget(dbcEdit);
    dbcRow->addWidget(browseButton);
    form->addRow(QStringLiteral("DBC File:"), dbcRow);

    auto* timing = new QHBoxLayout;
    wakeTimeoutSpin = spinBox(general, "wakeTimeoutSpin", 1, 600, 2, QStringLiteral(" s"));
    wakeTimeoutSpin->setToolTip(QStringLiteral("Wait time for first message after wake command"));
    sleepTimeoutSpin = spinBox(general, "sleepTimeoutSpin", 1, 600, 10, QStringLiteral(" s"));
    sleepTimeoutSpin->setToolTip(QStringLiteral("Ignore bus traffic during this period after sleep command"));
    cycleIntervalSpin = spinBox(general, "cycleIntervalSpin", 0, 60000, 2000, QStringLiteral(" ms"), 100);
    timing->addWidget(new QLabel(QStringLiteral("Wake Timeout:"), general));
    timing->addWidget(wakeTimeoutSpin);
    timing->addSpacing(15);
    timing->addWidget(new QLabel(QStringLiteral("Sleep Grace Period:"), general));
    timing->addWidget(sleepTimeoutSpin);
    timing->addSpacing(15);
    timing->addWidget(new QLabel(QStringLiteral("Cycle Interval:"), general));
    timing->addWidget(cycleIntervalSpin);
    timing->addStretch();
    form->addRow(QStringLiteral("Timing:"), timing);

    auto* monitor = new QHBoxLayout;
    keepAliveCheck = new QCheckBox(QStringLiteral("Check Keep-Alive"), general);
    keepAliveCheck->setObjectName(QStringLiteral("keepAliveCheck"));
    keepAliveCheck->setToolTip(QStringLiteral("Fail if no message received for specified duration during wake hold"));
    keepAliveSpin = spinBox(general, "keepAliveSpin", 100, 60000, 1000, QStringLiteral(" ms"), 100);
    // Matches the unchecked box: toggled fires only on a change, so the connection below does not
    // set the starting state.
    keepAliveSpin->setEnabled(false);
    monitor->addWidget(keepAliveCheck);
    monitor->addSpacing(15);
    monitor->addWidget(new QLabel(QStringLiteral("Max Silence:"), general));
    monitor->addWidget(keepAliveSpin);
    monitor->addStretch();
    form->addRow(QStringLiteral("Wake Monitor:"), monitor);

    auto* messages = new QHBoxLayout;
    wakeCountLabel = new QLabel(QStringLiteral("0"), general);
    wakeCountLabel->setObjectName(QStringLiteral("wakeCountLabel"));
    wakeCountLabel->setFixedWidth(20);
    wakeEditButton = button(general, QStringLiteral("Edit..."), "wakeEditButton");
    wakeEditButton->setFixedWidth(60);
    sleepCountLabel = new QLabel(QStringLiteral("0"), general);
    sleepCountLabel->setObjectName(QStringLiteral("sleepCountLabel"));
    sleepCountLabel->setFixedWidth(20);
    sleepEditButton = button(general, QStringLiteral("Edit..."), "sleepEditButton");
    sleepEditButton->setFixedWidth(60);
    messages->addWidget(new QLabel(QStringLiteral("Wake-up Msgs:"), general));
    messages->addWidget(wakeCountLabel);
    messages->addWidget(wakeEditButton);
    messages->addSpacing(30);
    messages->addWidget(new QLabel(QStringLiteral("Sleep Msgs:"), general));
    messages->addWidget(sleepCountLabel);
    messages->addWidget(sleepEditButton);
    messages->addStretch();
    form->addRow(QStringLiteral("Messages:"), messages);
    main->addWidget(general);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* stepsGroup = new QGroupBox(QStringLiteral("Test Steps Sequence"), splitter);
    auto* stepsLayout = new QVBoxLayout(stepsGroup);
    stepsLayout->setSpacing(5);
    stepsLayout->setContentsMargins(5, 5, 5, 5);
    auto* stepButtons = new QHBoxLayout;
    addStepButton = button(stepsGroup, QStringLiteral("Add Step"), "addStepButton");
    deleteStepButton = button(stepsGroup, QStringLiteral("Delete Step"), "deleteStepButton");
    stepButtons->addWidget(addStepButton);
    stepButtons->addWidget(deleteStepButton);
    stepButtons->addStretch();
    stepsTable = new QTableWidget(0, 2, stepsGroup);
    stepsTable->setObjectName(QStringLiteral("stepsTable"));
    stepsTable->setHorizontalHeaderLabels({QStringLiteral("Test Type"), QStringLiteral("Duration (s)")});
    stepsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    stepsTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    stepsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    stepsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    stepsLayout->addLayout(stepButtons);
    stepsLayout->addWidget(stepsTable);

    auto* signalGroup = new QGroupBox(QStringLiteral("Monitor Signals (Optional)"), splitter);
    auto* signalLayout = new QVBoxLayout(signalGroup);
    signalLayout->setSpacing(5);
    signalLayout->setContentsMargins(5, 5, 5, 5);
    auto* signalButtons = new QHBoxLayout;
    addSignalsButton = button(signalGroup, QStringLiteral("Add Signals..."), "addSignalsButton");
    deleteSignalsButton = button(signalGroup, QStringLiteral("Delete Signals"), "deleteSignalsButton");
    signalButtons->addWidget(addSignalsButton);
    signalButtons->addWidget(deleteSignalsButton);
    signalButtons->addStretch();
    signalTree = new QTreeWidget(signalGroup);
    signalTree->setObjectName(QStringLiteral("signalTree"));
    signalTree->setColumnCount(2);
    signalTree->setHeaderLabels({QStringLiteral("Signal / Message"), QStringLiteral("Expected Raw Value")});
    signalTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    signalLayout->addLayout(signalButtons);
    signalLayout->addWidget(signalTree);
    splitter->addWidget(stepsGroup);
    splitter->addWidget(signalGroup);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    main->addWidget(splitter, 1);

    auto* buttons = new QDialogButtonBox(this);
    saveButton = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    importButton = buttons->addButton(QStringLiteral("Import..."), QDialogButtonBox::ActionRole);
    importButton->setObjectName(QStringLiteral("importButton"));
    exportButton = buttons->addButton(QStringLiteral("Export..."), QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    main->addWidget(buttons);
    saveButton->setEnabled(false);

    // Save keeps the dialog open: its click is not the box's accept.
    connect(saveButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onSave);
    connect(importButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onImportConfig);
    connect(exportButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onExportConfig);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onBrowseDbcFile);
    connect(wakeEditButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onEditWakeMessages);
    connect(sleepEditButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onEditSleepMessages);
    connect(addStepButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onAddStep);
    connect(deleteStepButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onDeleteStep);
    connect(addSignalsButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onAddMonitorSignals);
    connect(deleteSignalsButton, &QPushButton::clicked, this, &DcuTestConfigDialog::onDeleteMonitorSignals);
    // Both item signals also fire for changes made by code, so the methods that rebuild the table
    // or the tree cut these connections first and restore them afterwards.
    connect(stepsTable, &QTableWidget::cellChanged, this, &DcuTestConfigDialog::onStepDurationChanged);
    connect(signalTree, &QTreeWidget::itemChanged, this, &DcuTestConfigDialog::onMonitorTreeItemChanged);
    connect(keepAliveCheck, &QCheckBox::toggled, keepAliveSpin, &QWidget::setEnabled);
    // From here on these fields report changes made by code as well as by the user, so whoever
    // fills the form must reset the Save button afterwards if the result counts as unedited.
    connect(nameEdit, &QLineEdit::textChanged, this, &DcuTestConfigDialog::markChanged);
    for (QSpinBox* spin : {repeatSpin, wakeTimeoutSpin, sleepTimeoutSpin, cycleIntervalSpin, keepAliveSpin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &DcuTestConfigDialog::markChanged);
    for (QCheckBox* check : {continueCheck, keepAliveCheck})
        connect(check, &QCheckBox::stateChanged, this, &DcuTestConfigDialog::markChanged);
}

// Called also for an edit that returns a field to its old value: nothing is compared with the
// stored script. A successful load, save or export turns the button off again.
void DcuTestConfigDialog::markChanged() { saveButton->setEnabled(true); }

void DcuTestConfigDialog::updateControlsEnabled() {
    const QString path = dbcEdit->text();
    // A folder or a path that has vanished counts as no DBC. Then the editors that depend on its
    // frames are locked, and the steps with them, while the general settings, Browse, Import and
    // Export stay usable.
    const bool enabled = !path.isEmpty() && QFileInfo(path).isFile();
    for (QWidget* w : std::initializer_list<QWidget*>{wakeEditButton, sleepEditButton, addSignalsButton,
                                                      deleteSignalsButton, signalTree, stepsTable, addStepButton,
                                                      deleteStepButton})
        w->setEnabled(enabled);
}

// Reads into a local TestInfo and takes it over only on success. After a failure the dialog holds
// a default TestInfo, not the one it had before, and the caller learns of it through the false
// returned.
bool DcuTestConfigDialog::loadFromFile(const QString& path) {
    DCUTest::TestInfo info;
    if (dataManager->importTestInfo(path, info)) {
        testInfo = info;
        updateUiFromConfig();
        // Has to follow updateUiFromConfig, whose setters fire markChanged and would leave Save
        // enabled for a script that was only just read.
        saveButton->setEnabled(false);
        return true;
    }
    UiPrompt::critical(this, QStringLiteral("Error"),
                       QStringLiteral("Failed to load test configuration from the selected file."));
    testInfo = DCUTest::TestInfo();
    updateUiFromConfig();
    return false;
}

// Writes testInfo into the widgets, over form fields that applyUiToConfig has not taken yet.
// dbcEdit and dbcMessages are set before the refreshes at the end because updateMonitorTree takes
// message names from dbcMessages and updateControlsEnabled reads the path from dbcEdit.
void DcuTestConfigDialog::updateUiFromConfig() {
    const DCUTest::TestConfig& c = testInfo.script;
    nameEdit->setText(testInfo.name);
    // The limit is applied while the number is still unsigned. Cast first, 4294967295 would become
    // -1, which the spin box raises to 0 and shows as Infinite Loop; this way it shows 100000000.
    repeatSpin->setValue(int(std::min<uint32_t>(c.repeat, uint32_t(repeatSpin->maximum()))));
    continueCheck->setChecked(c.continueOnFailure);
    dbcEdit->setText(c.dbcFilePath);
    // A timeout of zero or less is shown as the default rather than clamped to the box's minimum
    // of 1 s.
    wakeTimeoutSpin->setValue(c.wakeTimeout > 0 ? c.wakeTimeout : 2);
    sleepTimeoutSpin->setValue(c.sleepTimeout > 0 ? c.sleepTimeout : 10);
    cycleIntervalSpin->setValue(c.cycleIntervalMs > 0 ? c.cycleIntervalMs : 2000);
    keepAliveCheck->setChecked(c.checkWakeKeepAlive);
    keepAliveSpin->setValue(c.wakeKeepAliveIntervalMs > 0 ? c.wakeKeepAliveIntervalMs : 1000);
    keepAliveSpin->setEnabled(c.checkWakeKeepAlive);
    // Without the file the cached frames are dropped, so the tree and the editors do not work with
    // those of a previously chosen DBC.
    if (!c.dbcFilePath.isEmpty() && QFileInfo::exists(c.dbcFilePath))
        dbcMessages = dbcManager.getMessages(c.dbcFilePath);
    else
        dbcMessages.clear();
    updateMessageCounts();
    updateStepsTable();
    updateMonitorTree();
    updateControlsEnabled();
}

// Copies only what lives in widgets; messages, steps and signals are already in testInfo.script.
// Has to run before exportTestInfo, which gets testInfo and would otherwise see the old values of
// these fields.
void DcuTestConfigDialog::applyUiToConfig() {
    testInfo.name = nameEdit->text().trimmed();
    DCUTest::TestConfig& c = testInfo.script;
    c.repeat = uint32_t(repeatSpin->value());
    c.continueOnFailure = continueCheck->isChecked();
    c.dbcFilePath = dbcEdit->text();
    c.wakeTimeout = wakeTimeoutSpin->value();
    c.sleepTimeout = sleepTimeoutSpin->value();
    c.cycleIntervalMs = cycleIntervalSpin->value();
    c.checkWakeKeepAlive = keepAliveCheck->isChecked();
    c.wakeKeepAliveIntervalMs = keepAliveSpin->value();
}

// Reports only the first failure, in the order of the checks. Name and DBC path are read from the
// widgets and the lists from testInfo, each where the current value lives, so this can run before
// applyUiToConfig. Sleep messages and monitored signals may be empty, and the DBC path is only
// tested for text, not for an existing file.
bool DcuTestConfigDialog::validateConfig() {
    QString failure;
    if (nameEdit->text().trimmed().isEmpty())
        failure = QStringLiteral("Test Name cannot be empty.");
    else if (dbcEdit->text().isEmpty())
        failure = QStringLiteral("DBC File must be specified.");
    else if (testInfo.script.wakeMessages.empty())
        failure = QStringLiteral("At least one wake-up message must be configured.");
    else if (testInfo.script.steps.empty())
        failure = QStringLiteral("At least one test step is required.");
    if (failure.isEmpty())
        return true;
    UiPrompt::warning(this, QStringLiteral("Validation Failed"), failure);
    return false;
}

// ---- DBC file and frames ------------------------------------------------------

void DcuTestConfigDialog::onBrowseDbcFile() {
    // The question is put only when a DBC is already set; a first choice goes straight to the
    // import dialog.
    if (!testInfo.script.dbcFilePath.isEmpty()) {
        const auto answer = UiPrompt::question(
            this, QStringLiteral("Confirm"),
            QStringLiteral("Changing the DBC file will clear all configured messages, signals, and steps. Are you "
                           "sure?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    DbcImportDialog dialog(this);
    if (UiPrompt::instance().execDialog(dialog) == QDialog::Accepted && dialog.isImported()) {
        const QString path = dialog.getFilePath();
        const DbcMessageMap messages = dbcManager.getMessages(path);
        // The frames are fetched and checked before anything is cleared, so a file that yields
        // none leaves the lists as they were. Once accepted, the lists go together: messages and
        // signals refer to identifiers and names of the old file, and the question above announces
        // the loss of the steps too.
        if (!messages.isEmpty()) {
            testInfo.script.steps.clear();
            testInfo.script.monitorSignals.clear();
            testInfo.script.wakeMessages.clear();
            testInfo.script.sleepMessages.clear();
            dbcMessages = messages;
            dbcEdit->setText(path);
            testInfo.script.dbcFilePath = path;
            markChanged();
        } else {
            UiPrompt::warning(this, QStringLiteral("DBC Import Failed"),
                              QStringLiteral("Failed to import or parse the selected DBC file."));
        }
    }
    updateUiFromConfig();
}

void DcuTestConfigDialog::onEditWakeMessages() { editMessages(testInfo.script.wakeMessages, true); }

void DcuTestConfigDialog::onEditSleepMessages() { editMessages(testInfo.script.sleepMessages, false); }

// Serves both lists; `wake` picks only the texts. `list` refers into testInfo.script, so accepting
// changes the configuration at once, without applyUiToConfig. The editor is given a copy, and
// cancelling leaves the list untouched.
void DcuTestConfigDialog::editMessages(std::vector<DCUTest::TestMessage>& list, bool wake) {
    if (dbcMessages.isEmpty()) {
        UiPrompt::warning(this, QStringLiteral("Error"),
                          wake ? QStringLiteral("DBC messages are not loaded. Cannot edit wake-up messages.")
                               : QStringLiteral("DBC messages are not loaded. Cannot edit sleep messages."));
        return;
    }
    // The editor gets a pointer to dbcMessages, not a copy, so the map must not be replaced while
    // the dialog runs.
    DbcMessageEditDialog editor(&dbcMessages, this);
    if (!wake)
        editor.setWindowTitle(QStringLiteral("Edit Sleep Messages"));
    editor.setMessages(QList<DCUTest::TestMessage>(list.begin(), list.end()));
    if (UiPrompt::instance().execDialog(editor) != QDialog::Accepted)
        return;
    const QList<DCUTest::TestMessage> edited = editor.getMessages();
    list.assign(edited.begin(), edited.end());
    updateMessageCounts();
    markChanged();
}

void DcuTestConfigDialog::updateMessageCounts() {
    wakeCountLabel->setText(QString::number(testInfo.script.wakeMessages.size()));
    sleepCountLabel->setText(QString::number(testInfo.script.sleepMessages.size()));
}

// ---- steps --------------------------------------------------------------------------

void DcuTestConfigDialog::updateStepsTable() {
    // setItem emits cellChanged, so with the handler connected a mere rebuild would pass each
    // duration through onStepDurationChanged and light Save.
    disconnect(stepsTable, &QTableWidget::cellChanged, this, &DcuTestConfigDialog::onStepDurationChanged);
    stepsTable->setRowCount(0);
    for (int i = 0; i < int(testInfo.script.steps.size()); ++i) {
        const DCUTest::TestStep& step = testInfo.script.steps[size_t(i)];
        stepsTable->insertRow(i);
        auto* type = new QComboBox(stepsTable);
        type->addItem(QStringLiteral("Sleep"), 0);
        type->addItem(QStringLiteral("Wake"), 1);
        // The combo index equals the step type, 0 for Sleep and 1 for Wake. Another number, say 5,
        // selects nothing, and the stored type stays as it is until the user picks an entry.
        type->setCurrentIndex(step.type == 0 || step.type == 1 ? step.type : -1);
        // Connected after setCurrentIndex, so the initial choice does not count as an edit. The
        // row is captured by value and does not follow when steps move, which is why a change in
        // the number of steps needs the table rebuilt. The index check covers -1, which a combo
        // box without a selection reports.
        connect(type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, i](int index) {
            if (i < int(testInfo.script.steps.size()) && index >= 0) {
                testInfo.script.steps[size_t(i)].type = index;
                markChanged();
            }
        });
        stepsTable->setCellWidget(i, 0, type);
        stepsTable->setItem(i, 1, new QTableWidgetItem(QString::number(step.duration_s)));
    }
    connect(stepsTable, &QTableWidget::cellChanged, this, &DcuTestConfigDialog::onStepDurationChanged);
}

void DcuTestConfigDialog::onAddStep() {
    testInfo.script.steps.push_back({0, 600});
    updateStepsTable();
    markChanged();
}

void DcuTestConfigDialog::onDeleteStep() {
    // currentRow is -1 while no cell is current. The table is rebuilt after the erase because the
    // combo boxes below the removed row still hold their old indexes: with row 1 gone, step 2
    // becomes step 1, but its box would write to 2.
    const int row = stepsTable->currentRow();
    if (row < 0 || row >= int(testInfo.script.steps.size()))
        return;
    testInfo.script.steps.erase(testInfo.script.steps.begin() + row);
    updateStepsTable();
    markChanged();
}

void DcuTestConfigDialog::onStepDurationChanged(int row, int column) {
    // Only column 1 holds items; the type in column 0 is a cell widget with its own connection.
    if (column != 1 || row < 0 || row >= int(testInfo.script.steps.size()))
        return;
    QTableWidgetItem* item = stepsTable->item(row, column);
    if (!item)
        return;
    bool ok = false;
    const int value = item->text().toInt(&ok, 10);
    // "30" is stored; "-3", "1.5" and an empty cell are refused, and the cell goes back to the
    // stored duration. A duration of 0 is accepted.
    if (ok && value >= 0) {
        testInfo.script.steps[size_t(row)].duration_s = value;
        markChanged();
        return;
    }
    {
        // Without the blocker setText would emit cellChanged and enter this handler again. The
        // inner scope releases it before the prompt opens.
        const QSignalBlocker block(stepsTable);
        item->setText(QString::number(testInfo.script.steps[size_t(row)].duration_s));
    }
    UiPrompt::warning(this, QStringLiteral("Invalid Input"),
                      QStringLiteral("Please enter a valid non-negative integer for the duration."));
}

// ---- monitored signals ----------------------------------------------------------------

void DcuTestConfigDialog::updateMonitorTree() {
    disconnect(signalTree, &QTreeWidget::itemChanged, this, &DcuTestConfigDialog::onMonitorTreeItemChanged);
    signalTree->clear();
    if (!dbcMessages.isEmpty()) {
        // Sorted by identifier: a stable order whatever the hash does.
        QList<uint32_t> ids = testInfo.script.monitorSignals.keys();
        std::sort(ids.begin(), ids.end());
        for (uint32_t id : ids) {
            // An identifier that the DBC does not know gets no row, yet stays in monitorSignals
            // and is written with the script.
            const auto message = dbcMessages.constFind(id);
            if (message == dbcMessages.constEnd())
                continue;
            auto* top = new QTreeWidgetItem(signalTree);
            top->setText(0, QStringLiteral("%1 (0x%2)").arg(message->name).arg(id, 0, 16));
            top->setFlags(top->flags() & ~Qt::ItemIsEditable);
            for (const DbcSignal& signal : testInfo.script.monitorSignals.value(id)) {
                auto* child = new QTreeWidgetItem(top);
                child->setText(0, signal.name);
                child->setText(1, QString::number(signal.rawValue));
                child->setFlags((child->flags() | Qt::ItemIsEditable) & ~Qt::ItemIsSelectable);
                child->setData(0, SignalIdRole, QVariant::fromValue<uint>(id));
                child->setData(0, SignalNameRole, signal.name);
            }
        }
        signalTree->expandAll();
    }
    connect(signalTree, &QTreeWidget::itemChanged, this, &DcuTestConfigDialog::onMonitorTreeItemChanged);
}

void DcuTestConfigDialog::onAddMonitorSignals() {
    if (dbcMessages.isEmpty())
        return;
    DBCSignalSelectDialog dialog(&dbcMessages, 1, this);
    DbcSignalPreselection preselection;
    // The current selection is handed over as names per identifier. It matters because the
    // dialog's result replaces the whole map: a signal missing from that result is no longer
    // monitored.
    for (auto it = testInfo.script.monitorSignals.cbegin(); it != testInfo.script.monitorSignals.cend(); ++it) {
        QStringList names;
        for (const DbcSignal& signal : it.value())
            names << signal.name;
        preselection.insert(it.key(), names);
    }
    dialog.setSelectedSignals(preselection);
    if (UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
        return;
    testInfo.script.monitorSignals = dialog.getSelectedSignals();
    updateMonitorTree();
    markChanged();
}

void DcuTestConfigDialog::onDeleteMonitorSignals() {
    QTreeWidgetItem* item = signalTree->currentItem();
    if (!item)
        return;
    DCUTest::MonitorSignalMap& map = testInfo.script.monitorSignals;
    if (item->parent()) {
        const uint32_t id = item->data(0, SignalIdRole).toUInt();
        const QString name = item->data(0, SignalNameRole).toString();
        auto it = map.find(id);
        if (it != map.end()) {
            auto& list = it.value();
            list.erase(std::remove_if(list.begin(), list.end(), [&](const DbcSignal& s) { return s.name == name; }),
                       list.end());
            // An identifier with an empty list would show as a message row without children, and
            // the branch below needs a child to find the identifier, so it could not be deleted.
            if (list.empty())
                map.erase(it);
        }
    } else if (item->childCount() > 0) {
        // A message row removes all its signals at once. Its own data has no identifier, so the
        // first child's is used.
        map.remove(item->child(0)->data(0, SignalIdRole).toUInt());
    }
    updateMonitorTree();
    markChanged();
}

void DcuTestConfigDialog::onMonitorTreeItemChanged(QTreeWidgetItem* item, int column) {
    if (!item || !item->parent() || column != 1)
        return;
    const uint32_t id = item->data(0, SignalIdRole).toUInt();
    const QString name = item->data(0, SignalNameRole).toString();
    // Looks the signal up in testInfo by the stored identifier and name, so the row needs no
    // pointer into a vector that may move its elements.
    auto it = testInfo.script.monitorSignals.find(id);
    if (it == testInfo.script.monitorSignals.end())
        return;
    DbcSignal* signal = nullptr;
    for (DbcSignal& s : it.value())
        if (s.name == name) {
            signal = &s;
            break;
        }
    if (!signal)
        return;
    const QString text = item->text(1).trimmed();
    bool ok = false;
    // A leading minus leaves ok false, so "-1" ends in the warning. The base is 10 and the width
    // 64 bits: "0x10" is refused, and 18446744073709551615 is the largest value taken.
    const qulonglong value = text.startsWith(QLatin1Char('-')) ? 0 : text.toULongLong(&ok, 10);
    if (ok) {
        signal->rawValue = value;
        markChanged();
        return;
    }
    UiPrompt::warning(this, QStringLiteral("Invalid Input"),
                      QStringLiteral("Please enter a valid unsigned integer as the raw value."));
    // Puts the stored value back; blocked because setText would emit itemChanged and run this
    // handler once more.
    const QSignalBlocker block(signalTree);
    item->setText(1, QString::number(signal->rawValue));
}

// ---- files ------------------------------------------------------------------------------

void DcuTestConfigDialog::onImportConfig() {
    const QString path = UiPrompt::instance().openFileName(this, QStringLiteral("Import Test Configuration"),
                                                           QString(), QStringLiteral("JSON files (*.json)"));
    if (path.isEmpty())
        return;
    if (loadFromFile(path))
        UiPrompt::information(
            this, QStringLiteral("Success"),
            QStringLiteral("Test configuration imported successfully. Edit and click 'Save' to apply changes."));
}

void DcuTestConfigDialog::onExportConfig() {
    if (!validateConfig()) {
        UiPrompt::warning(
            this, QStringLiteral("Cannot Export"),
            QStringLiteral("The current configuration is incomplete. Please fix the issues before exporting."));
        return;
    }
    // Suggests the script's own folder, or the working directory for a configuration without a
    // file: the name "Door" and a script in /tests give /tests/Door.json.
    const QString folder =
        testInfo.scriptPath.isEmpty() ? QDir::currentPath() : QFileInfo(testInfo.scriptPath).path();
    const QString suggested = folder + QLatin1Char('/') + nameEdit->text().trimmed() + QStringLiteral(".json");
    const QString path = UiPrompt::instance().saveFileName(this, QStringLiteral("Export Test Configuration"),
                                                           suggested, QStringLiteral("JSON files (*.json)"));
    if (path.isEmpty())
        return;
    // Applied only now, so a cancelled file dialog leaves testInfo unchanged. The chosen path
    // becomes scriptPath, and a later Save writes to the same file.
    applyUiToConfig();
    testInfo.scriptPath = path;
    if (dataManager->exportTestInfo(testInfo, path)) {
        UiPrompt::information(this, QStringLiteral("Success"),
                              QStringLiteral("Test configuration exported successfully."));
        saveButton->setEnabled(false);
    } else {
        UiPrompt::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to export test configuration."));
    }
}

// Writes to scriptPath without asking for a file. An empty scriptPath skips the export and ends in
// the same error message as a failed one; the button is then left as it is, so the edits still
// count as unsaved.
void DcuTestConfigDialog::onSave() {
    if (!validateConfig())
        return;
    applyUiToConfig();
    if (!testInfo.scriptPath.isEmpty() && dataManager->exportTestInfo(testInfo, testInfo.scriptPath)) {
        UiPrompt::information(this, QStringLiteral("Success"), QStringLiteral("Script saved successfully."));
        saveButton->setEnabled(false);
    } else {
        UiPrompt::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to save the script file."));
    }
}
