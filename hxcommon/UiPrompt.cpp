/*
 * Routes modal questions to one replaceable object: real Qt dialogs by default, or scripted
 * answers while a ScriptedUiPrompt is alive. The static shorthands look up the current prompt on
 * each call and forward to its virtual message(). The Qt side shows a dialog and passes back its
 * result. The scripted side records each request, then takes the next entry from a queue:
 * m_answers for boxes, input, choosers and links, m_dialogHandlers for custom dialogs. Since each
 * queue is used strictly in order, answers must be queued in the order the code under test will
 * ask.
 */
#include "hxcommon/UiPrompt.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace Common {
namespace {

// Not owned. Null selects the Qt implementation, so whoever installs a prompt must replace it here
// before that prompt is destroyed.
UiPrompt* g_installed = nullptr;

// Built on first use and kept until the program ends, so references handed out by instance() stay
// valid.
QtUiPrompt& qtPrompt() {
    static QtUiPrompt prompt;
    return prompt;
}

} // namespace

UiPrompt& UiPrompt::instance() {
    return g_installed ? *g_installed : static_cast<UiPrompt&>(qtPrompt());
}

// Only swaps the pointer; neither the old nor the new prompt is deleted.
UiPrompt* UiPrompt::setInstance(UiPrompt* prompt) {
    UiPrompt* previous = g_installed;
    g_installed = prompt;
    return previous;
}

