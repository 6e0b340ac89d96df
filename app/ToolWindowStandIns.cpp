/*
 * Fills each tool's place with a window holding one centred notice; the four classes differ only
 * in the title they pass to the shared base.
 */
#include "app/ToolWindowStandIns.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* missingToolLabel(const QString& title, QWidget* parent) {
    // The title "UDS on CAN" gives "UDS on CAN is not in this build."
    auto* label = new QLabel(QObject::tr("%1 is not in this build.").arg(title), parent);
    label->setObjectName(QStringLiteral("standInLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(360, 120);
    return label;
}

} // namespace

StandInToolWindow::StandInToolWindow(const QString& title, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(title);
    // Closing only hides the window, so it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(missingToolLabel(title, this));
}

UdsCanWindow::UdsCanWindow(QWidget* parent) : StandInToolWindow(tr("UDS on CAN"), parent) {}
ObdCanWindow::ObdCanWindow(QWidget* parent) : StandInToolWindow(tr("OBD Diagnose"), parent) {}
EcuCanFlashWindow::EcuCanFlashWindow(QWidget* parent) : StandInToolWindow(tr("ECU Flash(CAN)"), parent) {}
CANCollectorWindow::CANCollectorWindow(QWidget* parent) : StandInToolWindow(tr("CAN Collector"), parent) {}
