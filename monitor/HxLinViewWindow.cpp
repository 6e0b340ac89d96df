/*
 * Builds the live LIN trace window by handing a LIN table model, a recording window and a column
 * layout to the shared table window, and counts records by their LIN direction.
 */
#include "monitor/HxLinViewWindow.h"

#include "trace/LINLoggerWindow.h"

HxLinViewWindow::HxLinViewWindow(QWidget* parent, size_t queueLimit)
    : HxVciTraceTableWindow(HxVciWindowLin, "HxLinViewWindow", parent) {
    m_model = new HxLinViewModel(this, queueLimit);
    m_logger = new Common::LINLoggerWindow(this);
    TableLayout layout;
    layout.columnWidths = {90, 120, 50, 60, 80, 50, 80, 100, 60};
    layout.columnSamples = {"9999[9999]", "", "15", "LIN8", "0x00", "", "Enhanced", "Master Write", "8", "", "99999.99"};
    layout.hiddenColumn = 5; // "Dir": the message type names the direction
    layout.dataColumn = 9;
    layout.saveAsAsc = false; // ASC is a CAN trace format
    setUpView(m_model, m_logger, layout);
}

HxLinViewWindow::~HxLinViewWindow() {
    // Done while countMessage still resolves to this class, which is no longer so in the base
    // destructor.
    beginTeardown();
}

void HxLinViewWindow::countMessage(const _HxVciMessage& message) {
    countLinRecord(message);
}
