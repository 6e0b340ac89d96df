#pragma once
// "Device Time Settings": how views show timestamps (the device manager's
// display mode) and a restart of the global reference time. Only OK applies
// the mode; a confirmed reset takes effect at once.

#include <QDialog>
#include <vector>

class QComboBox;
class QPushButton;
class QRadioButton;
class QDialogButtonBox;
class HxVciDeviceManager;

class HXVciTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit HXVciTimeDialog(QWidget* parent = nullptr);
    // Tests pass a manager of their own.
    HXVciTimeDialog(HxVciDeviceManager& manager, QWidget* parent = nullptr);

    int displayMode() const { return m_displayMode; }
    double timeScaleFactor() const { return m_timeScaleFactor; }
    QRadioButton* modeButton(int mode) const { return m_modeButtons.at(size_t(mode)); }
    QComboBox* factorBox() const { return m_factorBox; }
    QPushButton* resetButton() const { return m_resetButton; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

signals:
    void sigResetTime();

private slots:
    void onDisplayModeChanged();
    void onTimeScaleFactorChanged(int index);
    void onResetTimeButtonClicked();
    void onAccepted();

private:
    void setupUi();
    void loadSettings();

    HxVciDeviceManager& m_manager;
    int m_displayMode = 2;
    double m_timeScaleFactor = 1000000.0;
    std::vector<QRadioButton*> m_modeButtons;
    QComboBox* m_factorBox = nullptr;
    QPushButton* m_resetButton = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
