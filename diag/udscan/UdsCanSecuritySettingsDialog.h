#pragma once
// Edits a tool's security-access record: the key algorithm, its shared
// library and function, the variant text of a GenerateKeyEx library and the
// byte orders of a 32-bit custom function. Works on a copy that OK writes
// back whole.
#include <QDialog>

#include "diag/uds/SecurityAccess.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class UdsCanDataManager;

class UdsCanSecuritySettingsDialog : public QDialog {
    Q_OBJECT
public:
    UdsCanSecuritySettingsDialog(UdsCanDataManager* manager, QWidget* parent = nullptr);

    void accept() override;

    QComboBox* algorithmCombo() const { return m_algorithm; }
    QLineEdit* dllPathEdit() const { return m_dllPath; }
    QPushButton* browseButton() const { return m_browse; }
    QLineEdit* functionNameEdit() const { return m_functionName; }
    QLineEdit* variantEdit() const { return m_variant; }
    QComboBox* seedOrderCombo() const { return m_seedOrder; }
    QComboBox* keyOrderCombo() const { return m_keyOrder; }
    QGroupBox* generateKeyExGroup() const { return m_generateKeyExGroup; }
    QGroupBox* customGroup() const { return m_customGroup; }

private slots:
    void onAlgorithmTypeChanged(int index);
    void onBrowseDllClicked();

private:
    void setupUi();
    void loadToUi();
    void collectFromUi();

    UdsCanDataManager* m_manager;
    UdsSecurityConfig m_config;
    QComboBox* m_algorithm = nullptr;
    QLineEdit* m_dllPath = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_functionName = nullptr;
    QLineEdit* m_variant = nullptr;
    QComboBox* m_seedOrder = nullptr;
    QComboBox* m_keyOrder = nullptr;
    QGroupBox* m_generateKeyExGroup = nullptr;
    QGroupBox* m_customGroup = nullptr;
};
