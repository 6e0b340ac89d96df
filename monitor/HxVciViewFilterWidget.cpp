/*
 * Builds the editors of a filter row and decides for each message whether it passes. A change in
 * any editor leads to onFilterConditionChanged, which copies the editor states into plain members
 * and emits filterUpdated; the match methods test messages against those members. The value -1
 * means "no restriction" for device, channel and direction alike. CAN and LIN have a match method
 * each, because their frames and direction codes differ, and the caller must use the one that fits
 * the window type.
 */
#include "monitor/HxVciViewFilterWidget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <cstring>


namespace {

const char* const EditorStyle = "QWidget { border: 1px solid #A0C8F0; border-radius: 2px; }"
                                "QComboBox QAbstractItemView { border: 1px solid #A0C8F0; "
                                "selection-background-color: #A0C8F0; }";

QString protocolWord(uint8_t windowType) {
    return isLinWindowType(windowType) ? QStringLiteral("LIN") : QStringLiteral("CAN");
}

// A missing combo box or an empty selection gives -1, the same value as the "All" entries, so
// neither restricts anything. The item data used here runs from -1 to 16 and fits an int8_t.
int8_t comboValue(const QComboBox* combo) {
    if (!combo || combo->currentIndex() < 0)
        return -1;
    return int8_t(combo->currentData().toInt());
}

} // namespace

HxVciViewFilterWidget::HxVciViewFilterWidget(uint8_t windowType, QObject* parent)
    : QObject(parent), m_windowType(windowType) {}

QString HxVciViewFilterWidget::idHelpText() {
    return QStringLiteral("Support formats:\nSingle ID: 123\nID Range: 100-200\nMultiple IDs: 100,200,300\n"
                          "Exclude ID: !123\nCombined: 100-200,!150,300");
}

void HxVciViewFilterWidget::createEditors(QWidget* container) {
    // A second call does nothing, so the editors and their connections exist once.
    if (!container || m_container)
        return;
    m_container = container;
    m_container->hide();

    m_idEditor = new QLineEdit(container);
    m_idEditor->setPlaceholderText(QStringLiteral("ID Filter (hex)"));
    m_idEditor->setMinimumWidth(150);
    m_idEditor->setToolTip(idHelpText());
    connect(m_idEditor, &QLineEdit::textChanged, this, &HxVciViewFilterWidget::onFilterConditionChanged);

    m_deviceEditor = new QComboBox(container);
    m_deviceEditor->setToolTip(QStringLiteral("Select device"));
    m_deviceEditor->addItem(QStringLiteral("All Devices"), -1);
    for (int i = 0; i < 16; ++i)
        m_deviceEditor->addItem(QStringLiteral("Device%1").arg(i), i);

    m_channelEditor = new QComboBox(container);
    m_channelEditor->setToolTip(QStringLiteral("Select channel"));
    {
        const QSignalBlocker blocker(m_channelEditor);
        m_channelEditor->clear();
        m_channelEditor->addItem(QStringLiteral("All Channels"), -1);
        // The label counts from 1 and the stored value from 0: "CAN1" stands for channelIndex 0.
        for (int i = 0; i < 8; ++i)
            m_channelEditor->addItem(protocolWord(m_windowType) + QString::number(i + 1), i);
    }

    m_directionEditor = new QComboBox(container);
    m_directionEditor->setToolTip(QStringLiteral("Select message direction"));
    m_directionEditor->addItem(QStringLiteral("All Directions"), -1);
    // The item data are the codes the match methods compare with, and they differ by bus: 1 means
    // Rx for LIN but Tx for CAN.
    if (isLinWindowType(m_windowType)) {
        m_directionEditor->addItem(QStringLiteral("Rx"), 1);
        m_directionEditor->addItem(QStringLiteral("Tx"), 16);
    } else {
        m_directionEditor->addItem(QStringLiteral("Rx"), 2);
        m_directionEditor->addItem(QStringLiteral("Tx"), 1);
        m_directionEditor->addItem(QStringLiteral("Error Frame"), 4);
    }

    // The signals are connected after the entries and the first selection are in place, so filling
    // the boxes does not emit filterUpdated.
    for (QComboBox* combo : {m_deviceEditor, m_channelEditor, m_directionEditor}) {
        combo->setCurrentIndex(0);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &HxVciViewFilterWidget::onFilterConditionChanged);
    }

    // The map iterates by key, which makes the key the position from left to right.
    m_editors = {{0, m_idEditor}, {1, m_deviceEditor}, {2, m_channelEditor}, {3, m_directionEditor}};
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(3, 3, 3, 3);
    for (const auto& [position, editor] : m_editors) {
        editor->setStyleSheet(QString::fromLatin1(EditorStyle));
        layout->addWidget(editor);
    }
    layout->addStretch();
}

void HxVciViewFilterWidget::setFilterEnabled(bool enabled) {
    // Emits on a real change alone. The conditions are kept while the filter is off and apply
    // again once it is on.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit filterUpdated();
}

// An enabled filter with empty ID text and all three boxes on "All" counts as inactive, so
// messages pass without their payload being read.
bool HxVciViewFilterWidget::isActive() const {
    if (!m_enabled)
        return false;
    const bool hasIdText = m_idEditor && !m_idEditor->text().isEmpty();
    return m_device != -1 || m_channel != -1 || m_direction != -1 || hasIdText;
}

// All the editors are read again, whichever of them changed, and the members are complete before
// listeners hear of it.
void HxVciViewFilterWidget::onFilterConditionChanged() {
    m_device = comboValue(m_deviceEditor);
    m_channel = comboValue(m_channelEditor);
    m_direction = comboValue(m_directionEditor);
    parseIdFilter(m_idEditor ? m_idEditor->text() : QString());
    emit filterUpdated();
}

void HxVciViewFilterWidget::parseIdFilter(const QString& text) {
    m_ids.parse(text);
}

bool HxVciViewFilterWidget::passesCommon(const _HxVciMessage& message) const {
    // The test for -1 must come first: cast to uint8_t it would be 255 and compare as a real
    // device number. The channel below works the same way.
    if (m_device != -1 && message.deviceIndex != uint8_t(m_device))
        return false;
    if (m_channel != -1 && message.channelIndex != uint8_t(m_channel))
        return false;
    return true;
}

bool HxVciViewFilterWidget::matchCanMessage(const _HxVciMessage& message) const {
    if (!isActive())
        return true;
    if (!passesCommon(message))
        return false;
    _HxVciCanDataType frame;
    // The payload is raw bytes, so the frame is copied out instead of being read through a cast
    // pointer, which could break alignment and aliasing rules.
    std::memcpy(&frame, message.payload, sizeof(frame));
    if (m_direction != -1 && frame.kind != uint8_t(m_direction))
        return false;
    return m_ids.passes(frame.id);
}

bool HxVciViewFilterWidget::matchLinMessage(const _HxVciMessage& message) const {
    if (!isActive())
        return true;
    if (!passesCommon(message))
        return false;
    _HxVciLinDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    if (!m_ids.passes(frame.id))
        return false;
    // Here one bit decides, unlike the CAN test for equality: a direction byte of 0x11 counts as
    // Tx, and one of 0x01, like any other without bit 0x10, as Rx.
    const bool transmitted = (frame.direction & 0x10) != 0;
    if (m_direction == 1)
        return !transmitted;
    if (m_direction == 16)
        return transmitted;
    return true;
}
