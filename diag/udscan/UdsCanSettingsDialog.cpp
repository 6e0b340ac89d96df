/*
 * Builds the editors for the UDS session parameters and writes each change straight into the
 * record held by the shared data manager. The session widget creates its editors, then connects
 * their handlers, then fills the editors from a snapshot, so the fill itself passes through the
 * handlers. The UI and log dialog works the other way: it edits a private copy and hands it over
 * only on OK. The main dialog hosts the session widget, opens the two sub-dialogs and resets the
 * session after a question. The manager is reached through raw pointers and is not owned here.
 */
#include "diag/udscan/UdsCanSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanSecuritySettingsDialog.h"
#include "hxcommon/UiPrompt.h"

namespace {

// The validator limits typing to hex digits without a 0x prefix, so an eight-digit field tops out
// at FFFFFFFF and fits a uint32_t. Empty text can still be typed, since it counts as an unfinished
// entry, and it reaches the textChanged handlers like other text. The parent owns the edit and the
// edit owns its validator.
QLineEdit* hexField(QWidget* parent, int maxDigits, const QString& tip) {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,%1}").arg(maxDigits)), edit));
    edit->setToolTip(tip);
    return edit;
}

QSpinBox* spin(QWidget* parent, int min, int max, const QString& suffix, const QString& tip) {
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setSuffix(suffix);
    box->setToolTip(tip);
    return box;
}

