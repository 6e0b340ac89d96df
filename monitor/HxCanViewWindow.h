#pragma once
// The live CAN trace (window type 1): received and echoed transmitted CAN
// and CAN FD frames with their recording window, copy and save.

#include "monitor/HxCanViewModel.h"
#include "monitor/HxVciTraceTableWindow.h"

namespace Common {
class CANLoggerWindow;
}

class HxCanViewWindow : public HxVciTraceTableWindow {
    Q_OBJECT
public:
    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxCanViewWindow(QWidget* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);
    ~HxCanViewWindow() override;

    HxCanViewModel* model() const { return m_model; }
    Common::CANLoggerWindow* logger() const { return m_logger; }

protected:
    void countMessage(const _HxVciMessage& message) override;

private:
    HxCanViewModel* m_model = nullptr;
    Common::CANLoggerWindow* m_logger = nullptr;
};
