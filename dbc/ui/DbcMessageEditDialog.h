#pragma once
// Edits a list of DCU test messages against one DBC message map: rows are
// added from the message selection dialog, deleted, cleared and moved; each
// row's period and delay are typed in the table, its data edited signal by
// signal in the signal editor below.

#include <QDialog>
#include <QList>

#include "dbc/DbcMessageMap.h"
#include "dbc/DcuTestMessage.h"

class DbcSignalEditWidget;
class QPushButton;
class QTableWidget;
class QToolButton;

class DbcMessageEditDialog : public QDialog {
    Q_OBJECT
public:
    // `messages` must outlive the dialog.
    explicit DbcMessageEditDialog(const DbcMessageMap* messages, QWidget* parent = nullptr);
    ~DbcMessageEditDialog() override;

    // Replaces the table; messages whose identifier the map lacks are dropped.
    void setMessages(const QList<DCUTest::TestMessage>& messages);
    // The list as the table holds it; a period or delay that is not an
    // unsigned decimal number reads as 0.
    QList<DCUTest::TestMessage> getMessages() const;

private slots:
    void onAddMessageClicked();
    void onTableSelectionChanged();
    void onSignalDataChanged(uint32_t messageId, const QByteArray& data);

private:
    void addMessageRow(const DbcMessage& message, const DCUTest::TestMessage* test);
    void showRowInEditor(int row);
    void updateApplyButton();
    const DbcMessage* findMessage(uint32_t id) const;

    const DbcMessageMap* m_messages;
    QTableWidget* m_table = nullptr;
    DbcSignalEditWidget* m_signalEditor = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_topButton = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_downButton = nullptr;
    QToolButton* m_bottomButton = nullptr;
    QPushButton* m_applyButton = nullptr;
};
