#include "app/HXMasterWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/HXMasterWindowHelper.h"
#include "app/StartupServices.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "hxcommon/UiPrompt.h"

HXMasterWindow::HXMasterWindow(QWidget* parent) : QMainWindow(parent) {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("HXMasterWindow"));
    resize(800, 600);
    setWindowIcon(QIcon(QStringLiteral(":/resource/master.png")));
    setLayoutDirection(Qt::LeftToRight);
    setStyleSheet(QStringLiteral("QMainWindow { background: transparent; background-color: #f0f0f0; }\n"
                                 "QMainWindow::title { background: transparent; background-color: #f0f0f0;}"));
    setWindowTitle(tr("   Halvex Master"));
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdiArea);

    m_helper = new HxMasterWindowHelper(this);
    m_helper->setViewFactory([](uint8_t windowType, QWidget* parent) -> HxVciBaseViewWindow* {
        switch (windowType) {
        case HxVciWindowCan:
            return new HxCanViewWindow(parent);
        case HxVciWindowLin:
            return new HxLinViewWindow(parent);
        default:
            return nullptr; // the decoded views attach here
        }
    });
    m_helper->initialize(m_mdiArea);
}

HXMasterWindow::~HXMasterWindow() {
    // The views go while the view area and their sub-windows are still
    // whole: the helper re-tiles the area as each view leaves, which must not
    // reach an area or a sub-window that the widget tree is taking apart.
    if (m_mdiArea)
        for (QMdiSubWindow* sub : m_mdiArea->subWindowList())
            delete sub->widget();
}

void HXMasterWindow::onStarted() {
    HxApp::openStartupCanView(*this);
    HxApp::runStartupDeviceDialog();
}

void HXMasterWindow::closeEvent(QCloseEvent* event) {
    const auto answer = Common::UiPrompt::question(this, tr("Tips"), tr("Are you sure to close the program?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    m_helper->shutdown();
    event->accept();
}