// An empty or unconvertible text stores 0.
uint32_t hexValue(const QString& text) {
    // Base 16 needs no prefix: 7FF gives 2047 and 0A gives 10. A cleared field fails to convert
    // and takes the 0 branch.
    bool ok = false;
    const uint32_t value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

// Looks the item up by its stored data, not by its position or translated text. A value without a
// matching item leaves the selection alone, so no change signal fires and the record keeps that
// value.
void selectData(QComboBox* combo, int value) {
    const int index = combo->findData(value);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

// ---------------------------------------------------------------- session editor

UdsCanSessionConfigWidget::UdsCanSessionConfigWidget(UdsCanDataManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager) {
    // The order matters: setupUi() creates the editors and connects their handlers, and loadToUi()
    // dereferences those editors and relies on the handlers to write clamped values back.
    setupUi();
    loadToUi();
}

// The guard lives until the end of the function, so the reference from getSessionConfig() is used
// only while the records are locked. Callers work out their value first and pass an edit that
// merely assigns it, which keeps the lock short.
template <typename Edit>
void UdsCanSessionConfigWidget::writeSession(Edit edit) {
    const auto lock = m_manager->lockRecords();
    edit(m_manager->getSessionConfig());
}

// Lays out the four parameter groups first and connects the handlers last. Widgets and layouts get
// a parent here, so Qt frees them with this widget.
void UdsCanSessionConfigWidget::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // A group box title treats a single ampersand as a shortcut marker, so it is doubled to show
    // as one.
    auto* addressing = new QGroupBox(tr("Addressing && Frame Format"), this);
    auto* addressingRow = new QHBoxLayout(addressing);
    addressingRow->addWidget(new QLabel(tr("Protocol:"), addressing));
    m_protocol = new QComboBox(addressing);
    // The second argument is the number stored in can_type; the text is only for display and may
    // be translated. A new protocol needs its own data value here, or selectData() can't find it.
    m_protocol->addItem(tr("Classic CAN"), 0);
    m_protocol->addItem(tr("CAN FD"), 1);
    m_protocol->addItem(tr("CAN FD + BRS"), 2);
    m_protocol->setToolTip(tr("Select the underlying CAN physical layer protocol."));
    addressingRow->addWidget(m_protocol);
    addressingRow->addWidget(new QLabel(tr("Func. Resp. Range (Hex):"), addressing));
    m_rangeMin = hexField(addressing, 8,
                          tr("Minimum CAN ID accepted as Functional Response (Hex).\nUsually 0x700 or similar."));
    addressingRow->addWidget(m_rangeMin);
    addressingRow->addWidget(new QLabel(QStringLiteral("-"), addressing));
    m_rangeMax = hexField(addressing, 8,
                          tr("Maximum CAN ID accepted as Functional Response (Hex).\nUsually 0x7FF or similar."));
    addressingRow->addWidget(m_rangeMax);
    addressingRow->addStretch();
    layout->addWidget(addressing);

    const QString ms = QStringLiteral(" ms");
    auto* isoTp = new QGroupBox(tr("ISO-TP Parameters (ISO 15765-2)"), this);
    auto* grid = new QGridLayout(isoTp);
    // The four timeouts share the range 0 to 60000. A record value of 70000 is therefore shown as
    // 60000, and the handler stores 60000 in its place.
    m_nAs = spin(isoTp, 0, 60000, ms, tr("N_As: Time for transmission of the CAN frame (Sender side)."));
    m_nAr = spin(isoTp, 0, 60000, ms, tr("N_Ar: Time for transmission of the CAN frame (Receiver side)."));
    m_nBs = spin(isoTp, 0, 60000, ms, tr("N_Bs: Timeout for waiting for the Flow Control frame (Sender side)."));
    m_nCr = spin(isoTp, 0, 60000, ms,
                 tr("N_Cr: Timeout for waiting for the next Consecutive Frame (Receiver side)."));
    // Two digits cover exactly one byte. The text is hex, so typing 10 stores 16, while 0A or just
    // A stores 10.
    m_stMin = hexField(isoTp, 2,
                       tr("STmin (Separation Time): Min time gap between consecutive frames.\nFormat: Hex (e.g. 0A = "
                          "10ms)."));
    m_blockSize = hexField(isoTp, 2,
                           tr("Block Size (BS) in Hex.\n00 = No limit (wait for FC only once).\nOther = Number of "
                              "frames before waiting for FC."));
    m_maxNrc78 = spin(isoTp, 0, 100, QString(),
                      tr("Maximum number of 'Response Pending' (0x78) negative responses allowed before timeout."));
    grid->addWidget(new QLabel(tr("N_As (Tx):"), isoTp), 0, 0);
    grid->addWidget(m_nAs, 0, 1);
    grid->addWidget(new QLabel(tr("N_Ar (Rx):"), isoTp), 0, 2);
    grid->addWidget(m_nAr, 0, 3);
    grid->addWidget(new QLabel(tr("N_Bs (FlowCtrl):"), isoTp), 1, 0);
    grid->addWidget(m_nBs, 1, 1);
    grid->addWidget(new QLabel(tr("N_Cr (Consec):"), isoTp), 1, 2);
    grid->addWidget(m_nCr, 1, 3);
    grid->addWidget(new QLabel(tr("STmin (Hex):"), isoTp), 2, 0);
    grid->addWidget(m_stMin, 2, 1);
    grid->addWidget(new QLabel(tr("Block Size(Hex):"), isoTp), 2, 2);
    grid->addWidget(m_blockSize, 2, 3);
    grid->addWidget(new QLabel(tr("Max NRC78:"), isoTp), 2, 4);
    grid->addWidget(m_maxNrc78, 2, 5);
    layout->addWidget(isoTp);

    auto* keepAlive = new QGroupBox(tr("Keep-Alive (Tester Present 0x3E)"), this);
    auto* keepAliveRow = new QHBoxLayout(keepAlive);
    m_interval = spin(keepAlive, 0, 60000, ms,
                      tr("Interval to send Tester Present (3E) messages to keep session active.\nSet to 0 to disable."));
    m_subFunction = new QComboBox(keepAlive);
    // The data differs from the index here: the second item has index 1 but stores 0x80, that is
    // 128, which still fits the uint8_t field.
    m_subFunction->addItem(tr("0x00 (Response Req.)"), 0x00);
    m_subFunction->addItem(tr("0x80 (No Response)"), 0x80);
    m_subFunction->setToolTip(tr("Sub-function byte for Tester Present service (3E xx)."));
    // Clearing this field stores the ID 0, and a stored 0 is loaded back as the text 0, not as an
    // empty field.
    m_customId = hexField(keepAlive, 8,
                          tr("Custom CAN ID for Tester Present messages (Hex).\nLeave empty to use the standard "
                             "Physical Request ID."));
    keepAliveRow->addWidget(new QLabel(tr("Interval:"), keepAlive));
    keepAliveRow->addWidget(m_interval);
    keepAliveRow->addWidget(new QLabel(tr("Sub-Func:"), keepAlive));
    keepAliveRow->addWidget(m_subFunction);
    keepAliveRow->addWidget(new QLabel(tr("Custom ID (Hex):"), keepAlive));
    keepAliveRow->addWidget(m_customId);
    keepAliveRow->addStretch();
    layout->addWidget(keepAlive);

    auto* padding = new QGroupBox(tr("Padding (Classic CAN)"), this);
    auto* paddingRow = new QHBoxLayout(padding);
    // The upper limit of 8 also makes the later cast to uint8_t lossless.
    m_padSize = spin(padding, 0, 8, QString(), tr("Target Data Length Code (DLC). Usually 8 for Classic CAN."));
    m_padByte = hexField(padding, 2, tr("Byte value used to fill unused data bytes (Hex).\ne.g. AA or 55"));
    paddingRow->addWidget(new QLabel(tr("Padding DLC:"), padding));
    paddingRow->addWidget(m_padSize);
    paddingRow->addWidget(new QLabel(tr("Fill Byte (Hex):"), padding));
    paddingRow->addWidget(m_padByte);
    paddingRow->addStretch();
    layout->addWidget(padding);

    // Every editor writes its field the moment it changes; the handlers stay
    // connected while the editors are filled, so a clamped value is written
    // back as shown.
    using Session = UdsSessionConfig;
    // Connected only after the items exist: the first addItem() on an empty combo selects index 0
    // and emits currentIndexChanged, which would overwrite the stored value before loadToUi() has
    // read it. The member pointer names the field to write, so one helper serves each combo whose
    // field is a uint8_t. Passing this as context ends the connection together with the widget.
    auto onCombo = [this](QComboBox* combo, uint8_t Session::*field) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo, field](int) {
            // The item's data is read, not the signal's index. Picking the 0x80 item delivers
            // index 1 but yields 128.
            const uint8_t value = uint8_t(combo->currentData().toUInt());
            writeSession([&](Session& session) { session.*field = value; });
        });
    };
    onCombo(m_protocol, &Session::can_type);
    onCombo(m_subFunction, &Session::testerPresentSubFunc);
    // valueChanged fires only when the number really changes. Loading a 0 into a box that already
    // shows 0 therefore writes nothing, which is harmless because the record holds that 0 already.
    auto onTimeout = [this](QSpinBox* box, uint64_t Session::*field) {
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, field](int value) {
            writeSession([&](Session& session) { session.*field = uint64_t(value); });
        });
    };
    onTimeout(m_nAs, &Session::N_As);
    onTimeout(m_nAr, &Session::N_Ar);
    onTimeout(m_nBs, &Session::N_Bs);
    onTimeout(m_nCr, &Session::N_Cr);
    connect(m_maxNrc78, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { writeSession([&](Session& session) { session.maxNrc78 = value; }); });
    // Stored outside the onTimeout helper because the field is narrower than uint64_t. The box's
    // range starts at 0, so the cast never sees a negative number.
    connect(m_interval, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        writeSession([&](Session& session) { session.testerPresentInterval = uint32_t(value); });
    });
    connect(m_padSize, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int value) { writeSession([&](Session& session) { session.padSize = uint8_t(value); }); });
    // textChanged fires for each keystroke and also for setText(), so the record passes through
    // the partial values: typing 7FF stores 0x7, then 0x7F, then 0x7FF. There is no separate apply
    // step that would hide these from readers of the record.
    auto onHex32 = [this](QLineEdit* edit, uint32_t Session::*field) {
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            const uint32_t value = hexValue(text);
            writeSession([&](Session& session) { session.*field = value; });
        });
    };
    onHex32(m_rangeMin, &Session::funcResMin);
    onHex32(m_rangeMax, &Session::funcResMax);
    onHex32(m_customId, &Session::testerPresentId);
    // Same scheme for one-byte fields. The mask keeps the low eight bits, so a longer text set by
    // code, such as 1AA, would store 0xAA.
    auto onHex8 = [this](QLineEdit* edit, uint8_t Session::*field) {
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            const uint8_t value = uint8_t(hexValue(text) & 0xFF);
            writeSession([&](Session& session) { session.*field = value; });
        });
    };
    onHex8(m_stMin, &Session::stMin);
    onHex8(m_blockSize, &Session::blockSize);
    onHex8(m_padByte, &Session::padByte);
}

