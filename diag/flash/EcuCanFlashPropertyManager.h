#pragma once
// Shows the editor that fits the selected step's action under a title, or
// a placeholder when no step is selected.

#include <QWidget>

class EcuCanFlashUiConfiguration;
class EcuCanFlashStepEditorBase;
class EcuCanFlashStepEditorGeneric;
class EcuCanFlashStepEditorDownload;
class EcuCanFlashStepEditorSecurity;
class EcuCanFlashStepEditorDelay;
class QLabel;
class QStackedWidget;

class EcuCanFlashPropertyManager : public QWidget {
    Q_OBJECT
public:
    EcuCanFlashPropertyManager(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QStackedWidget* stack() const { return m_stack; }
    QLabel* placeholder() const { return m_placeholder; }
    EcuCanFlashStepEditorGeneric* genericEditor() const { return m_generic; }
    EcuCanFlashStepEditorDownload* downloadEditor() const { return m_download; }
    EcuCanFlashStepEditorSecurity* securityEditor() const { return m_security; }
    EcuCanFlashStepEditorDelay* delayEditor() const { return m_delay; }

signals:
    void stepChanged();

public slots:
    // The index of the step in the flash record's list; -1 for none.
    void setStep(int index);

private:
    EcuCanFlashUiConfiguration* m_config;
    QLabel* m_title;
    QStackedWidget* m_stack;
    QLabel* m_placeholder;
    EcuCanFlashStepEditorGeneric* m_generic;
    EcuCanFlashStepEditorDownload* m_download;
    EcuCanFlashStepEditorSecurity* m_security;
    EcuCanFlashStepEditorDelay* m_delay;
};
