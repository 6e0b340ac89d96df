/*
 * Declares three widgets that work on one UdsCanDataManager, passed in as a raw pointer that must
 * outlive them. They differ in when they store: the session editor on each change, the UI and log
 * dialog only in accept(). The main dialog embeds the first and opens the second on demand.
 */
#pragma once
// The UDS protocol settings of a diagnostic tool window: the session editor
// (every change written into the shared session record at once), the
// security and UI & Logs sub-dialogs, and Restore Defaults.
#include <QDialog>
#include <QWidget>

#include "diag/udscan/UdsCanDataManager.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// A live editor without apply or cancel. Its widgets and the session record are kept equal by
// change handlers, except that a value no combo item stands for stays in the record unseen.
class UdsCanSessionConfigWidget : public QWidget {
    Q_OBJECT
public:
    // The manager must not be null, since the constructor already reads the session from it.
    UdsCanSessionConfigWidget(UdsCanDataManager* manager, QWidget* parent = nullptr);

    // The accessors hand out the live widgets, so changing one through them also writes the
    // session record. The pointers stay valid as long as this widget does.
    QComboBox* protocolCombo() const { return m_protocol; }
    QLineEdit* rangeMinEdit() const { return m_rangeMin; }
    QLineEdit* rangeMaxEdit() const { return m_rangeMax; }
    QSpinBox* nAsSpin() const { return m_nAs; }
    QSpinBox* nArSpin() const { return m_nAr; }
    QSpinBox* nBsSpin() const { return m_nBs; }
    QSpinBox* nCrSpin() const { return m_nCr; }
    QLineEdit* stMinEdit() const { return m_stMin; }
    QLineEdit* blockSizeEdit() const { return m_blockSize; }
    QSpinBox* maxNrc78Spin() const { return m_maxNrc78; }
    QSpinBox* intervalSpin() const { return m_interval; }
    QComboBox* subFunctionCombo() const { return m_subFunction; }
    QLineEdit* customIdEdit() const { return m_customId; }
    QSpinBox* padSizeSpin() const { return m_padSize; }
    QLineEdit* padByteEdit() const { return m_padByte; }

public slots:
    // Overwrites the session without asking, then reloads the editors.
    void restoreDefaults();

private:
    void setupUi();
    void loadToUi();
    // Runs `edit` on the session record under the records' lock.
    template <typename Edit>
    void writeSession(Edit edit);

    // Not owned; the change handlers use it for as long as the widget exists.
    UdsCanDataManager* m_manager;
    QComboBox* m_protocol = nullptr;
    QLineEdit* m_rangeMin = nullptr;
    QLineEdit* m_rangeMax = nullptr;
    QSpinBox* m_nAs = nullptr;
    QSpinBox* m_nAr = nullptr;
    QSpinBox* m_nBs = nullptr;
    QSpinBox* m_nCr = nullptr;
    QLineEdit* m_stMin = nullptr;
    QLineEdit* m_blockSize = nullptr;
    QSpinBox* m_maxNrc78 = nullptr;
    QSpinBox* m_interval = nullptr;
    QComboBox* m_subFunction = nullptr;
    QLineEdit* m_customId = nullptr;
    QSpinBox* m_padSize = nullptr;
    QLineEdit* m_padByte = nullptr;
};

// Edits a copy taken at construction, so the manager sees either all changes at once or, on
// Cancel, none.
class UdsCanUiConfigDialog : public QDialog {
    Q_OBJECT
public:
    UdsCanUiConfigDialog(UdsCanDataManager* manager, QWidget* parent = nullptr);

    void accept() override;

    QSpinBox* maxLogRowsSpin() const { return m_maxLogRows; }
    QCheckBox* filterCheck() const { return m_filter; }
    QSpinBox* scanTimeoutSpin() const { return m_scanTimeout; }

private:
    UdsCanDataManager* m_manager;
    // The working copy; the editors' values enter it only in accept().
    UdsUiLogConfig m_config;
    QSpinBox* m_maxLogRows = nullptr;
    QCheckBox* m_filter = nullptr;
    QSpinBox* m_scanTimeout = nullptr;
};

class UdsCanSettingsDialog : public QDialog {
    Q_OBJECT
public:
    UdsCanSettingsDialog(UdsCanDataManager* manager, QWidget* parent = nullptr);

    UdsCanSessionConfigWidget* sessionEditor() const { return m_sessionEditor; }
    QPushButton* securityButton() const { return m_securityButton; }
    QPushButton* uiSettingsButton() const { return m_uiButton; }
    QPushButton* restoreButton() const { return m_restoreButton; }

private slots:
    void onConfigureSecurityClicked();
    void onConfigureUiSettingsClicked();
    void onRestoreDefaultsClicked();

private:
    UdsCanDataManager* m_manager;
    // A child of the dialog, so it is destroyed with it.
    UdsCanSessionConfigWidget* m_sessionEditor = nullptr;
    QPushButton* m_securityButton = nullptr;
    QPushButton* m_uiButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
};
