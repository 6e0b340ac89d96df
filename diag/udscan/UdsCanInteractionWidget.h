#pragma once
// The request entry of the UDS-on-CAN window: a hex entry for one request,
// the buttons that send it physically or functionally or add it to the
// request list, and the coloured Tx/Rx log. The panel sends nothing itself:
// it hands the entered text on unchanged and shows what it is given.
#include <QColor>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class UdsCanInteractionWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLogLines = 2000;

    explicit UdsCanInteractionWidget(QWidget* parent = nullptr);

    QLineEdit* requestEdit() const { return m_requestEdit; }
    QPlainTextEdit* logView() const { return m_log; }
    QPushButton* physicalButton() const { return m_physicalButton; }
    QPushButton* functionalButton() const { return m_functionalButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* clearButton() const { return m_clearButton; }

signals:
    void physicalSendTriggered(QString pdu);
    void functionalSendTriggered(QString pdu);
    void addToListTriggered(QString pdu);

public slots:
    void setRequestMessage(QString pdu);
    void appendTxRxLog(QString logLine, QColor color);
    void clearTxRxLog();
    void setUiEnabled(bool enabled);

private:
    QLineEdit* m_requestEdit = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_physicalButton = nullptr;
    QPushButton* m_functionalButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_clearButton = nullptr;
};
