#include "monitor/HxVciViewUpdateClock.h"

#include <QCoreApplication>
#include <QPointer>

HxVciViewUpdateClock& HxVciViewUpdateClock::instance() {
    static QPointer<HxVciViewUpdateClock> clock;
    if (!clock)
        clock = new HxVciViewUpdateClock(QCoreApplication::instance());
    return *clock;
}

HxVciViewUpdateClock::HxVciViewUpdateClock(QObject* parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &HxVciViewUpdateClock::onTimeout);
}

void HxVciViewUpdateClock::subscribe() {
    if (m_subscribers++ == 0) {
        m_ticks = 0;
        m_timer.start(DataIntervalMs);
    }
}

void HxVciViewUpdateClock::unsubscribe() {
    if (m_subscribers > 0 && --m_subscribers == 0)
        m_timer.stop();
}

void HxVciViewUpdateClock::onTimeout() {
    emit dataTick();
    if (++m_ticks >= DataTicksPerUiTick) {
        m_ticks = 0;
        emit uiTick();
    }
}
