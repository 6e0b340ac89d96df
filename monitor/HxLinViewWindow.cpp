#include "monitor/HxLinViewWindow.h"

#include <cstring>

#include "trace/LINLoggerWindow.h"

HxLinViewWindow::HxLinViewWindow(QWidget* parent, size_t queueLimit)
    : HxVciTraceTableWindow(HxVciWindowLin, "HxLinViewWindow", parent) {
    m_model = new HxLinViewModel(this, queueLimit);
    m_logger = new Common::LINLoggerWindow(this);
    TableLayout layout;
    layout.columnWidths = {90, 120, 50, 60, 80, 50, 80, 100, 60};
    layout.hiddenColumn = 5; // "Dir": the message type names the direction
    layout.dataColumn = 9;
    layout.saveAsAsc = false; // ASC is a CAN trace format
    setUpView(m_model, m_logger, layout);
}

HxLinViewWindow::~HxLinViewWindow() {
    beginTeardown();
}

void HxLinViewWindow::countMessage(const _HxVciMessage& message) {
    _HxVciLinDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    switch (frame.direction) {
    case 0x00:
    case 0x01:
        countRecord(2); // read: received
        break;
    case 0x10:
    case 0x11:
        countRecord(1); // written: transmitted
        break;
    default:
        countRecord(0); // no LIN direction: a fault
    }
}
