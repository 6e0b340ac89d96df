#pragma once
// The program's version and build time, a device's firmware version on
// request, the update check and the user manual.

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

class HxVciVersionDialog : public QDialog {
    Q_OBJECT
public:
    explicit HxVciVersionDialog(QWidget* parent = nullptr);

    // "v%1.%2.%3.%4" with the four bytes, most significant first.
    static QString firmwareText(uint32_t version);
    // Version, build date ("Jan 21 2026") and build time, blank-separated.
    static QString versionLabelText();

    QComboBox* deviceBox() const { return m_deviceBox; }
    QPushButton* queryButton() const { return m_queryButton; }
    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* helpButton() const { return m_helpButton; }
    QLabel* versionLabel() const { return m_versionLabel; }

private slots:
    void onQueryButtonClicked();
    void onUpdateButtonClicked();
    void onHelpButtonClicked();

private:
    QComboBox* m_deviceBox = nullptr;
    QPushButton* m_queryButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QLabel* m_versionLabel = nullptr;
};
