#pragma once

#include <QObject>
#include <QTimer>

// One display clock for every view of the GUI thread. Views that each ran
// their own update timers woke the program once per view and repainted in
// separate passes; on one clock they update together and the window is
// composed and sent to the screen once per tick. The clock runs only while
// a view listens.
class HxVciViewUpdateClock : public QObject {
    Q_OBJECT
public:
    // The GUI thread's clock (made on first use, owned by the application).
    static HxVciViewUpdateClock& instance();

    // Counted: the clock runs while at least one subscription is held.
    void subscribe();
    void unsubscribe();
    bool running() const { return m_timer.isActive(); }

    // About 30 display updates a second: each one may repaint a whole
    // viewport (rows inserted), and the eye sees no more.
    static constexpr int DataIntervalMs = 33;
    static constexpr int DataTicksPerUiTick = 15; // about every 500 ms

signals:
    void dataTick();
    void uiTick();

private:
    explicit HxVciViewUpdateClock(QObject* parent);
    void onTimeout();

    QTimer m_timer;
    int m_subscribers = 0;
    int m_ticks = 0;
};
