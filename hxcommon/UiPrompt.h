#pragma once
// The one seam for every modal question the program asks: message boxes,
// text and number input, file and folder choosers, and handing a file to the
// desktop. Widgets call UiPrompt::instance(); tests install a
// ScriptedUiPrompt so that no test ever blocks on a modal box.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

class QDialog;
class QWidget;

namespace Common {

class UiPrompt {
public:
    enum class Kind {
        Information,
        Warning,
        Critical,
        Question,
        InputText,
        InputInt,
        InputDouble,
        OpenFile,
        OpenFiles,
        SaveFile,
        ExistingDirectory,
        OpenUrl,
        Dialog,
    };

    virtual ~UiPrompt() = default;

    // The prompt in use; the Qt implementation unless one was installed.
    static UiPrompt& instance();
    // Installs `prompt` (not owned); null restores the Qt implementation.
    // Returns the previous one so callers can put it back.
    static UiPrompt* setInstance(UiPrompt* prompt);

    virtual QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // A message box whose long part (a table, a list) sits in its
    // expandable detailed text, so the box itself stays short.
    virtual QMessageBox::StandardButton detailedMessage(Kind kind, QWidget* parent, const QString& title,
                                                        const QString& text, const QString& details,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton) = 0;
    // Input returns false when cancelled; `value` holds the initial value.
    virtual bool inputText(QWidget* parent, const QString& title, const QString& label, QString& value) = 0;
    virtual bool inputInt(QWidget* parent, const QString& title, const QString& label, int& value, int min,
                          int max, int step) = 0;
    virtual bool inputDouble(QWidget* parent, const QString& title, const QString& label, double& value,
                             double min, double max, int decimals) = 0;
    // File choosers return empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) = 0;
    // `selectedFilter`, when given, receives the filter the user chose.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QString* selectedFilter = nullptr) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // Opens a file or link with the desktop's default application.
    virtual bool openUrl(const QUrl& url) = 0;
    // Runs a custom modal dialog and returns its result (QDialog::DialogCode
    // or the value given to done()). Widgets never call exec() themselves, so
    // tests can drive the live dialog without a nested event loop.
    virtual int execDialog(QDialog& dialog) = 0;
    // A message box with buttons of the caller's own texts. Returns the index
    // of the button chosen, -1 when the box was closed without one.
    virtual int choose(Kind kind, QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons, int defaultIndex) = 0;

    // Shorthands over message() with the usual buttons.
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

// Real dialogs through Qt's static helpers.
class QtUiPrompt : public UiPrompt {
public:
    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton detailedMessage(Kind kind, QWidget* parent, const QString& title,
                                                const QString& text, const QString& details,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) override;
    bool inputText(QWidget* parent, const QString& title, const QString& label, QString& value) override;
    bool inputInt(QWidget* parent, const QString& title, const QString& label, int& value, int min, int max,
                  int step) override;
    bool inputDouble(QWidget* parent, const QString& title, const QString& label, double& value, double min,
                     double max, int decimals) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter, QString* selectedFilter = nullptr) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    bool openUrl(const QUrl& url) override;
    int execDialog(QDialog& dialog) override;
    int choose(Kind kind, QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int defaultIndex) override;
};

// Answers from a queue and records every request; installs itself while
// alive. An answer is a QVariant: a QMessageBox::StandardButton (as int) for
// boxes (detailed ones too), QString / int / double for input, QString or QStringList for file
// choosers (a save chooser takes {name, chosen filter} or a name alone, which
// chooses the first filter), bool for openUrl. An invalid QVariant cancels. When the queue is
// empty, boxes answer their default button (else Ok, No or Cancel when
// offered), input and choosers cancel, and openUrl succeeds.
// Custom dialogs are answered by handlers queued with onDialog(): each gets
// the live dialog (fill its fields, click its buttons) and returns the
// result execDialog() reports; with no handler queued the dialog is rejected.
class ScriptedUiPrompt : public UiPrompt {
public:
    struct Request {
        Kind kind;
        QWidget* parent = nullptr;
        QString title; // title or caption
        QString text;  // message text or input label; the URL for OpenUrl
        QMessageBox::StandardButtons buttons;
        QString dir;    // file choosers: the start folder
        QString filter; // file choosers: the name filter
        QStringList buttonTexts; // choose(): the buttons offered
        QString details;         // detailedMessage(): the detailed text
    };
    using DialogHandler = std::function<int(QDialog&)>;

    ScriptedUiPrompt();
    ~ScriptedUiPrompt() override;

    void answer(const QVariant& value) { m_answers.push_back(value); }
    void answerButton(QMessageBox::StandardButton button) { answer(static_cast<int>(button)); }
    void onDialog(DialogHandler handler) { m_dialogHandlers.push_back(std::move(handler)); }
    size_t pendingDialogHandlers() const { return m_dialogHandlers.size(); }
    const std::vector<Request>& requests() const { return m_requests; }
    // Hands over the requests recorded so far and forgets them: a long
    // scripted run keeps what it needs instead of every request.
    std::vector<Request> takeRequests() { return std::exchange(m_requests, {}); }
    int count(Kind kind) const;
    // The last request of that kind, or null.
    const Request* last(Kind kind) const;
    size_t pendingAnswers() const { return m_answers.size(); }

    QMessageBox::StandardButton message(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton detailedMessage(Kind kind, QWidget* parent, const QString& title,
                                                const QString& text, const QString& details,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) override;
    bool inputText(QWidget* parent, const QString& title, const QString& label, QString& value) override;
    bool inputInt(QWidget* parent, const QString& title, const QString& label, int& value, int min, int max,
                  int step) override;
    bool inputDouble(QWidget* parent, const QString& title, const QString& label, double& value, double min,
                     double max, int decimals) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter, QString* selectedFilter = nullptr) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    bool openUrl(const QUrl& url) override;
    int execDialog(QDialog& dialog) override;
    // Answered with the index of a button (int); by default the default one.
    int choose(Kind kind, QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
               int defaultIndex) override;

private:
    QVariant next(Kind kind, QWidget* parent, const QString& title, const QString& text,
                  QMessageBox::StandardButtons buttons = {}, const QString& dir = {},
                  const QString& filter = {});

    std::deque<QVariant> m_answers;
    std::deque<DialogHandler> m_dialogHandlers;
    std::vector<Request> m_requests;
    UiPrompt* m_previous = nullptr;
};

} // namespace Common
