#include "hxcommon/UiUtils.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextCodec>
#include <QToolButton>
#include <QUrl>

#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"

namespace Common {

namespace {

// QAbstractItemView keeps state(), commitData() and closeEditor() protected.
// The using-declarations name those same members, so pointers to them reach
// any view without casting it to a type it is not.
struct ItemViewAccess : QAbstractItemView {
    using QAbstractItemView::closeEditor;
    using QAbstractItemView::commitData;
    using QAbstractItemView::state;
    static constexpr auto Editing = QAbstractItemView::EditingState;
};

// The editor the user types in holds its window's focus (the view gives it
// the focus when it opens it): the viewport's child that contains the focus
// widget. Cell widgets are children of the viewport too, but a view shows
// the editing state only while a delegate's editor is open.
QWidget* focusedItemEditor(QAbstractItemView* view) {
    const auto state = &ItemViewAccess::state;
    if ((view->*state)() != ItemViewAccess::Editing)
        return nullptr;
    QWidget* viewport = view->viewport();
    for (QWidget* w = view->window()->focusWidget(); w && w != view; w = w->parentWidget())
        if (w->parentWidget() == viewport)
            return w;
    return nullptr;
}

// What the delegate checks before it commits on Enter: a line edit whose
// validator refuses the text gets the validator's fixup, and is committed
// only when that makes it acceptable.
bool hasAcceptableInput(QWidget* editor) {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit || edit->hasAcceptableInput() || !edit->validator())
        return true;
    QString text = edit->text();
    edit->validator()->fixup(text);
    if (text != edit->text())
        edit->setText(text);
    return edit->hasAcceptableInput();
}

bool isTextField(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<QComboBox*>(widget);
    return combo && combo->isEditable();
}

} // namespace

QIcon UiUtils::sharedIcon(const QString& path) {
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(path);
    if (found == icons.constEnd())
        found = icons.insert(path, QIcon(path));
    return *found;
}

QToolButton* UiUtils::createToolButton(const QString& label, const QString& description, const QString& iconPath,
                                       int style, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(label);
    button->setToolTip(description);
    button->setStatusTip(description);
    if (!iconPath.isEmpty())
        button->setIcon(QIcon(iconPath));
    button->setAutoRaise(true);
    switch (style) {
    case 1: button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
    case 2: button->setToolButtonStyle(Qt::ToolButtonIconOnly); break;
    default: button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon); break;
    }
    return button;
}

void UiUtils::removeTableRow(QTableWidget* table) {
    if (!table)
        return;
    const int row = table->currentRow();
    if (row < 0 || row >= table->rowCount())
        return;
    table->removeRow(row);
    if (table->rowCount() > 0) {
        const int next = qMin(row, table->rowCount() - 1);
        table->setCurrentCell(next, qMax(0, table->currentColumn()));
        table->selectRow(next);
    }
}

bool UiUtils::clearTable(QTableWidget* table) {
    if (!table || table->rowCount() == 0)
        return false;
    table->clearSelection();
    table->setRowCount(0);
    return true;
}

void UiUtils::setTableItemCheckState(QTableWidget* table, int column, bool checked) {
    if (!table || column < 0 || column >= table->columnCount())
        return;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, column);
        if (item && (item->flags() & Qt::ItemIsUserCheckable))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

bool UiUtils::moveTableRow(QTableWidget* table, int from, int to) {
    if (!table || from < 0 || to < 0 || from >= table->rowCount() || to >= table->rowCount() || from == to)
        return false;
    const int column = qMax(0, table->currentColumn());
    const bool signalsWereBlocked = table->blockSignals(true);

    // Insert the new row first so the moved cell widgets always have a home:
    // Qt deletes a cell widget whose row is removed while it is still there.
    const int destination = to > from ? to + 1 : to;
    table->insertRow(destination);
    const int source = destination <= from ? from + 1 : from;
    for (int c = 0; c < table->columnCount(); ++c) {
        table->setItem(destination, c, table->takeItem(source, c));
        if (QWidget* widget = table->cellWidget(source, c))
            table->setCellWidget(destination, c, widget);
    }
    if (QTableWidgetItem* header = table->takeVerticalHeaderItem(source))
        table->setVerticalHeaderItem(destination, header);
    table->setRowHeight(destination, table->rowHeight(source));
    table->removeRow(source);

    table->blockSignals(signalsWereBlocked);
    table->setCurrentCell(to, column);
    table->selectRow(to);
    return true;
}

