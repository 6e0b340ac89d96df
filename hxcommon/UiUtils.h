#pragma once
// Widget helpers shared by the windows: tool buttons, table row moves, the
// HTML page of tooltips, the encodings offered for database files, help
// files, the update check, and finishing an edit before a window saves.

#include <QIcon>
#include <QString>
#include <QStringList>

class QTableWidget;
class QToolButton;
class QWidget;

namespace Common {

class UiUtils {
public:
    // One icon per file for the program's life (GUI thread only). An icon
    // made afresh from a file carries a new pixmap, so every switch of a
    // button's icon would have the style scale it again and keep one more
    // copy in the pixmap cache; buttons that switch icons take them here.
    static QIcon sharedIcon(const QString& path);

    // style 0: text under the icon; 1: text beside it; 2: icon only.
    // The description becomes tooltip and status tip.
    static QToolButton* createToolButton(const QString& label, const QString& description, const QString& iconPath,
                                         int style, QWidget* parent);

    // All act on the current row; the moved row stays current and selected,
    // items and cell widgets go with it. Nothing happens without a current
    // row or when it cannot move further.
    static void removeTableRow(QTableWidget* table);
    static bool clearTable(QTableWidget* table); // true when rows were removed
    static void moveTableRowToTop(QTableWidget* table);
    static void moveTableRowUp(QTableWidget* table);
    static void moveTableRowDown(QTableWidget* table);
    static void moveTableRowToBottom(QTableWidget* table);
    // Checks or unchecks the check item of every row in that column (rows
    // without a checkable item are left alone).
    static void setTableItemCheckState(QTableWidget* table, int column, bool checked);
    // Moves row `from` to position `to` (both within the table).
    static bool moveTableRow(QTableWidget* table, int from, int to);

    // Finishes what the user is still typing in `window`, for a close or any
    // other save of what is on screen: the open editor of each item view is
    // committed through the view's own delegate (its setModelData and the
    // editor's validator run as on Enter; input the validator refuses is not
    // committed) and closed, then a focused text field (line edit, spin box,
    // editable combo box) loses the focus, so that a field read on
    // editingFinished reports its text. Separate windows inside `window`
    // finish their own edits when they close. GUI thread only.
    static void commitPendingEdits(QWidget* window);

    // One HTML page: the title (escaped) in bold, then each line as given
    // (lines may carry markup with the classes "label", "indent", "comment").
    static QString formatToHtml(const QString& title, const QStringList& lines);

    // A one-line text question through the prompt seam; empty when
    // cancelled. `password` hides the typed text.
    static QString getInputText(QWidget* parent, const QString& title, const QString& label,
                                const QString& initialText, bool password);

    // Codec names for database files; the first is the default.
    static QStringList getFileEncodings();

    // Opens a local file (relative to the working directory, else to the
    // program's folder) with the desktop. When it is missing or cannot be
    // opened: a warning line, and a "Tips" box with errorText unless empty.
    static bool openHelpFile(const QString& relativePath, const QString& errorText = QString());
    // The errorText for a document the user asked for: names the file where
    // it was looked for first.
    static QString helpFileErrorText(const QString& relativePath);

    // This build never contacts an update server: it only says so in the log
    // (and in a box when the user asked explicitly).
    static void checkForUpdates(bool atStartup);
};

} // namespace Common
