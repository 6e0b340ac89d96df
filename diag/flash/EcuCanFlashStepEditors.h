#pragma once
// Editors of one flash step. Each writes every change straight into the
// step, or into the flash record for what the steps share (image paths and
// addresses, security level).
//
// Editors are bound to a step by its index in the flash record's list, not
// by a pointer into it: adding, deleting or moving steps moves the vector's
// storage, and an index is looked up again on every write, so no editor
// ever writes through a stale pointer.

#include <QWidget>

struct FlashStepConfig;
struct UdsFlashConfig;
class EcuCanFlashUiConfiguration;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class EcuCanFlashStepEditorBase : public QWidget {
    Q_OBJECT
public:
    EcuCanFlashStepEditorBase(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    // -1 (or any index outside the list) unbinds the editor.
    virtual void setStep(int index);
    int stepIndex() const { return m_index; }
    // The bound step, looked up now; null when unbound or gone.
    FlashStepConfig* step() const;

signals:
    void stepChanged();

protected:
    virtual void loadFromStep() = 0;
    UdsFlashConfig& flashConfig() const;

    EcuCanFlashUiConfiguration* m_config;
    int m_index = -1;
    // Set while loadFromStep fills the fields, so the fields' own change
    // signals do not write the values back.
    bool m_loading = false;
};

class EcuCanFlashStepEditorGeneric : public EcuCanFlashStepEditorBase {
    Q_OBJECT
public:
    explicit EcuCanFlashStepEditorGeneric(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_name; }
    QComboBox* addressingBox() const { return m_addressing; }
    QLineEdit* payloadEdit() const { return m_payload; }
    QCheckBox* suppressBox() const { return m_suppress; }
    QLineEdit* routineIdEdit() const { return m_routineId; }
    bool routineIdShown() const;

public slots:
    void onUiChanged();

protected:
    void loadFromStep() override;

private:
    QLineEdit* m_name;
    QComboBox* m_addressing;
    QLineEdit* m_payload;
    QCheckBox* m_suppress;
    QLabel* m_routineIdLabel;
    QLineEdit* m_routineId;
};

class EcuCanFlashStepEditorDownload : public EcuCanFlashStepEditorBase {
    Q_OBJECT
public:
    explicit EcuCanFlashStepEditorDownload(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* pathEdit() const { return m_path; }
    QLineEdit* addressEdit() const { return m_address; }
    QPushButton* browseButton() const { return m_browse; }

public slots:
    void onUiChanged();
    void onBrowseFile();

protected:
    void loadFromStep() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_path;
    QLineEdit* m_address;
    QPushButton* m_browse;
    bool m_isDriver = false;
};

class EcuCanFlashStepEditorSecurity : public EcuCanFlashStepEditorBase {
    Q_OBJECT
public:
    explicit EcuCanFlashStepEditorSecurity(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_name; }
    QSpinBox* levelBox() const { return m_level; }

public slots:
    void onUiChanged();

protected:
    void loadFromStep() override;

private:
    QLineEdit* m_name;
    QSpinBox* m_level;
};

class EcuCanFlashStepEditorDelay : public EcuCanFlashStepEditorBase {
    Q_OBJECT
public:
    explicit EcuCanFlashStepEditorDelay(EcuCanFlashUiConfiguration* config, QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return m_name; }
    QSpinBox* waitBox() const { return m_wait; }

public slots:
    void onUiChanged();

protected:
    void loadFromStep() override;

private:
    QLineEdit* m_name;
    QSpinBox* m_wait;
};
