/*
 * Sets up the live CAN trace window: creates the model and the logger window, describes the table
 * columns and passes all three to setUpView().
 */
#include "monitor/HxCanViewWindow.h"

#include "trace/CANLoggerWindow.h"

HxCanViewWindow::HxCanViewWindow(QWidget* parent, size_t queueLimit)
    : HxVciTraceTableWindow(HxVciWindowCan, "HxCanViewWindow", parent) {
    m_model = new HxCanViewModel(this, queueLimit);
    m_logger = new Common::CANLoggerWindow(this);
    // Widths and samples are matched by position and cover columns 0 to 10; the data column, 11,
    // has no entry.
    TableLayout layout;
    layout.columnWidths = {90, 120, 50, 60, 80, 0, 50, 80, 80, 80, 60};
    // Digits are the widest hex glyphs: "1fffffff" is narrower than "18ff0000".
    layout.columnSamples = {"9999[9999]", "", "15", "CAN8", "00000000", "", "Err", "CANFDBRS", "Remote", "Standard", "64"};
    layout.hiddenColumn = 5; // "Name": raw frames have none
    layout.dataColumn = 11;
    layout.saveAsAsc = true;
    setUpView(m_model, m_logger, layout);
}

HxCanViewWindow::~HxCanViewWindow() {
    beginTeardown();
}

void HxCanViewWindow::countMessage(const _HxVciMessage& message) {
    countCanRecord(message);
}
