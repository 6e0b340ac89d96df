/*
 * Shows the connection bar: three hexadecimal CAN identifiers, a connect toggle and two buttons
 * that open further settings. Edits go straight into the session record held by the data manager.
 * The widget opens no connection itself: it emits the user's wish, and its owner reports the real
 * state through setConnected, which also locks the inputs.
 */
#include "diag/udscan/UdsCanConnectionWidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include "diag/udscan/UdsCanDataManager.h"
#include "hxcommon/UiUtils.h"

namespace {

QString hexId(uint32_t id) {
    return QString::number(id, 16).toUpper();
}

// An empty field gives 0, which validateSessionConfig refuses for the request and response
// identifiers but accepts for the functional one.
uint32_t readHex(const QLineEdit* edit) {
    bool ok = false;
    const uint32_t value = edit->text().toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

UdsCanConnectionWidget::UdsCanConnectionWidget(UdsCanDataManager* config, QWidget* parent)
    : QWidget(parent), m_config(config) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 10, 0);
    layout->setSpacing(5);
    // Eight hexadecimal digits are at most FFFFFFFF, so accepted text always fits 32 bits. The CAN
    // limit of 1FFFFFFF is not enforced here.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,8}")), this);
    auto addIdField = [&](const QString& label, const QString& tip) {
        layout->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(this);
        edit->setToolTip(tip);
        edit->setValidator(validator);
        layout->addWidget(edit);
        // With a validator set, QLineEdit emits editingFinished only for acceptable text, so
        // leaving a field empty doesn't trigger a store by itself.
        connect(edit, &QLineEdit::editingFinished, this, &UdsCanConnectionWidget::onInputDataChanged);
        return edit;
    };
    m_requestIdEdit = addIdField(tr("Req ID:"), tr("Physical Request CAN ID (Hex)"));
    m_responseIdEdit = addIdField(tr("Res ID:"), tr("Physical Response CAN ID (Hex)"));
    m_functionalIdEdit = addIdField(tr("Func ID:"), tr("Functional Request CAN ID (Hex)"));
    layout->addSpacing(15);
    m_toggle = new QPushButton(this);
    m_toggle->setCheckable(true);
    m_toggle->setMinimumWidth(100);
    layout->addWidget(m_toggle);
    m_settingsButton = new QPushButton(QIcon(QStringLiteral(":/resource/settings.png")), tr("Settings"), this);
    layout->addWidget(m_settingsButton);
    m_pduButton = new QPushButton(QIcon(QStringLiteral(":/resource/message.png")), tr("PDU Definitions"), this);
    layout->addWidget(m_pduButton);

    // Uses clicked, which setChecked doesn't emit, so a state set by the program can't request a
    // connection.
    connect(m_toggle, &QPushButton::clicked, this, &UdsCanConnectionWidget::onToggleConnectionClicked);
    connect(m_settingsButton, &QPushButton::clicked, this, &UdsCanConnectionWidget::settingsTriggered);
    connect(m_pduButton, &QPushButton::clicked, this, &UdsCanConnectionWidget::pduDefinitionsTriggered);

    {
        const QSignalBlocker blocker(this);
        const UdsSessionConfig& session = m_config->getSessionConfig();
        // Setting text from code doesn't emit editingFinished, so filling the fields writes
        // nothing back to the record.
        m_requestIdEdit->setText(hexId(session.request_id));
        m_responseIdEdit->setText(hexId(session.response_id));
        m_functionalIdEdit->setText(hexId(session.functional_id));
    }
    // Gives the toggle its first text and icon, which are set nowhere else.
    setConnected(false);
}

// The reference points into the manager's own record, so the assignments take effect at once. All
// three fields are read whichever one changed, so a field left empty is stored as 0 when another
// one is finished.
void UdsCanConnectionWidget::onInputDataChanged() {
    UdsSessionConfig& session = m_config->getSessionConfig();
    session.request_id = readHex(m_requestIdEdit);
    session.response_id = readHex(m_responseIdEdit);
    session.functional_id = readHex(m_functionalIdEdit);
}

void UdsCanConnectionWidget::onToggleConnectionClicked() {
    // A checkable button flips before clicked arrives, so its state here is what the user wants,
    // not what has been reached. After a failed attempt the owner has to call setConnected(false),
    // or the button stays pressed.
    if (m_toggle->isChecked())
        emit connectTriggered();
    else
        emit disconnectTriggered();
}

void UdsCanConnectionWidget::setConnected(bool connected) {
    // Keeps setChecked from emitting toggled to any listener while the display is brought in line.
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(connected);
    m_toggle->setText(connected ? tr("Disconnect") : tr("Connect"));
    m_toggle->setIcon(Common::UiUtils::sharedIcon(connected ? QStringLiteral(":/resource/channel_stop.png")
                                                            : QStringLiteral(":/resource/channel_start.png")));
    m_settingsButton->setEnabled(!connected);
    m_pduButton->setEnabled(!connected);
    // Read-only rather than disabled, so the identifiers in use can still be selected and copied.
    for (QLineEdit* edit : {m_requestIdEdit, m_responseIdEdit, m_functionalIdEdit})
        edit->setReadOnly(connected);
}
