#pragma once
// The program's main window: the tool strip, the MDI area for the trace
// views and the orderly shutdown on close.

#include <QMainWindow>

class QMdiArea;
class HxMasterWindowHelper;

class HXMasterWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HXMasterWindow(QWidget* parent = nullptr);
    ~HXMasterWindow() override;

    QMdiArea* mdiArea() const { return m_mdiArea; }
    HxMasterWindowHelper* helper() const { return m_helper; }

    // Called once by the entry after the window is shown: opens one CAN
    // view, then runs the device settings dialog modally.
    void onStarted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_mdiArea = nullptr;
    HxMasterWindowHelper* m_helper = nullptr;
};
