#pragma once
// The live LIN trace (window type 5): received and transmitted LIN frames
// with their recording window, copy and save (CSV and TXT).

#include "monitor/HxLinViewModel.h"
#include "monitor/HxVciTraceTableWindow.h"

namespace Common {
class LINLoggerWindow;
}

class HxLinViewWindow : public HxVciTraceTableWindow {
    Q_OBJECT
public:
    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxLinViewWindow(QWidget* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);
    ~HxLinViewWindow() override;

    HxLinViewModel* model() const { return m_model; }
    Common::LINLoggerWindow* logger() const { return m_logger; }

protected:
    void countMessage(const _HxVciMessage& message) override;

private:
    HxLinViewModel* m_model = nullptr;
    Common::LINLoggerWindow* m_logger = nullptr;
};