// Passes NoButton as the default, as warning() and critical() do, which leaves the choice of
// default button to the prompt: Qt picks one itself, the scripted prompt falls back to Ok, No or
// Cancel.
QMessageBox::StandardButton UiPrompt::information(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    return instance().message(Kind::Information, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton UiPrompt::warning(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
    return instance().message(Kind::Warning, parent, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton UiPrompt::critical(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons) {
    return instance().message(Kind::Critical, parent, title, text, buttons, QMessageBox::NoButton);
}

// The only shorthand that lets the caller name a default button, which is also what a scripted
// prompt answers when its queue is empty.
QMessageBox::StandardButton UiPrompt::question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
    return instance().message(Kind::Question, parent, title, text, buttons, defaultButton);
}

// ---- Qt dialogs ------------------------------------------------------------

QMessageBox::StandardButton QtUiPrompt::message(Kind kind, QWidget* parent, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    switch (kind) {
    case Kind::Warning: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case Kind::Critical: return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case Kind::Question: return QMessageBox::question(parent, title, text, buttons, defaultButton);
    // Information and the kinds that are not message boxes, such as OpenFile, are shown with the
    // information icon.
    default: return QMessageBox::information(parent, title, text, buttons, defaultButton);
    }
}

// Builds the box by hand because Qt's static helpers take no detailed text.
QMessageBox::StandardButton QtUiPrompt::detailedMessage(Kind kind, QWidget* parent, const QString& title,
                                                        const QString& text, const QString& details,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setDetailedText(details);
    box.setIcon(kind == Kind::Warning    ? QMessageBox::Warning
                : kind == Kind::Critical ? QMessageBox::Critical
                : kind == Kind::Question ? QMessageBox::Question
                                         : QMessageBox::Information);
    box.setStandardButtons(buttons);
    // With NoButton no default is set, so Qt selects one from the buttons present.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Only standard buttons were added, so the result of exec() is the StandardButton value of the
    // one pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Shows buttons with free texts and translates the one clicked back to its position in the list.
// The buttons are remembered in list order in `added`, so that a position there equals the
// caller's index.
int QtUiPrompt::choose(Kind kind, QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons, int defaultIndex) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(kind == Kind::Warning    ? QMessageBox::Warning
                : kind == Kind::Critical ? QMessageBox::Critical
                : kind == Kind::Question ? QMessageBox::Question
                                         : QMessageBox::Information);
    std::vector<QAbstractButton*> added;
    // Qt treats a single button with RejectRole as the escape button. With three buttons, index 2
    // gets that role, so pressing Escape reports 2 and not -1.
    for (int i = 0; i < buttons.size(); ++i) {
        // The last button closes the box, the others act.
        const auto role = i + 1 == buttons.size() ? QMessageBox::RejectRole : QMessageBox::ActionRole;
        added.push_back(box.addButton(buttons[i], role));
    }
    // An index outside the list, such as -1, sets no default button. The cast below is valid
    // because addButton() with a text and a role returns a QPushButton.
    if (defaultIndex >= 0 && defaultIndex < int(added.size()))
        box.setDefaultButton(static_cast<QPushButton*>(added[size_t(defaultIndex)]));
    // For custom buttons the return value of exec() does not identify the choice, so
    // clickedButton() is compared with the remembered pointers instead.
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return int(i);
    // Reached when the clicked button is none of the added ones, which includes an empty list.
    return -1;
}

bool QtUiPrompt::inputText(QWidget* parent, const QString& title, const QString& label, QString& value) {
    bool ok = false;
    // The result goes to a local first: on cancel getText() returns a null string, which would
    // wipe the caller's initial value.
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

bool QtUiPrompt::inputInt(QWidget* parent, const QString& title, const QString& label, int& value, int min,
                          int max, int step) {
    bool ok = false;
    // Qt keeps the entry within min..max, so `result` needs no further check; `step` is the amount
    // the arrows change it by.
    const int result = QInputDialog::getInt(parent, title, label, value, min, max, step, &ok);
    if (ok)
        value = result;
    return ok;
}

bool QtUiPrompt::inputDouble(QWidget* parent, const QString& title, const QString& label, double& value,
                             double min, double max, int decimals) {
    bool ok = false;
    const double result = QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok);
    if (ok)
        value = result;
    return ok;
}

QString QtUiPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList QtUiPrompt::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString QtUiPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QString* selectedFilter) {
    // `selectedFilter` may be null, in which case Qt does not report the filter. When set, its
    // content on entry also preselects a filter.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString QtUiPrompt::existingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    // Passing options replaces Qt's default of ShowDirsOnly, so that flag is repeated here.
    // DontResolveSymlinks keeps a chosen link as its own path and not that of its target.
    return QFileDialog::getExistingDirectory(parent, caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

bool QtUiPrompt::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

int QtUiPrompt::execDialog(QDialog& dialog) {
    return dialog.exec();
}

// ---- Scripted answers for tests ---------------------------------------------

ScriptedUiPrompt::ScriptedUiPrompt() {
    // The prompt that was active is kept, so scripted prompts can be nested.
    m_previous = UiPrompt::setInstance(this);
}

// Puts back the prompt found at construction. Nested scripted prompts must therefore be destroyed
// in reverse order, or the pointer put back could refer to one already gone.
ScriptedUiPrompt::~ScriptedUiPrompt() {
    UiPrompt::setInstance(m_previous);
}

int ScriptedUiPrompt::count(Kind kind) const {
    int n = 0;
    for (const Request& request : m_requests)
        n += request.kind == kind ? 1 : 0;
    return n;
}

// Searches from the newest request backwards. The pointer refers into m_requests, so it must not
// be used after another request has been recorded, as the vector may have reallocated.
const ScriptedUiPrompt::Request* ScriptedUiPrompt::last(Kind kind) const {
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->kind == kind)
            return &*it;
    return nullptr;
}

// Common step of all scripted requests except custom dialogs: records the request, then takes the
// front answer. The answer's type is not compared with `kind`, so one unexpected prompt shifts all
// later answers.
QVariant ScriptedUiPrompt::next(Kind kind, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, const QString& dir,
                                const QString& filter) {
    // Recorded before the queue is looked at, so unanswered requests are counted too. The last two
    // fields, button texts and details, stay empty for choose() and detailedMessage() to fill in.
    m_requests.push_back(Request{kind, parent, title, text, buttons, dir, filter, {}, {}});
    // An invalid QVariant tells the caller that there was no answer; each caller then applies its
    // own fallback.
    if (m_answers.empty())
        return {};
    QVariant value = m_answers.front();
    m_answers.pop_front();
    return value;
}

QMessageBox::StandardButton ScriptedUiPrompt::message(Kind kind, QWidget* parent, const QString& title,
                                                      const QString& text, QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton) {
    const QVariant value = next(kind, parent, title, text, buttons);
    // A scripted button is returned as given, without checking that it is among `buttons`.
    if (value.isValid())
        return static_cast<QMessageBox::StandardButton>(value.toInt());
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // The order matters when several are offered: Yes | No without a default gives No, while Ok |
    // Cancel gives Ok.
    for (QMessageBox::StandardButton fallback : {QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel})
        if (buttons.testFlag(fallback))
            return fallback;
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton ScriptedUiPrompt::detailedMessage(Kind kind, QWidget* parent, const QString& title,
                                                              const QString& text, const QString& details,
                                                              QMessageBox::StandardButtons buttons,
                                                              QMessageBox::StandardButton defaultButton) {
    // message() has to run first, because it appends the request whose details are filled in on
    // the next line.
    const QMessageBox::StandardButton answer = message(kind, parent, title, text, buttons, defaultButton);
    m_requests.back().details = details;
    return answer;
}

int ScriptedUiPrompt::choose(Kind kind, QWidget* parent, const QString& title, const QString& text,
                             const QStringList& buttons, int defaultIndex) {
    const QVariant value = next(kind, parent, title, text);
    // next() has just appended this request, so back() is the one to complete. The texts go here
    // because the buttons field can hold only standard buttons.
    m_requests.back().buttonTexts = buttons;
    // Without an answer the caller's default index is returned as it is, even when it is -1.
    return value.isValid() ? value.toInt() : defaultIndex;
}

bool ScriptedUiPrompt::inputText(QWidget* parent, const QString& title, const QString& label, QString& value) {
    const QVariant answer = next(Kind::InputText, parent, title, label);
    if (!answer.isValid())
        return false;
    // Written only when there is an answer, so a cancelled input leaves the caller's value alone,
    // as the Qt version does.
    value = answer.toString();
    return true;
}

bool ScriptedUiPrompt::inputInt(QWidget* parent, const QString& title, const QString& label, int& value,
                                int min, int max, int) {
    const QVariant answer = next(Kind::InputInt, parent, title, label);
    if (!answer.isValid())
        return false;
    // Bounded like the entry in the real dialog: an answer of 120 for the range 0..100 gives 100.
    // The step is ignored, so values between steps are accepted.
    value = qBound(min, answer.toInt(), max);
    return true;
}

bool ScriptedUiPrompt::inputDouble(QWidget* parent, const QString& title, const QString& label, double& value,
                                   double min, double max, int) {
    const QVariant answer = next(Kind::InputDouble, parent, title, label);
    if (!answer.isValid())
        return false;
    // Held within the range as in inputInt(), but the number of decimals is ignored: 1.23456 is
    // not rounded.
    value = qBound(min, answer.toDouble(), max);
    return true;
}

QString ScriptedUiPrompt::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    // The caption is recorded as the title and the text stays empty. An invalid answer converts to
    // an empty string, which callers read as cancelled.
    return next(Kind::OpenFile, parent, caption, QString(), {}, dir, filter).toString();
}

QStringList ScriptedUiPrompt::openFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                            const QString& filter) {
    // A single QString answer converts to a list of one name, and an invalid one to an empty list.
    return next(Kind::OpenFiles, parent, caption, QString(), {}, dir, filter).toStringList();
}

QString ScriptedUiPrompt::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QString* selectedFilter) {
    const QVariant answer = next(Kind::SaveFile, parent, caption, QString(), {}, dir, filter);
    // Lets both answer forms share one path: a name alone becomes a list of one, and a cancelled
    // chooser an empty list.
    const QStringList parts = answer.toStringList();
    // With the filter "CSV (*.csv);;All (*)" and a name alone, this reports "CSV (*.csv)". It is
    // written on cancel as well, so callers should go by the returned name.
    if (selectedFilter)
        *selectedFilter = parts.size() > 1 ? parts[1] : filter.section(";;", 0, 0);
    return parts.isEmpty() ? QString() : parts[0];
}

QString ScriptedUiPrompt::existingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
    return next(Kind::ExistingDirectory, parent, caption, QString(), {}, dir).toString();
}

bool ScriptedUiPrompt::openUrl(const QUrl& url) {
    // There is no parent widget for a link, so null is recorded, with the URL as the request's
    // text.
    const QVariant answer = next(Kind::OpenUrl, nullptr, QString(), url.toString());
    return answer.isValid() ? answer.toBool() : true;
}

int ScriptedUiPrompt::execDialog(QDialog& dialog) {
    // Goes past next() because dialogs are answered from their own queue and must not use up an
    // entry of m_answers. The title is read before the handler can change it.
    m_requests.push_back(Request{Kind::Dialog, dialog.parentWidget(), dialog.windowTitle(), QString(), {}, {}, {}, {}, {}});
    if (m_dialogHandlers.empty()) {
        // Rejecting the dialog itself, and not merely returning Rejected, sets its result and
        // emits its signals as a user's cancel would.
        dialog.reject();
        return QDialog::Rejected;
    }
    // Moved out and removed before the call, so that a handler which opens a further dialog gets
    // the next handler, and changes to the queue cannot destroy the one running.
    DialogHandler handler = std::move(m_dialogHandlers.front());
    m_dialogHandlers.pop_front();
    return handler(dialog);
}

} // namespace Common
