#pragma once
// The one-line bar on top of the diagnostic windows: the session's request,
// response and functional identifiers, a Connect/Disconnect toggle and the
// settings and PDU definitions buttons. It only reports the user's wishes;
// the owning window acts on them and tells the bar the outcome with
// setConnected.
#include <QWidget>

class QLineEdit;
class QPushButton;
class UdsCanDataManager;

class UdsCanConnectionWidget : public QWidget {
    Q_OBJECT
public:
    UdsCanConnectionWidget(UdsCanDataManager* config, QWidget* parent = nullptr);

    void setConnected(bool connected);

    QPushButton* toggleButton() const { return m_toggle; }
    QLineEdit* requestIdEdit() const { return m_requestIdEdit; }
    QLineEdit* responseIdEdit() const { return m_responseIdEdit; }
    QLineEdit* functionalIdEdit() const { return m_functionalIdEdit; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QPushButton* pduDefinitionsButton() const { return m_pduButton; }

signals:
    void connectTriggered();
    void disconnectTriggered();
    void settingsTriggered();
    void pduDefinitionsTriggered();

public slots:
    void onInputDataChanged();
    void onToggleConnectionClicked();

private:
    UdsCanDataManager* m_config;
    QPushButton* m_toggle = nullptr;
    QLineEdit* m_requestIdEdit = nullptr;
    QLineEdit* m_responseIdEdit = nullptr;
    QLineEdit* m_functionalIdEdit = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_pduButton = nullptr;
};
