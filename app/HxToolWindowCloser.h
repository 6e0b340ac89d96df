#pragma once
// Quitting the program: every tool window still open below the main window
// (diagnosis, flash, collector, bridges, analysis, DCU tests, bus load, and
// the windows those open) is closed through its own close, which is where
// each one saves its settings and stops its workers and services. This runs
// while the devices are still open.
//
// A window inside another tool window's tree closes before it: the SENT
// sub-windows write their tables into the record the SENT window saves.

#include <QList>
#include <QSet>

class QWidget;

class HxToolWindowCloser {
public:
    // The visible windows below `root` (not `root`, none of `skip` nor any
    // window inside one of them), deepest first, else in creation order.
    static QList<QWidget*> openWindows(const QWidget* root, const QSet<const QWidget*>& skip = {});
    // Closes openWindows(root, skip) in that order; returns the windows
    // that refused their close (a DCU test the user chose not to stop).
    static QList<QWidget*> closeAll(const QWidget* root, const QSet<const QWidget*>& skip = {});
};
