#pragma once
// The editor of one DCU test script: name, repetition and timing, the DBC
// file, the wake-up and sleep frames, the steps of one cycle and the
// monitored signals with their expected raw values. Files are read and
// written through the data manager; frames and signals are chosen with the
// DBC dialogs, which run through Common::UiPrompt like every modal box.

#include <QDialog>

#include "dbc/DbcMessageMap.h"
#include "dcu/DcuTestModel.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class DbcManager;
namespace DCUTest {
class DcuTestDataManager;
}

class DcuTestConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit DcuTestConfigDialog(QWidget* parent = nullptr);
    ~DcuTestConfigDialog() override;

    bool loadFromFile(const QString& path);

    // For tests: the script as held and the form's controls.
    const DCUTest::TestInfo& heldScript() const { return testInfo; }
    bool isSaveEnabled() const;

private slots:
    void onBrowseDbcFile();
    void onEditWakeMessages();
    void onEditSleepMessages();
    void onAddMonitorSignals();
    void onDeleteMonitorSignals();
    void onMonitorTreeItemChanged(QTreeWidgetItem* item, int column);
    void onAddStep();
    void onDeleteStep();
    void onStepDurationChanged(int row, int column);
    void onImportConfig();
    void onExportConfig();
    void onSave();

private:
    void setupUi();
    void updateControlsEnabled();
    void updateUiFromConfig();
    void applyUiToConfig();
    bool validateConfig();
    void updateStepsTable();
    void updateMonitorTree();
    void updateMessageCounts();
    void editMessages(std::vector<DCUTest::TestMessage>& list, bool wake);
    void markChanged();

    DbcManager& dbcManager;
    DCUTest::DcuTestDataManager* dataManager;
    DbcMessageMap dbcMessages;
    DCUTest::TestInfo testInfo;

    QLineEdit* nameEdit = nullptr;
    QSpinBox* repeatSpin = nullptr;
    QCheckBox* continueCheck = nullptr;
    QLineEdit* dbcEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QSpinBox* wakeTimeoutSpin = nullptr;
    QSpinBox* sleepTimeoutSpin = nullptr;
    QSpinBox* cycleIntervalSpin = nullptr;
    QCheckBox* keepAliveCheck = nullptr;
    QSpinBox* keepAliveSpin = nullptr;
    QLabel* wakeCountLabel = nullptr;
    QLabel* sleepCountLabel = nullptr;
    QPushButton* wakeEditButton = nullptr;
    QPushButton* sleepEditButton = nullptr;
    QPushButton* addStepButton = nullptr;
    QPushButton* deleteStepButton = nullptr;
    QTableWidget* stepsTable = nullptr;
    QPushButton* addSignalsButton = nullptr;
    QPushButton* deleteSignalsButton = nullptr;
    QTreeWidget* signalTree = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* exportButton = nullptr;
};
