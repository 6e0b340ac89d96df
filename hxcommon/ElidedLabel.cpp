#include "hxcommon/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QtMath>
#include <algorithm>

namespace Common {

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

void ElidedLabel::setFullText(const QString& text) {
    m_fullText = text;
    updateGeometry(); // the whole text's width is the new size hint
    showElided();
}

QSize ElidedLabel::sizeHint() const {
    ensurePolished();
    const QMargins margins = contentsMargins();
    // Whole pixels above the text's fractional width, or the text given
    // exactly its hint would still be elided.
    const int textWidth = qCeil(QFontMetricsF(font()).horizontalAdvance(m_fullText)) + 1 + 2 * margin();
    return {textWidth + margins.left() + margins.right(), lineHeight()};
}

QSize ElidedLabel::minimumSizeHint() const {
    ensurePolished();
    const QMargins margins = contentsMargins();
    const int textWidth = fontMetrics().horizontalAdvance(kEllipsis) + 2 * margin();
    return {textWidth + margins.left() + margins.right(), lineHeight()};
}

int ElidedLabel::lineHeight() const {
    const QMargins margins = contentsMargins();
    return std::max(QLabel::sizeHint().height(),
                    fontMetrics().height() + 2 * margin() + margins.top() + margins.bottom());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showElided();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet or font set later changes the width the text needs.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        showElided();
    }
}

void ElidedLabel::showElided() {
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = fontMetrics().elidedText(m_fullText, m_mode, room);
    if (shown != text())
        QLabel::setText(shown);
}

} // namespace Common