// Fills each editor from the record. Setters that change an editor fire its handler, which takes
// the records' lock itself, so this method must not be called with that lock held by an edit.
void UdsCanSessionConfigWidget::loadToUi() {
    // A copy: filling an editor writes into the record through its handler.
    const UdsSessionConfig session = m_manager->sessionSnapshot();
    // IDs are shown without leading zeros, so 0x7FF becomes 7FF and 0 becomes 0. Bytes are padded
    // to two digits, so 10 becomes 0A and 0 becomes 00.
    auto hex = [](uint32_t value) { return QString::number(value, 16).toUpper(); };
    auto byte = [](uint8_t value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); };
    // An unknown protocol number leaves the combo on its current item, and the record is not
    // touched.
    selectData(m_protocol, session.can_type);
    selectData(m_subFunction, session.testerPresentSubFunc);
    m_rangeMin->setText(hex(session.funcResMin));
    m_rangeMax->setText(hex(session.funcResMax));
    m_customId->setText(hex(session.testerPresentId));
    m_stMin->setText(byte(session.stMin));
    m_blockSize->setText(byte(session.blockSize));
    m_padByte->setText(byte(session.padByte));
    m_nAs->setValue(int32_t(uint32_t(session.N_As)));
    m_nAr->setValue(int32_t(uint32_t(session.N_Ar)));
    m_nBs->setValue(int32_t(uint32_t(session.N_Bs)));
    m_nCr->setValue(int32_t(uint32_t(session.N_Cr)));
    // A count above 100 is clamped by the box, and the handler writes 100 back.
    m_maxNrc78->setValue(session.maxNrc78);
    m_interval->setValue(int32_t(session.testerPresentInterval));
    m_padSize->setValue(session.padSize);
}

