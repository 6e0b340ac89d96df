#pragma once
// The window in which the user sets up and runs the recording of one CAN
// trace view: file, ASC or CSV, size limit, error frames, extra info, a
// preview of the text, start and stop. It keeps no settings: every new
// window starts from the defaults.

#include <memory>

#include "trace/LoggerWindowBase.h"

class QCheckBox;

namespace Common {

class CANLogger;
struct CANLoggerConfig;

class CANLoggerWindow : public LoggerWindowBase {
    Q_OBJECT
public:
    explicit CANLoggerWindow(QWidget* parent = nullptr);
    ~CANLoggerWindow() override;

    QString generatePreviewText() const override;

protected:
    int startLogger(const std::string& path) override;
    QString browseDirectory() override;
    void resetForm() override;
    QList<QWidget*> ownFormWidgets() const override;
    QString statusText(bool recording) const override;
    bool startButtonFollowsPathWhileRecording() const override { return false; }

private:
    // Everything but the path, from the form (recording and preview).
    CANLoggerConfig formConfig() const;
    void setupUi();
    void loadDefaultSettings();

    QCheckBox* m_errorFramesCheck = nullptr;
    std::unique_ptr<CANLogger> m_logger;
};

} // namespace Common
