#pragma once
// Placeholders for tool windows whose subsystems are not in this build yet.
// Each keeps its real class name, title and lifetime (built once by the main
// window, not deleted on close) and tells the user the tool is missing. The
// real windows replace these classes one by one.

#include <QMainWindow>

class StandInToolWindow : public QMainWindow {
    Q_OBJECT
public:
    StandInToolWindow(const QString& title, QWidget* parent);
};

class UdsCanWindow : public StandInToolWindow {
    Q_OBJECT
public:
    explicit UdsCanWindow(QWidget* parent = nullptr);
};

class ObdCanWindow : public StandInToolWindow {
    Q_OBJECT
public:
    explicit ObdCanWindow(QWidget* parent = nullptr);
};

class EcuCanFlashWindow : public StandInToolWindow {
    Q_OBJECT
public:
    explicit EcuCanFlashWindow(QWidget* parent = nullptr);
};

class CANCollectorWindow : public StandInToolWindow {
    Q_OBJECT
public:
    explicit CANCollectorWindow(QWidget* parent = nullptr);
};

