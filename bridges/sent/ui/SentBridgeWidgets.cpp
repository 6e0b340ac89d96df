/*
 * Two editor widgets for a sensor's bridge settings. The bit selector shows the nibbles ST and D0
 * to D5 as a row of cells and lets the user drag out a range, which it reports as nibble and bit
 * numbers on release. The filter widget edits the accept and mask codes through eight three-state
 * buttons, along with the CRC type. Neither writes to the record: changes leave through signals,
 * and only the filter widget reads the data manager, once, while it is built.
 */
#include "SentBridgeWidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "bridges/sent/SentDataManager.h"

namespace {

const char* const NibbleNames[] = {"ST", "D0", "D1", "D2", "D3", "D4", "D5"};
constexpr int LeftMargin = 12, CellSpacing = 3, NibbleGap = 5;
constexpr int NibbleWidth = 4 * SentVisualBitSelector::CellSize + 3 * CellSpacing + NibbleGap; // 86
constexpr int HeaderTop = 8, HeaderHeight = 16, UnderlineY = 28, BitLabelTop = 34, BitLabelHeight = 12;

// Cells run left to right with bit 3 first in each nibble, so nibble 1 bit 3 is cell 4 and nibble
// 1 bit 0 is cell 7. Out-of-range input is pulled to the nearest valid cell.
int cellIndex(int nibble, int bit) {
    return std::clamp(nibble, 0, 6) * 4 + (3 - std::clamp(bit, 0, 3));
}

} // namespace

SentVisualBitSelector::SentVisualBitSelector(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(112);
    // With tracking on, move events arrive without a pressed button too, so mouseMoveEvent has to
    // test m_dragging.
    setMouseTracking(true);
}

QRect SentVisualBitSelector::cellRect(int cell) {
    const int n = cell / 4, k = cell % 4;
    // With 18-pixel cells, cell 5 is nibble 1, position 1, and starts at 12 + 86 + 21 = 119.
    return QRect(LeftMargin + n * NibbleWidth + k * (CellSize + CellSpacing), CellTop, CellSize, CellSize);
}

// Cells are 3 pixels apart and grow by 2 on each side for the test, so neighbours within a nibble
// leave no dead gap; where they overlap, the lower index wins. Between nibbles a narrow strip
// still hits nothing and gives -1.
int SentVisualBitSelector::cellAt(const QPoint& point) {
    for (int i = 0; i < CellCount; ++i)
        if (cellRect(i).adjusted(-2, -2, 2, 2).contains(point))
            return i;
    return -1;
}

// Nibble 1, bit 2 gives "D0:2". The nibble is range-checked because it indexes the name table; the
// bit is printed as given.
QString SentVisualBitSelector::cellLabel(int nibble, int bit) {
    if (nibble < 0 || nibble >= NibbleCount)
        return QStringLiteral("N/A");
    return QStringLiteral("%1:%2").arg(QLatin1String(NibbleNames[nibble])).arg(bit);
}

QSize SentVisualBitSelector::sizeHint() const {
    // Seven nibbles have 6 gaps between them and 3 inner spacings each, hence 21. With 28 cells of
    // 18 pixels the width is 504 + 30 + 24 + 63 = 621. It must follow any change to the geometry
    // in cellRect.
    return QSize(CellSize * CellCount + NibbleGap * 6 + LeftMargin * 2 + CellSpacing * 21, 112);
}

QSize SentVisualBitSelector::minimumSizeHint() const {
    return sizeHint();
}

// The ends may come in either order: nibble 1 bit 3 to nibble 0 bit 0 are cells 4 and 3, stored as
// 3 to 4. No selectionChanged is emitted, so an owner can load values without hearing them back.
void SentVisualBitSelector::setSelection(int sByte, int sBit, int eByte, int eBit) {
    const int a = cellIndex(sByte, sBit), b = cellIndex(eByte, eBit);
    m_first = m_anchor = std::min(a, b);
    m_last = m_current = std::max(a, b);
    update();
}

void SentVisualBitSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont base = p.font();
    base.setPointSize(9);
    QFont bold = base;
    bold.setBold(true);
    // During a drag the live range is drawn from the anchor and current cells, which may be in
    // either order; m_first and m_last keep the committed range until release.
    const int first = m_dragging ? std::min(m_anchor, m_current) : m_first;
    const int last = m_dragging ? std::max(m_anchor, m_current) : m_last;

    for (int n = 0; n < NibbleCount; ++n) {
        const QRect header(cellRect(n * 4).left(), HeaderTop, 80, HeaderHeight);
        p.setFont(bold);
        p.setPen(Qt::black);
        p.drawText(header, Qt::AlignCenter, QLatin1String(NibbleNames[n]));
        p.setPen(QPen(QColor(200, 200, 200), 1));
        p.drawLine(header.left(), UnderlineY, header.right(), UnderlineY);
    }
    QFont small = base;
    small.setPointSize(8);
    for (int i = 0; i < CellCount; ++i) {
        const QRect cell = cellRect(i);
        p.setFont(small);
        p.setPen(Qt::gray);
        p.drawText(QRect(cell.left(), BitLabelTop, CellSize, BitLabelHeight), Qt::AlignCenter,
                   QString::number(3 - i % 4));
        const bool inside = i >= first && i <= last;
        p.setPen(QPen(inside ? Qt::darkBlue : Qt::gray, 1));
        p.setBrush(inside ? QColor(85, 150, 255) : QColor(Qt::white));
        p.drawRect(cell);
    }

    p.setFont(bold);
    p.setPen(QPen(Qt::darkBlue, 1));
    const QFontMetrics metrics(bold);
    // Gives the rectangle that marker would fill with the same arguments, so the overlap can be
    // tested before drawing. The two must use the same centre and length.
    const auto textBox = [&](int cell, const QString& text, int length) {
        const QRect r = cellRect(cell);
        const int centre = r.left() + 8, width = metrics.horizontalAdvance(text);
        return QRect(centre - width / 2, r.bottom() + length, width, metrics.height());
    };
    const auto marker = [&](int cell, const QString& text, int length) {
        const QRect r = cellRect(cell);
        const int centre = r.left() + 8;
        p.drawLine(centre, r.bottom() + 1, centre, r.bottom() + length);
        p.drawText(centre - metrics.horizontalAdvance(text) / 2, r.bottom() + length + metrics.ascent(), text);
    };
    if (first == last) {
        marker(first, QStringLiteral("Start/End"), 10);
        return;
    }
    marker(first, QStringLiteral("Start"), 10);
    // On nearby cells the two captions would run into each other; End then gets a 25-pixel line
    // and sits below Start. The 5-pixel margin on each side also catches captions that almost
    // touch.
    const bool crowded =
        textBox(last, QStringLiteral("End"), 10).adjusted(-5, 0, 5, 0).intersects(textBox(first, "Start", 10));
    marker(last, QStringLiteral("End"), crowded ? 25 : 10);
}

void SentVisualBitSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int cell = cellAt(event->pos());
    // A press between cells starts no drag and leaves the selection as it was.
    if (cell < 0)
        return;
    m_anchor = m_current = cell;
    m_dragging = true;
    update();
}

void SentVisualBitSelector::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    const int cell = cellAt(event->pos());
    // Off the cells the last one reached stays current, so leaving the row does not lose the
    // range. Repaints are requested only when the cell changes.
    if (cell >= 0 && cell != m_current) {
        m_current = cell;
        update();
    }
}

// Commits the range in ascending order and reports it, even after a plain click or when it equals
// the old one. Cells turn back into numbers by the inverse of cellIndex: cell 6 is nibble 1, bit
// 1.
void SentVisualBitSelector::mouseReleaseEvent(QMouseEvent*) {
    if (!m_dragging)
        return;
    m_dragging = false;
    m_first = std::clamp(std::min(m_anchor, m_current), 0, CellCount - 1);
    m_last = std::clamp(std::max(m_anchor, m_current), 0, CellCount - 1);
    update();
    emit selectionChanged(m_first / 4, 3 - m_first % 4, m_last / 4, 3 - m_last % 4);
}

namespace {

// The order matches the buttons from left to right: entry 0 is code bit 7, entry 4 is bit 3 and
// entry 7 is bit 0. The ST nibble is therefore the high half of the accept and mask codes.
const char* const BitCaptions[] = {"ST\nB3", "ST\nB2", "ST\nB1", "ST\nB0", "D0\nB3", "D0\nB2", "D0\nB1", "D0\nB0"};
const QString DontCareStyle = QStringLiteral(
    "QPushButton { font-weight: bold; font-size: 16px; color: #999; background-color: #f0f0f0; border: 1px solid "
    "#ccc; border-radius: 4px; }");
const QString ZeroStyle = QStringLiteral(
    "QPushButton { font-weight: bold; font-size: 16px; color: white; background-color: #5bc0de; border: 1px solid "
    "#46b8da; border-radius: 4px; }");
const QString OneStyle = QStringLiteral(
    "QPushButton { font-weight: bold; font-size: 16px; color: white; background-color: #337ab7; border: 1px solid "
    "#2e6da4; border-radius: 4px; }");

QLineEdit* codeDisplay() {
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    edit->setFixedWidth(60);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(QStringLiteral("background: #f8f8f8; border: 1px solid #ccc; font-weight: bold;"));
    return edit;
}

} // namespace

