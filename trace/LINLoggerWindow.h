#pragma once
// The recording window of one LIN trace view; the LIN twin of
// CANLoggerWindow, with a timestamp mode and a time resolution, keeping its
// settings across runs in the application's settings store (group
// "LINLogger").

#include <memory>

#include "trace/LoggerWindowBase.h"

class QDoubleSpinBox;
class QRadioButton;

namespace Common {

class LINLogger;
struct LINLoggerConfig;

class LINLoggerWindow : public LoggerWindowBase {
    Q_OBJECT
public:
    explicit LINLoggerWindow(QWidget* parent = nullptr);
    ~LINLoggerWindow() override;

    QString generatePreviewText() const override;

protected:
    int startLogger(const std::string& path) override;
    QString browseDirectory() override;
    void rememberBrowsedFile(const QString& file) override;
    void resetForm() override;
    QList<QWidget*> ownFormWidgets() const override;
    QString statusText(bool recording) const override;
    bool startButtonFollowsPathWhileRecording() const override { return true; }

private:
    // Everything but the path, from the form (recording and preview).
    LINLoggerConfig formConfig() const;
    void setupUi();
    void loadSettings();
    void saveSettings();

    QRadioButton* m_absoluteRadio = nullptr;
    QRadioButton* m_relativeRadio = nullptr;
    QDoubleSpinBox* m_resolutionSpin = nullptr;
    std::unique_ptr<LINLogger> m_logger;
};

} // namespace Common
