#pragma once
// A one-line label for a text that may be longer than the room it gets (a
// file path beside counters): it asks the layout for the whole text's width
// but can be squeezed down to the ellipsis, so it never pushes its
// neighbours out of sight; whatever does not fit is elided. text() is what
// is shown, fullText() what was set.

#include <QLabel>

namespace Common {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showElided();
    int lineHeight() const;

    Qt::TextElideMode m_mode;
    QString m_fullText;
};

} // namespace Common