// Changes the record first and refreshes the editors afterwards. The lock taken by writeSession()
// is released before loadToUi() starts, and writing to the record fires no handler, so the editors
// show the old values until the reload. It asks no question; the caller confirms beforehand.
void UdsCanSessionConfigWidget::restoreDefaults() {
    writeSession([](UdsSessionConfig& session) { vci::uds::setDefaultSessionConfig(session); });
    loadToUi();
}

// ---------------------------------------------------------------- UI & Logs

UdsCanUiConfigDialog::UdsCanUiConfigDialog(UdsCanDataManager* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_config(manager->uiLogSnapshot()) {
    // The initializer list has already copied the manager's UI and log settings into m_config. The
    // editors below are filled from that copy and have no change handlers, so nothing reaches the
    // manager before accept(), and Cancel simply drops the copy.
    setWindowTitle(tr("UI & Auxiliary Settings"));
    resize(320, 180);
    // Removes the question mark button that Windows would otherwise put in the dialog's title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);

    auto* logging = new QGroupBox(tr("Logging && Display"), this);
    auto* loggingForm = new QFormLayout(logging);
    m_maxLogRows = new QSpinBox(logging);
    // Must precede setValue(): with the default maximum of 99, a stored 5000 would be cut to 99. A
    // stored value below 100 shows as 100, and OK then saves 100.
    m_maxLogRows->setRange(100, 1000000);
    // Affects only the arrows and the wheel; other values can still be typed.
    m_maxLogRows->setSingleStep(1000);
    m_maxLogRows->setSuffix(tr(" rows"));
    m_maxLogRows->setToolTip(tr("Limit the number of rows in the log table to prevent memory issues."));
    m_maxLogRows->setValue(m_config.maxLogRows);
    loggingForm->addRow(tr("Max Log Rows:"), m_maxLogRows);
    m_filter = new QCheckBox(tr("Hide 'Tester Present' (0x3E)"), logging);
    m_filter->setToolTip(tr("If checked, 0x3E requests and responses will not clutter the log view."));
    m_filter->setChecked(m_config.filter3ELog);
    loggingForm->addRow(tr("Log Filter:"), m_filter);
    layout->addWidget(logging);

    auto* scanning = new QGroupBox(tr("Scanning Parameters"), this);
    auto* scanningForm = new QFormLayout(scanning);
    m_scanTimeout = new QSpinBox(scanning);
    // Set before the value for the same reason as the row limit; a stored 50 would show as 100.
    m_scanTimeout->setRange(100, 20000);
    m_scanTimeout->setSuffix(QStringLiteral(" ms"));
    m_scanTimeout->setToolTip(tr("Wait time for ECU responses during Functional ID scanning."));
    m_scanTimeout->setValue(m_config.funcTimeout);
    scanningForm->addRow(tr("Scan Timeout:"), m_scanTimeout);
    layout->addWidget(scanning);

    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UdsCanUiConfigDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UdsCanUiConfigDialog::reject);
}

