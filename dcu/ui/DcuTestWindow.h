#pragma once
// The operator's window of the DCU durability test: pick a script, tick the
// CAN channels, start and stop, follow the coloured log, export it, open
// the error-log folder, the dashboard or the script editor. It tests
// nothing itself: it binds the script to the ticked channels and starts the
// engine, then shows what the engine reports.

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QVector>
#include <mutex>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;
class HxVciConfigManager;
class DcuDashboardWindow;
namespace DCUTest {
class DcuTestEngine;
class DcuTestDataManager;
} // namespace DCUTest

class DcuTestWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 200;
    static constexpr int MaxBlocks = 3000;
    static constexpr int TrimAboveBlocks = 2500;
    static constexpr int TrimToBlocks = 2000;

    struct LogLine {
        QString text;
        QColor color;
    };

    explicit DcuTestWindow(QWidget* parent = nullptr);
    ~DcuTestWindow() override;

    // Any thread.
    void appendLog(const QString& text, const QColor& color);

    static QString configFilePath();
    // For tests and screenshots.
    QTextEdit* logView() const { return logEdit; }
    QString scriptPath() const;
    const QList<QCheckBox*>& channelCheckBoxes() const { return channelBoxes; }
    DcuDashboardWindow* dashboardWindow() const { return dashboard; }
    bool isTestRunning() const { return running; }

private slots:
    void onConfigureClicked();
    void onShowDashboardClicked();
    void onStartStopTestClicked();
    void onClearLogClicked();
    void onExportLogClicked();
    void onImportScriptClicked();
    void onOpenLogDirClicked();
    void handleEngineLog(const QString& message, const QColor& color);
    void handleEngineError(const QString& error);
    void handleAllTestsFinished();
    void onUiUpdateTimerOut();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void setupConnections();
    void initChannelCheckBoxes();
    void loadConfig();
    // False when the file was not written (the old one stays whole);
    // `reason` then says why.
    bool saveConfig(QString* reason);
    void selectScript(const QString& path);
    void updateRunState(bool isRunning);

    DCUTest::DcuTestEngine* engine;
    DCUTest::DcuTestDataManager* dataManager;
    HxVciConfigManager& channelStore;
    QPushButton* startStopButton = nullptr;
    QPushButton* dashboardButton = nullptr;
    QPushButton* clearLogButton = nullptr;
    QPushButton* exportLogButton = nullptr;
    QPushButton* logDirButton = nullptr;
    QGroupBox* scriptGroup = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* configureButton = nullptr;
    QLineEdit* scriptPathEdit = nullptr;
    QGroupBox* channelGroup = nullptr;
    QHBoxLayout* channelLayout = nullptr;
    QTextEdit* logEdit = nullptr;
    QList<QCheckBox*> channelBoxes;
    bool running = false;
    DcuDashboardWindow* dashboard = nullptr;
    std::mutex pendingMutex;
    QVector<LogLine> pendingLines;
    QTimer* flushTimer = nullptr;
};