void UiUtils::moveTableRowToTop(QTableWidget* table) {
    if (table)
        moveTableRow(table, table->currentRow(), 0);
}

void UiUtils::moveTableRowUp(QTableWidget* table) {
    if (table)
        moveTableRow(table, table->currentRow(), table->currentRow() - 1);
}

void UiUtils::moveTableRowDown(QTableWidget* table) {
    if (table)
        moveTableRow(table, table->currentRow(), table->currentRow() + 1);
}

void UiUtils::moveTableRowToBottom(QTableWidget* table) {
    if (table)
        moveTableRow(table, table->currentRow(), table->rowCount() - 1);
}

void UiUtils::commitPendingEdits(QWidget* window) {
    if (!window)
        return;
    QWidget* top = window->window();
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        if (view->window() != top) // a separate window (or a combo box's popup list)
            continue;
        QWidget* editor = focusedItemEditor(view);
        if (!editor)
            continue;
        if (hasAcceptableInput(editor))
            (view->*&ItemViewAccess::commitData)(editor);
        (view->*&ItemViewAccess::closeEditor)(editor, QAbstractItemDelegate::NoHint);
    }
    // A field that has the focus has not reported a focus loss yet; one in a
    // window that is not active reported it when the window lost the focus.
    QWidget* focused = top->focusWidget();
    if (focused && focused->hasFocus() && (focused == window || window->isAncestorOf(focused)) &&
        isTextField(focused))
        focused->clearFocus();
}

QString UiUtils::formatToHtml(const QString& title, const QStringList& lines) {
    QString html = QStringLiteral(
        "<html><head><style>"
        "body { font-family: sans-serif; }"
        ".title { font-weight: bold; font-size: 110%; }"
        ".label { font-weight: bold; color: #303030; }"
        ".indent { margin-left: 16px; padding-left: 16px; }"
        ".comment { color: #707070; font-style: italic; }"
        "</style></head><body>");
    html += QStringLiteral("<div class=\"title\">") + title.toHtmlEscaped() + QStringLiteral("</div>");
    for (const QString& line : lines)
        html += QStringLiteral("<div>") + line + QStringLiteral("</div>");
    html += QStringLiteral("</body></html>");
    return html;
}

QString UiUtils::getInputText(QWidget* parent, const QString& title, const QString& label,
                              const QString& initialText, bool password) {
    // The seam has no password mode; no caller asks for one yet.
    Q_UNUSED(password);
    QString value = initialText;
    if (!UiPrompt::instance().inputText(parent, title, label, value))
        return QString();
    return value;
}

QStringList UiUtils::getFileEncodings() {
    QStringList names;
    for (const char* name : {"UTF-8", "GBK", "GB18030", "ISO-8859-1", "Windows-1252"})
        if (QTextCodec::codecForName(name))
            names << QString::fromLatin1(name);
    return names;
}

bool UiUtils::openHelpFile(const QString& relativePath, const QString& errorText) {
    QString path = QFileInfo(relativePath).absoluteFilePath();
    if (!QFileInfo::exists(path))
        path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(relativePath);
    const bool opened = QFileInfo::exists(path) && UiPrompt::instance().openUrl(QUrl::fromLocalFile(path));
    if (!opened) {
        if (shouldLogLevel(LogWarning))
            logRawString(LogWarning, "Cannot open help file: " + relativePath.toStdString());
        if (!errorText.isEmpty())
            UiPrompt::warning(nullptr, QCoreApplication::translate("UiUtils", "Tips"), errorText);
    }
    return opened;
}

QString UiUtils::helpFileErrorText(const QString& relativePath) {
    return QCoreApplication::translate("UiUtils",
                                       "Cannot open the document %1: the file is missing or no program is set up "
                                       "to open it.")
        .arg(QDir::toNativeSeparators(QFileInfo(relativePath).absoluteFilePath()));
}

void UiUtils::checkForUpdates(bool atStartup) {
    // Deliberately offline: a test suite on a vehicle network must not call out.
    if (shouldLogLevel(LogInfo))
        logRawString(LogInfo, "Update check: this build does not contact any update server");
    if (!atStartup)
        UiPrompt::information(nullptr, QCoreApplication::translate("UiUtils", "Tips"),
                              QCoreApplication::translate("UiUtils",
                                                          "Automatic update checks are disabled in this build. "
                                                          "Ask your administrator for new versions."));
}

} // namespace Common