// Copies the three editors into m_config and hands over the whole struct, so a field without an
// editor goes back as it was when the dialog opened. The base accept() comes last, because it
// closes the dialog with the Accepted result.
void UdsCanUiConfigDialog::accept() {
    m_config.maxLogRows = m_maxLogRows->value();
    m_config.filter3ELog = m_filter->isChecked();
    m_config.funcTimeout = m_scanTimeout->value();
    m_manager->setUiLogConfig(m_config);
    QDialog::accept();
}

// ---------------------------------------------------------------- the dialog

UdsCanSettingsDialog::UdsCanSettingsDialog(UdsCanDataManager* manager, QWidget* parent)
    : QDialog(parent), m_manager(manager) {
    // There is no OK or Cancel here: session edits are in the record as soon as they are made, so
    // closing the window or pressing Escape does not undo them.
    setWindowTitle(tr("UDS CAN Protocol Settings"));
    resize(540, 360);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    m_sessionEditor = new UdsCanSessionConfigWidget(m_manager, this);
    layout->addWidget(m_sessionEditor);

    auto* advanced = new QGroupBox(tr("Advanced Configurations"), this);
    auto* row = new QHBoxLayout(advanced);
    m_securityButton = new QPushButton(tr("Security (0x27)..."), advanced);
    m_securityButton->setToolTip(tr("Configure DLL-based security key generation."));
    // Button texts also treat a single ampersand as a shortcut marker, hence the doubled one.
    m_uiButton = new QPushButton(tr("UI && Logs..."), advanced);
    m_uiButton->setToolTip(tr("Configure logging paths and UI behaviors."));
    m_restoreButton = new QPushButton(tr("Restore Defaults"), advanced);
    m_restoreButton->setToolTip(tr("Reset all parameters to standard ISO default values."));
    row->addWidget(m_securityButton);
    row->addWidget(m_uiButton);
    row->addSpacing(10);
    row->addWidget(m_restoreButton);
    layout->addWidget(advanced);
    layout->addStretch();

    connect(m_securityButton, &QPushButton::clicked, this, &UdsCanSettingsDialog::onConfigureSecurityClicked);
    connect(m_uiButton, &QPushButton::clicked, this, &UdsCanSettingsDialog::onConfigureUiSettingsClicked);
    connect(m_restoreButton, &QPushButton::clicked, this, &UdsCanSettingsDialog::onRestoreDefaultsClicked);
}

// The dialog lives on the stack, so execDialog() has to block until it is closed. It works on the
// manager directly, which is why no result is read back.
void UdsCanSettingsDialog::onConfigureSecurityClicked() {
    UdsCanSecuritySettingsDialog dialog(m_manager, this);
    Common::UiPrompt::instance().execDialog(dialog);
}

// The result can be ignored: on OK the dialog has stored its settings itself, and on Cancel there
// is nothing to store.
void UdsCanSettingsDialog::onConfigureUiSettingsClicked() {
    UdsCanUiConfigDialog dialog(m_manager, this);
    Common::UiPrompt::instance().execDialog(dialog);
}

// Resets only the session record; the UI and log settings keep their values. Any answer other than
// Yes changes nothing. The reset goes through the session editor so that the record and the
// visible fields stay in step.
void UdsCanSettingsDialog::onRestoreDefaultsClicked() {
    if (Common::UiPrompt::question(this, tr("Restore Defaults"),
                                   tr("Are you sure you want to reset all UDS session parameters to defaults?")) ==
        QMessageBox::Yes)
        m_sessionEditor->restoreDefaults();
}
