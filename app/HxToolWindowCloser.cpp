#include "app/HxToolWindowCloser.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "common/log/HxLog.h"

namespace {

// Number of windows between `widget` and `root`; -1 when `widget` lies inside
// a skipped window.
int windowDepth(const QWidget* widget, const QWidget* root, const QSet<const QWidget*>& skip) {
    int depth = 0;
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (skip.contains(w))
            return -1;
        if (w->isWindow())
            ++depth;
    }
    return depth;
}

} // namespace

QList<QWidget*> HxToolWindowCloser::openWindows(const QWidget* root, const QSet<const QWidget*>& skip) {
    struct Found {
        QWidget* window;
        int depth;
    };
    std::vector<Found> found;
    if (!root)
        return {};
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isWindow() || !widget->isVisible())
            continue;
        const int depth = windowDepth(widget, root, skip);
        if (depth > 0)
            found.push_back({widget, depth});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.depth > b.depth; });
    QList<QWidget*> windows;
    for (const Found& f : found)
        windows.append(f.window);
    return windows;
}

QList<QWidget*> HxToolWindowCloser::closeAll(const QWidget* root, const QSet<const QWidget*>& skip) {
    // A close may close or delete other windows of the list (a bridge window
    // closes its generator): each is looked at only while it still exists.
    QList<QPointer<QWidget>> pending;
    for (QWidget* window : openWindows(root, skip))
        pending.append(window);
    QList<QWidget*> refused;
    for (const QPointer<QWidget>& window : pending) {
        if (!window || !window->isVisible())
            continue;
        if (!window->close()) {
            logWarning("The window \"{}\" did not close; quitting all the same", window->windowTitle().toStdString());
            refused.append(window);
        }
    }
    return refused;
}
