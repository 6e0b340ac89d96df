/*
 * Checks which windows below a root widget HxToolWindowCloser lists and closes, and in what order.
 * The test builds a small tree of windows that append their names to one shared vector as their
 * close events arrive. It then compares the listing, that vector and the refusals closeAll
 * returns.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMainWindow>
#include <string>
#include <vector>

#include "app/HxToolWindowCloser.h"

namespace {

// Notes its close in a shared list; may refuse it.
class NotingWindow : public QMainWindow {
public:
    NotingWindow(const char* name, QWidget* parent, std::vector<std::string>& closed, bool refuse = false)
        : QMainWindow(parent), m_name(name), m_closed(closed), m_refuse(refuse) {
        setWindowFlag(Qt::Window);
        setWindowTitle(QString::fromLatin1(name));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        m_closed.push_back(m_name);
        if (m_refuse)
            event->ignore();
        else
            event->accept();
    }

private:
    std::string m_name;
    std::vector<std::string>& m_closed;
    bool m_refuse;
};

TEST(HxToolWindowCloser, ClosesInnerWindowsFirstSkipsHiddenAndSkippedOnesAndReportsRefusals) {
    // Declared before root, so it outlives the child windows that root deletes, which hold a
    // reference to it.
    std::vector<std::string> closed;
    QWidget root;
    root.show();
    auto* sent = new NotingWindow("sent", &root, closed);
    auto* manual = new NotingWindow("manual", new QWidget(sent), closed); // inside the SENT window's tree
    auto* uds = new NotingWindow("uds", &root, closed);
    auto* hidden = new NotingWindow("hidden", &root, closed);
    auto* send = new NotingWindow("send", &root, closed);
    auto* inSend = new NotingWindow("inside send", send, closed);
    auto* dcu = new NotingWindow("dcu", &root, closed, true);
    for (QWidget* w : {static_cast<QWidget*>(sent), static_cast<QWidget*>(manual), static_cast<QWidget*>(uds),
                       static_cast<QWidget*>(send), static_cast<QWidget*>(inSend), static_cast<QWidget*>(dcu)})
        w->show();
    (void)hidden;

    // Skipping send also leaves out its visible child inSend. The list puts manual before sent
    // because manual sits deeper in sent's tree, reached through a plain QWidget.
    const QSet<const QWidget*> skip{send};
    EXPECT_EQ(HxToolWindowCloser::openWindows(&root, skip), (QList<QWidget*>{manual, sent, uds, dcu}));
    const QList<QWidget*> refused = HxToolWindowCloser::closeAll(&root, skip);
    EXPECT_EQ(closed, (std::vector<std::string>{"manual", "sent", "uds", "dcu"}));
    EXPECT_EQ(refused, QList<QWidget*>{dcu});
    EXPECT_TRUE(send->isVisible());
    EXPECT_FALSE(sent->isVisible());
    // dcu ignored its close event, so it stays visible and is listed again.
    EXPECT_TRUE(HxToolWindowCloser::openWindows(&root, skip) == QList<QWidget*>{dcu});
}

} // namespace
