#pragma once
// Pieces of form shared by the four trace views: the tool bar with its
// flat buttons, the counter status bar, the pause button's two states and
// column widths that never cut a header.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QHBoxLayout;
class QHeaderView;
class QLabel;
class QMenu;
class QObject;
class QPoint;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace HxVciViewForm {

// The view's vertical layout (spacing 3, margins 3 0 3 0).
QVBoxLayout* addViewLayout(QWidget* view);
// The tool bar "widget" with its layout "horizontalLayout"; the caller adds
// buttons and the closing spacer.
QHBoxLayout* addToolBar(QWidget* view, QVBoxLayout* layout);
QPushButton* addToolButton(QHBoxLayout* toolBar, const char* objectName, const QString& icon, const QString& text,
                           const QString& toolTip = QString());
// The status bar "widget_3" with the counter label "lableStatus", above it
// the line "labelLink" (hidden until a device's link is lost); returns the
// counter label. Its layout "horizontalLayout_3" ends with the spacer, so a
// caller may add a widget at its right end.
QLabel* addStatusBar(QWidget* view, QVBoxLayout* layout, QHBoxLayout** statusLayout = nullptr);
// "Pause" or "Resume" with the matching icon.
void showPauseState(QPushButton* button, bool paused);
// Column widths by column from 0, in the header's font (which is made the
// view's own): a column with a sample text (the widest text it shows) is as
// wide as that or its header text, whichever is wider; any other column
// takes its given width (0 leaves it as it is), widened where its header
// text would be cut (fonts differ between desktops). Sized to what they
// show, the columns leave the Data column room for eight bytes at the
// view's default size.
void setColumnWidths(QHeaderView* header, const QAbstractItemModel* model, const std::vector<int>& widths,
                     const std::vector<QString>& samples = {});
// The column that takes the width the window gains; a last column without
// text would leave it empty.
void stretchColumn(QHeaderView* header, int column);

// The entries every view's context menu ends with: "Clear", "Pause " or
// "Resume", "Save", "Devices&&Channels Filter".
struct CommonMenuActions {
    bool paused = false;
    std::function<void()> clear;
    std::function<void()> togglePause;
    std::function<void()> save;
    std::function<void()> channelFilter;
};
void addCommonMenuEntries(QMenu& menu, QObject* context, const CommonMenuActions& actions);
// Shows the menu at a point of a view's viewport without a nested event
// loop; the menu deletes itself once closed.
void popUpMenu(std::unique_ptr<QMenu> menu, QWidget* viewport, const QPoint& pos);

} // namespace HxVciViewForm