SentGlobalFilterWidget::SentGlobalFilterWidget(vci::sent::DataManager* manager, int channel, int sensor,
                                               QWidget* parent)
    : QGroupBox(tr("Global Settings   Filter Configuration"), parent) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->setSpacing(15);
    left->setAlignment(Qt::AlignVCenter);
    auto* crcRow = new QHBoxLayout;
    auto* crcLabel = new QLabel(tr("CRC Type:"));
    crcLabel->setFixedWidth(80);
    m_crc = new QComboBox;
    m_crc->addItems({"CRC_NOST_5", "CRC_ST_5", "CRC_NOST_F", "CRC_ST_F"});
    m_crc->setFixedWidth(210);
    crcRow->addWidget(crcLabel);
    crcRow->addWidget(m_crc);
    crcRow->addStretch();
    left->addLayout(crcRow);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    m_acceptDisplay = codeDisplay();
    m_maskDisplay = codeDisplay();
    m_reset = new QPushButton(QIcon(QStringLiteral(":/resource/refresh.png")), tr("Reset"));
    m_reset->setToolTip(tr("Reset Filter to DontCare"));
    codeRow->addWidget(new QLabel(tr("Accept:")));
    codeRow->addWidget(m_acceptDisplay);
    codeRow->addWidget(new QLabel(tr("Mask:")));
    codeRow->addWidget(m_maskDisplay);
    codeRow->addWidget(m_reset);
    codeRow->addStretch();
    left->addLayout(codeRow);
    layout->addLayout(left);
    layout->addStretch();

    auto* bits = new QHBoxLayout;
    bits->setSpacing(3);
    bits->setAlignment(Qt::AlignVCenter);
    for (int j = 0; j < 8; ++j) {
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        column->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(QString::fromLatin1(BitCaptions[j]));
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold; color: #555; background: transparent;"));
        auto* button = new QPushButton;
        button->setFixedSize(32, 32);
        // refresh and onBitButtonClicked find a button's code bit through this property, not
        // through its place in the row.
        button->setProperty("bitIndex", 7 - j);
        connect(button, &QPushButton::clicked, this, &SentGlobalFilterWidget::onBitButtonClicked);
        column->addWidget(caption);
        column->addWidget(button);
        bits->addLayout(column);
        m_buttons[size_t(j)] = button;
    }
    layout->addLayout(bits);

    connect(m_reset, &QPushButton::clicked, this, &SentGlobalFilterWidget::onResetClicked);
    connect(m_crc, qOverload<int>(&QComboBox::currentIndexChanged), this, &SentGlobalFilterWidget::crcChanged);
    // A null manager or a sensor the record lacks is accepted: nothing is read and the widget
    // still draws itself. The values are read once, so later changes to the record have to come in
    // through setCodes and setCrcType.
    if (manager && manager->hasSensor(channel, sensor)) {
        const auto& bridge = manager->config().channels[size_t(channel)].sensors[size_t(sensor)].brige_config;
        m_accept = bridge.change_accept_code;
        m_mask = bridge.change_mask_code;
        m_crc->setCurrentIndex(bridge.brige_crc_type);
    }
    refresh();
}

int SentGlobalFilterWidget::crcType() const {
    return m_crc->currentIndex();
}

void SentGlobalFilterWidget::setCrcType(int index) {
    // When this changes the index, the combo box signal emits crcChanged as a user's choice would,
    // unlike setCodes, which stays silent.
    m_crc->setCurrentIndex(index);
}

void SentGlobalFilterWidget::setCodes(uint8_t accept, uint8_t mask) {
    m_accept = accept;
    m_mask = mask;
    refresh();
}

// Brings the buttons and both code fields in line with m_accept and m_mask, so it must follow a
// change to either. Mask 0x90 with accept 0x80 shows 1 on bit 7, 0 on bit 4 and X on the rest. An
// accept bit outside the mask shows as X but still counts in the accept code.
void SentGlobalFilterWidget::refresh() {
    for (QPushButton* button : m_buttons) {
        const int bit = button->property("bitIndex").toInt();
        const bool masked = m_mask >> bit & 1, one = m_accept >> bit & 1;
        button->setText(!masked ? QStringLiteral("X") : one ? QStringLiteral("1") : QStringLiteral("0"));
        button->setStyleSheet(!masked ? DontCareStyle : one ? OneStyle : ZeroStyle);
    }
    const auto code = [](uint8_t value) { return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); };
    m_acceptDisplay->setText(code(m_accept));
    m_maskDisplay->setText(code(m_mask));
}

// Steps the clicked bit through X, 0, 1 and back to X. For bit 4 starting from zero codes, mask
// and accept go to 0x10 and 0x00, then 0x10 and 0x10, then 0x00 and 0x00.
void SentGlobalFilterWidget::onBitButtonClicked() {
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    const int bit = button->property("bitIndex").toInt();
    const uint8_t flag = uint8_t(1u << bit);
    const bool masked = m_mask & flag, one = m_accept & flag;
    // The old state was read above, so both bits can be cleared here and the branches only set
    // what the new state needs. The step back to X then needs no branch and leaves no stray accept
    // bit.
    m_mask = uint8_t(m_mask & ~flag);
    m_accept = uint8_t(m_accept & ~flag);
    if (!masked) { // don't care -> must be 0
        m_mask |= flag;
    } else if (!one) { // must be 0 -> must be 1
        m_mask |= flag;
        m_accept |= flag;
    } // must be 1 -> don't care
    refresh();
    emit maskChanged(m_accept, m_mask);
}

// setCodes does not emit, so the change is reported here. The CRC type is left alone.
void SentGlobalFilterWidget::onResetClicked() {
    setCodes(0, 0);
    emit maskChanged(0, 0);
}
