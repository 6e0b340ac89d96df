#pragma once
// The two editors of a SENT bridge setting that are more than a spin box:
// the strip of 28 bit cells on which a value's place in the frame is dragged,
// and the acceptance filter on the status nibble and D0.

#include <QGroupBox>
#include <QWidget>

#include <array>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vci::sent {
class DataManager;
}

// Nibbles ST, D0..D5, four cells each; cell 0 is ST bit 3 (the leftmost).
class SentVisualBitSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int NibbleCount = 7;
    static constexpr int CellCount = 28;
    static constexpr int CellSize = 18;
    static constexpr int CellTop = 50;

    explicit SentVisualBitSelector(QWidget* parent = nullptr);

    void setSelection(int sByte, int sBit, int eByte, int eBit);
    static QString cellLabel(int nibble, int bit);
    static QRect cellRect(int cell);
    // The first cell whose rectangle, 2 px larger on every side, holds the point; -1 for none.
    static int cellAt(const QPoint& point);
    int firstCell() const { return m_first; }
    int lastCell() const { return m_last; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionChanged(int sByte, int sBit, int eByte, int eBit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_anchor = -1;
    int m_current = -1;
    bool m_dragging = false;
    int m_first = 0;
    int m_last = 0;
};

class SentGlobalFilterWidget : public QGroupBox {
    Q_OBJECT
public:
    SentGlobalFilterWidget(vci::sent::DataManager* manager, int channel, int sensor, QWidget* parent = nullptr);

    void setCodes(uint8_t accept, uint8_t mask);
    uint8_t acceptCode() const { return m_accept; }
    uint8_t maskCode() const { return m_mask; }
    int crcType() const;
    void setCrcType(int index);

    QPushButton* bitButton(int column) const { return m_buttons[size_t(column)]; }
    QPushButton* resetButton() const { return m_reset; }
    QLineEdit* acceptDisplay() const { return m_acceptDisplay; }
    QLineEdit* maskDisplay() const { return m_maskDisplay; }
    QComboBox* crcCombo() const { return m_crc; }

signals:
    void maskChanged(uint8_t acceptCode, uint8_t maskCode);
    void crcChanged(int type);

public slots:
    void onBitButtonClicked();
    void onResetClicked();

private:
    void refresh();

    uint8_t m_accept = 0;
    uint8_t m_mask = 0;
    QComboBox* m_crc;
    QLineEdit* m_acceptDisplay;
    QLineEdit* m_maskDisplay;
    QPushButton* m_reset;
    std::array<QPushButton*, 8> m_buttons{};
};
