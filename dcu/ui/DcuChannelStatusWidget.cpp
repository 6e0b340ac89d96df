/*
 * Shows one ChannelStatus as a titled form of text counters and two coloured dots. Data goes one
 * way: updateStatus gets a snapshot and writes it into the labels, and the text accessors read the
 * labels back rather than a stored copy of the snapshot. The dots are pixmaps without readable
 * text, so setDots also keeps their state in two flags.
 */
#include "dcu/ui/DcuChannelStatusWidget.h"

#include <QFormLayout>
#include <QLabel>
#include <QPainter>

namespace {

QString styleFor(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name()); }

} // namespace

const QColor& DcuChannelStatusWidget::onColor() {
    static const QColor green(34, 177, 76);
    return green;
}

const QColor& DcuChannelStatusWidget::offColor() {
    static const QColor gray(195, 195, 195);
    return gray;
}

DcuChannelStatusWidget::DcuChannelStatusWidget(const QString& name, QWidget* parent) : QGroupBox(parent) {
    ecuStatusLabel = new QLabel(this);
    wakeStatusLabel = new QLabel(this);
    canErrorLabel = new QLabel(this);
    crcErrorLabel = new QLabel(this);
    cyclesLabel = new QLabel(QStringLiteral("0/0"), this);
    successFailLabel = new QLabel(QStringLiteral("0/0"), this);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(10, 15, 10, 10);
    form->setSpacing(8);
    form->addRow(tr("Cycles (Current/Total):"), cyclesLabel);
    form->addRow(tr("Success/Fail:"), successFailLabel);
    form->addRow(tr("ECU Status:"), ecuStatusLabel);
    form->addRow(tr("Wake Status:"), wakeStatusLabel);
    form->addRow(tr("CAN Error Count:"), canErrorLabel);
    form->addRow(tr("CRC Error Count:"), crcErrorLabel);
    channelName = name;
    // Must come last: updateStatus writes to the labels and puts channelName in the title, so both
    // have to be set by now.
    updateStatus(DCUTest::ChannelStatus());
}

void DcuChannelStatusWidget::setChannelName(const QString& name) { channelName = name; }

QPixmap DcuChannelStatusWidget::makeStatusDot(const QColor& color) {
    QPixmap pixmap(16, 16);
    // A fresh QPixmap has undefined content, which would show around the dot without this fill.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // One pixel is left free on each side, a 14 by 14 circle in the 16 by 16 pixmap, so the
    // smoothed edge is not cut off.
    painter.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
    return pixmap;
}

void DcuChannelStatusWidget::setDots(bool ecu, bool wake) {
    ecuOn = ecu;
    wakeOn = wake;
    ecuStatusLabel->setPixmap(makeStatusDot(ecu ? onColor() : offColor()));
    wakeStatusLabel->setPixmap(makeStatusDot(wake ? onColor() : offColor()));
}

void DcuChannelStatusWidget::updateStatus(const DCUTest::ChannelStatus& status) {
    QString stateText;
    switch (status.state) {
    case DCUTest::Running:
        stateText = tr("Running");
        break;
    case DCUTest::Passed:
        stateText = tr("Passed");
        break;
    case DCUTest::Failed:
        stateText = tr("Failed");
        break;
    case DCUTest::ConfigError:
        stateText = tr("Configuration Error");
        break;
    case DCUTest::Aborted:
        stateText = tr("Aborted");
        break;
    // NotRun wipes the numbers and colours of an earlier run. A number outside the enum gets the
    // same title, but then goes on past the return below and shows its counts.
    default:
        stateText = tr("Not Run");
        setDots(false, false);
        canErrorLabel->setText(QStringLiteral("0"));
        canErrorLabel->setStyleSheet(QString());
        crcErrorLabel->setText(QStringLiteral("0"));
        crcErrorLabel->setStyleSheet(QString());
        cyclesLabel->setText(QStringLiteral("0/0"));
        cyclesLabel->setStyleSheet(QString());
        successFailLabel->setText(QStringLiteral("0/0"));
        successFailLabel->setStyleSheet(QString());
        break;
    }
    // Both arguments go in with one call, so a "%1" or "%2" inside the channel name is not
    // replaced.
    setTitle(QStringLiteral("%1 (%2)").arg(channelName, stateText));
    if (status.state == DCUTest::NotRun)
        return;
    // Phase 1 means that a Wake step runs; another phase leaves the wake dot gray.
    setDots(status.ecuOnline, status.phase == 1);
    canErrorLabel->setText(QString::number(status.canErrors));
    canErrorLabel->setStyleSheet(status.canErrors > 0 ? styleFor(Qt::red) : QString());
    crcErrorLabel->setText(QString::number(status.crcErrors));
    crcErrorLabel->setStyleSheet(status.crcErrors > 0 ? styleFor(Qt::red) : QString());
    cyclesLabel->setText(QStringLiteral("%1/%2").arg(status.currentCycle).arg(status.totalCycles));
    successFailLabel->setText(QStringLiteral("%1/%2").arg(status.successCount).arg(status.failCount));
    // One failure is enough for red: 7/0 is blue, 7/1 is red.
    if (status.successCount > 0 || status.failCount > 0)
        successFailLabel->setStyleSheet(styleFor(status.failCount != 0 ? QColor(Qt::red) : QColor(Qt::blue)));
}

QString DcuChannelStatusWidget::cyclesText() const { return cyclesLabel->text(); }
QString DcuChannelStatusWidget::successFailText() const { return successFailLabel->text(); }
QString DcuChannelStatusWidget::successFailStyle() const { return successFailLabel->styleSheet(); }
QString DcuChannelStatusWidget::canErrorText() const { return canErrorLabel->text(); }
QString DcuChannelStatusWidget::canErrorStyle() const { return canErrorLabel->styleSheet(); }
QString DcuChannelStatusWidget::crcErrorText() const { return crcErrorLabel->text(); }
QString DcuChannelStatusWidget::crcErrorStyle() const { return crcErrorLabel->styleSheet(); }
