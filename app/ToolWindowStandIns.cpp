#include "app/ToolWindowStandIns.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* missingToolLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(QObject::tr("%1 is not in this build.").arg(title), parent);
    label->setObjectName(QStringLiteral("standInLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(360, 120);
    return label;
}

} // namespace

StandInToolWindow::StandInToolWindow(const QString& title, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCentralWidget(missingToolLabel(title, this));
}

SentCanWindow::SentCanWindow(QWidget* parent) : StandInToolWindow(tr("SENT Config (CAN)"), parent) {}
