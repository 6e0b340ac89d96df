/*
 * Builds the request entry, its buttons and the Tx/Rx log, and wires them together. A click on a
 * send or add button reads the entry at that moment and passes the text on in a signal; nothing is
 * parsed here. Log lines come back through appendTxRxLog, which writes coloured paragraphs into a
 * document of limited length.
 */
#include "diag/udscan/UdsCanInteractionWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

UdsCanInteractionWidget::UdsCanInteractionWidget(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("UDS Interaction"), this);
    outer->addWidget(group);
    auto* layout = new QVBoxLayout(group);

    layout->addWidget(new QLabel(tr("Request Message (Hex):"), group));
    m_requestEdit = new QLineEdit(group);
    // Accepts pairs of hex digits with optional blanks after each pair, so "10 03" is complete and
    // "1 0" is rejected. A half-typed "10 0" is allowed as an intermediate state, and the buttons
    // emit it as it stands, so receivers must check the digit count.
    m_requestEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("([0-9A-Fa-f]{2}\\s*)*")), m_requestEdit));
    layout->addWidget(m_requestEdit);

    auto* buttons = new QHBoxLayout;
    m_physicalButton = new QPushButton(QIcon(QStringLiteral(":/resource/single_send.png")), tr("Send (Phys)"), group);
    m_physicalButton->setToolTip(tr("Send a request using physical addressing. Expects one response."));
    m_functionalButton = new QPushButton(QIcon(QStringLiteral(":/resource/broadcast.png")), tr("Send (Func)"), group);
    m_functionalButton->setToolTip(
        tr("Send a request using functional addressing. Listens for multiple responses."));
    m_addButton = new QPushButton(QIcon(QStringLiteral(":/resource/add.png")), tr("Add to List"), group);
    buttons->addWidget(m_physicalButton);
    buttons->addWidget(m_functionalButton);
    buttons->addWidget(m_addButton);
    layout->addLayout(buttons);

    layout->addWidget(new QLabel(tr("Tx / Rx Log:"), group));
    m_log = new QPlainTextEdit(group);
    // Read-only stops the user's typing; appendTxRxLog still writes through a cursor on the
    // document.
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Each line is a block: the document drops the oldest blocks itself.
    m_log->setMaximumBlockCount(kMaxLogLines);
    layout->addWidget(m_log, 1);

    auto* clearRow = new QHBoxLayout;
    m_clearButton = new QPushButton(QIcon(QStringLiteral(":/resource/clear.png")), tr("Clear"), group);
    clearRow->addWidget(m_clearButton);
    clearRow->addStretch();
    layout->addLayout(clearRow);

    connect(m_physicalButton, &QPushButton::clicked, this,
            [this] { emit physicalSendTriggered(m_requestEdit->text()); });
    connect(m_functionalButton, &QPushButton::clicked, this,
            [this] { emit functionalSendTriggered(m_requestEdit->text()); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { emit addToListTriggered(m_requestEdit->text()); });
    connect(m_clearButton, &QPushButton::clicked, this, &UdsCanInteractionWidget::clearTxRxLog);
}

void UdsCanInteractionWidget::setRequestMessage(QString pdu) {
    m_requestEdit->setText(pdu);
}

void UdsCanInteractionWidget::appendTxRxLog(QString logLine, QColor color) {
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    // Every entry is a fresh paragraph with its own colour, so no line takes
    // over the colour of the one before it.
    QTextCharFormat format;
    format.setForeground(color);
    // The first entry uses the block an empty document already has; a new one would leave a blank
    // line on top.
    if (!m_log->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), format);
    const QStringList lines = logLine.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // A text with line breaks becomes one block per line, so each counts towards kMaxLogLines:
        // "a\nb" takes two.
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(lines[i], format);
    }
    // Each append jumps to the newest line, even if the user had scrolled up.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void UdsCanInteractionWidget::clearTxRxLog() {
    m_log->clear();
}

// The log and the Clear button are left out on purpose of use: they stay available while requests
// are blocked.
void UdsCanInteractionWidget::setUiEnabled(bool enabled) {
    m_requestEdit->setEnabled(enabled);
    m_physicalButton->setEnabled(enabled);
    m_functionalButton->setEnabled(enabled);
    m_addButton->setEnabled(enabled);
}
