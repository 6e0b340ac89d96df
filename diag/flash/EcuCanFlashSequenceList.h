#pragma once
// The flash steps as a table: add from a menu of presets, delete, move up
// and down, and announce the selected step by its index in the list.

#include <QWidget>

#include <functional>

class EcuCanFlashUiConfiguration;
struct FlashStepConfig;
class QAction;
class QMenu;
class QPushButton;
class QTableWidget;

class EcuCanFlashSequenceList : public QWidget {
    Q_OBJECT
public:
    // Runs the presets menu and returns the chosen action (null when
    // closed); tests replace the default, which opens it at the mouse.
    using MenuRunner = std::function<QAction*(QMenu&)>;

    EcuCanFlashSequenceList(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    void refresh();
    void updateStepNames();
    // Index of the table's current row when it shows a step, else -1.
    int currentStepIndex() const;
    FlashStepConfig* currentStep() const;
    void setEditable(bool on);
    void setMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

    QTableWidget* table() const { return m_table; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* upButton() const { return m_up; }
    QPushButton* downButton() const { return m_down; }

signals:
    void stepSelected(int index);

public slots:
    void onAddStepClicked();
    void onDeleteStepClicked();
    void onMoveUpClicked();
    void onMoveDownClicked();

private:
    void selectRow(int row);

    EcuCanFlashUiConfiguration* m_config;
    QTableWidget* m_table;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_up;
    QPushButton* m_down;
    MenuRunner m_menuRunner;
};
