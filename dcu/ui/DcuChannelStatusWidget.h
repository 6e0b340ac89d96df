#pragma once
// One channel of the DCU dashboard: the test state in the title, the cycle
// and success/fail counts, whether the ECU is online and a Wake step runs,
// and the error counts.

#include <QGroupBox>

#include "dcu/DcuTestModel.h"

class QLabel;

class DcuChannelStatusWidget : public QGroupBox {
    Q_OBJECT
public:
    static const QColor& onColor();
    static const QColor& offColor();

    explicit DcuChannelStatusWidget(const QString& channelName, QWidget* parent = nullptr);
    // Takes effect with the next updateStatus.
    void setChannelName(const QString& name);
    void updateStatus(const DCUTest::ChannelStatus& status);
    static QPixmap makeStatusDot(const QColor& color);

    // For tests and screenshots: what the labels show.
    QString cyclesText() const;
    QString successFailText() const;
    QString successFailStyle() const;
    QString canErrorText() const;
    QString canErrorStyle() const;
    QString crcErrorText() const;
    QString crcErrorStyle() const;
    bool ecuDotOn() const { return ecuOn; }
    bool wakeDotOn() const { return wakeOn; }

private:
    void setDots(bool ecu, bool wake);

    QString channelName;
    QLabel* ecuStatusLabel = nullptr;
    QLabel* wakeStatusLabel = nullptr;
    QLabel* canErrorLabel = nullptr;
    QLabel* crcErrorLabel = nullptr;
    QLabel* cyclesLabel = nullptr;
    QLabel* successFailLabel = nullptr;
    bool ecuOn = false;
    bool wakeOn = false;
};
