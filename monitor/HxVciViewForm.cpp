/*
 * Supplies the building blocks the views share for their layout, tool bar, status bar, column
 * widths and context menu. The functions keep no state and work on the widgets passed in. A view
 * calls addViewLayout first and gives the result to addToolBar and addStatusBar, whose call order
 * sets the order from top to bottom; addToolButton then fills the row that addToolBar returns.
 * Created widgets belong to their Qt parents, and popUpMenu takes over the menu it is given.
 */
#include "monitor/HxVciViewForm.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "hxcommon/UiUtils.h"

namespace HxVciViewForm {

QVBoxLayout* addViewLayout(QWidget* view) {
    auto* layout = new QVBoxLayout(view);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(3);
    layout->setContentsMargins(3, 0, 3, 0);
    return layout;
}

QHBoxLayout* addToolBar(QWidget* view, QVBoxLayout* layout) {
    auto* toolBar = new QWidget(view);
    toolBar->setObjectName(QStringLiteral("widget"));
    toolBar->setMinimumHeight(28);
    // The background rule names the object set above, so it colours the bar and not the buttons in
    // it; the two names must match.
    toolBar->setStyleSheet(QStringLiteral("QWidget#widget { background-color: #f0f0f0; }"
                                          "QPushButton { margin-left: 2px; border: none; }"
                                          "QPushButton:hover { border: 1px solid lightblue; }"
                                          "QPushButton:pressed { background-color: lightblue; }"));
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setObjectName(QStringLiteral("horizontalLayout"));
    toolLayout->setSpacing(3);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    return toolLayout;
}

QPushButton* addToolButton(QHBoxLayout* toolBar, const char* objectName, const QString& icon, const QString& text,
                           const QString& toolTip) {
    // The layout's parent widget is the bar made by addToolBar, so the button is a child of the
    // bar and gets its style sheet.
    auto* button = new QPushButton(QIcon(icon), text, toolBar->parentWidget());
    button->setObjectName(QLatin1String(objectName));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    toolBar->addWidget(button);
    return button;
}

// Returns the label for the counters. The link notice is not returned, so its object name is the
// way to reach it; while hidden it takes no room in the layout.
QLabel* addStatusBar(QWidget* view, QVBoxLayout* layout, QHBoxLayout** statusLayout) {
    auto* statusBar = new QWidget(view);
    statusBar->setObjectName(QStringLiteral("widget_3"));
    statusBar->setStyleSheet(QStringLiteral("QWidget { background-color: #f0f0f0; font-weight: bold; }"));
    auto* barLayout = new QHBoxLayout(statusBar);
    barLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    barLayout->setSpacing(0);
    barLayout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(statusBar);
    label->setObjectName(QStringLiteral("lableStatus"));
    barLayout->addWidget(label);
    // A line of its own above the counters, which it must never push aside.
    auto* linkNotice = new QLabel(view);
    linkNotice->setObjectName(QStringLiteral("labelLink"));
    linkNotice->setStyleSheet(QStringLiteral("QLabel { background-color: #f0f0f0; color: #c00000; font-weight: bold; }"));
    linkNotice->setWordWrap(true);
    linkNotice->hide();
    layout->addWidget(linkNotice);
    // The spacer asks for no width of its own: a widget a caller adds at its
    // right (a file's path) gets its whole width before the spacer takes any.
    barLayout->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(statusBar);
    // Optional: a caller that passes a pointer can append widgets, which land to the right of the
    // spacer.
    if (statusLayout)
        *statusLayout = barLayout;
    return label;
}

// The text names what a click will do, not the present state: a paused view shows "Resume".
void showPauseState(QPushButton* button, bool paused) {
    button->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    button->setIcon(Common::UiUtils::sharedIcon(paused ? QStringLiteral(":/resource/resume.png")
                                                       : QStringLiteral(":/resource/pause.png")));
}

void setColumnWidths(QHeaderView* header, const QAbstractItemModel* model, const std::vector<int>& widths,
                     const std::vector<QString>& samples) {
    // Headers in the view's font: a larger header font would widen every
    // column for its title alone.
    header->setFont(header->parentWidget() ? header->parentWidget()->font() : header->font());
    const QFontMetrics metrics(header->font());
    // Room for the header margin on both sides plus 8 pixels; a margin of 4 gives 2 * 4 + 8 = 16.
    const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
    // The two lists may differ in length: the shorter one counts as empty text or 0 for the
    // remaining columns.
    const size_t columns = std::max(widths.size(), samples.size());
    for (size_t column = 0; column < columns; ++column) {
        const QString title = model->headerData(int(column), Qt::Horizontal).toString();
        const int titleWidth = metrics.horizontalAdvance(title) + padding;
        const QString sample = column < samples.size() ? samples[column] : QString();
        const int given = column < widths.size() ? widths[column] : 0;
        // A sample text takes precedence over a given width, and neither makes a column narrower
        // than its title. With a padding of 16 and a title 60 wide, titleWidth is 76: a sample 100
        // wide gives 116, while a given width of 50 without a sample gives 76. With neither, the
        // column keeps its width.
        if (!sample.isEmpty())
            header->resizeSection(int(column), std::max(titleWidth, metrics.horizontalAdvance(sample) + padding));
        else if (given > 0)
            header->resizeSection(int(column), std::max(given, titleWidth));
    }
}

// Each callback is tied to the context object, so it is no longer called once that object is
// destroyed.
void addCommonMenuEntries(QMenu& menu, QObject* context, const CommonMenuActions& actions) {
    menu.addAction(QIcon(QStringLiteral(":/resource/clear.png")), QStringLiteral("Clear"), context, actions.clear);
    menu.addAction(QIcon(actions.paused ? QStringLiteral(":/resource/resume.png") : QStringLiteral(":/resource/pause.png")),
                   actions.paused ? QStringLiteral("Resume") : QStringLiteral("Pause "), context, actions.togglePause);
    menu.addAction(QIcon(QStringLiteral(":/resource/save.png")), QStringLiteral("Save"), context, actions.save);
    menu.addAction(QIcon(QStringLiteral(":/resource/select.png")), QStringLiteral("Devices&&Channels Filter"), context,
                   actions.channelFilter);
}

void popUpMenu(std::unique_ptr<QMenu> menu, QWidget* viewport, const QPoint& pos) {
    if (!menu)
        return;
    // popup() returns at once, so the menu has to outlive this function. Ownership passes from the
    // unique_ptr to Qt, which deletes the menu when it closes.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // The position is in viewport coordinates, as a scroll area reports them for its context menu,
    // so the viewport does the mapping.
    shown->popup(viewport->mapToGlobal(pos));
}

void stretchColumn(QHeaderView* header, int column) {
    // Otherwise the last column would claim spare width too. The stretched column is sized by the
    // header from then on, so a width set by setColumnWidths no longer holds for it.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(column, QHeaderView::Stretch);
}

} // namespace HxVciViewForm
