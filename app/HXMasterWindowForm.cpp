/*
 * Builds the main window's static layout in one pass: actions first, then the tabs and the VCI
 * tool strip, then the menu tree that refers to those actions. The helpers in the anonymous
 * namespace each create one kind of object, name it and translate its text, so setupUi reads as a
 * list of what exists. The results are stored in the form's pointers, while ownership goes to Qt
 * parents below the window. The order matters, because one tab borrows the icon of an action and
 * the menus are filled from finished actions. Tool buttons and menus are created here but not
 * joined; HxMasterWindowHelper::initializeForm does that.
 */
#include "app/HXMasterWindowForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The form is not a QObject and has no tr() of its own, so the translation context is given by
// hand. It must stay equal to the context in the translation files; if no entry matches, Qt
// returns the source text unchanged.
QString tr(const char* text) {
    return QCoreApplication::translate("HXMasterWindow", text);
}

// Paths starting with ":/" name files compiled into the Qt resources. A wrong path raises no error
// here: the icon simply has nothing to draw.
QIcon icon(const char* path) {
    return QIcon(QString::fromLatin1(path));
}

// Compiled-in path of the picture that the Device Version action and the More tab have in common.
const char* const kVersionIcon = ":/resource/version.png";

// The selectors #widget and #toolVCIDevice match object names, so renaming those objects in
// setupUi would silently drop their rules. The last rule is more specific than the general
// QToolButton one, which gives the Open button a minimum width of 40 pixels where the others get
// 60.
const char* const kToolStripStyle =
    "QWidget#widget { background-color: #f0f0f0; border-bottom: 1px solid #d0d0d0; }\n"
    "QToolButton { min-width: 60px; border: none; background: transparent; }\n"
    "QToolButton:hover { border: 1px solid lightblue; }\n"
    "QToolButton:pressed { background-color: lightblue; }\n"
    "QToolButton::menu-button { border: none; width: 16px; }\n"
    "QToolButton#toolVCIDevice { min-width: 40px; max-width: 45px; }";

// The window is the parent and therefore the owner, so an action outlives its place in a menu. The
// object name must keep the form's field name, since slots are found through it.
QAction* action(QMainWindow* window, const char* name, const char* text, const char* tip, const char* iconPath) {
    auto* a = new QAction(window);
    a->setObjectName(QString::fromLatin1(name));
    a->setText(tr(text));
    // Without a tip Qt derives the tooltip from the action's text, so null means "same as the
    // label" and not "no tooltip".
    if (tip)
        a->setToolTip(tr(tip));
    a->setIcon(icon(iconPath));
    return a;
}

// Adding the menu's own action is what makes it appear as an entry of the parent. That call passes
// no ownership; the parent given to the constructor provides it.
QMenu* submenu(QMenu* parent, const char* name, const char* title) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    menu->setTitle(tr(title));
    parent->addAction(menu->menuAction());
    return menu;
}

// Creates the button without placing it; setupUi adds it to the strip's layout. The icon sits
// above the text, which is why the strip needs room for both.
QToolButton* toolButton(QWidget* strip, const char* name, const char* text, const char* iconPath, bool withMenu) {
    auto* button = new QToolButton(strip);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(tr(text));
    button->setIcon(icon(iconPath));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // MenuButtonPopup splits the button: the arrow part opens the menu, while the main part still
    // emits clicked. The menu itself is attached later, in initializeForm.
    if (withMenu)
        button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

// The page starts without a parent and is adopted by the tab widget in addTab. Tabs appear in the
// order of the calls, so the first call gets index 0.
QWidget* tab(QTabWidget* tabs, const char* name, const QIcon& tabIcon, const char* text) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    tabs->addTab(page, tabIcon, tr(text));
    return page;
}

} // namespace

// Meant to run once for a form object: a second call would create a second set of widgets and
// overwrite the pointers to the first. The fields are null until it has run.
void HXMasterWindowForm::setupUi(QMainWindow* window) {
    // A name the caller has already set is kept; the default is used just for an unnamed window.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("HXMasterWindow"));
    // Wide enough for the CAN and LIN views tiled one above the other to show
    // every column whole (an extended identifier, eight data bytes).
    window->resize(DefaultWidth, DefaultHeight);
    window->setWindowIcon(icon(":/resource/master.png"));
    window->setLayoutDirection(Qt::LeftToRight);
    window->setStyleSheet(QStringLiteral("QMainWindow { background: transparent; background-color: #f0f0f0; }\n"
                                         "QMainWindow::title { background: transparent; background-color: #f0f0f0;}"));
    window->setWindowTitle(tr("   Halvex Master"));

    // Actions, by menu and in menu order.
    actionNew_CAN_View = action(window, "actionNew_CAN_View", "New CAN View", nullptr, ":/resource/vci/vci_view_add.png");
    actionNew_DBC_View = action(window, "actionNew_DBC_View", "New DBC View", nullptr, ":/resource/vci/vci_view_add.png");
    actionNew_LIN_View = action(window, "actionNew_LIN_View", "New LIN View", nullptr, ":/resource/vci/vci_view_add.png");
    actionNew_LDF_View = action(window, "actionNew_LDF_View", "New LDF View", nullptr, ":/resource/vci/vci_view_add.png");
    actionBusLoad_View = action(window, "actionBusLoad_View", "BusLoad View", "View device channel load rate",
                                ":/resource/busload.png");
    actionReset_View = action(window, "actionReset_View", "Reset View", nullptr, ":/resource/vci/vci_view_reset.png");
    actionClose_View = action(window, "actionClose_View", "Close View", nullptr, ":/resource/vci/vci_view_close.png");
    actionCAN_Send = action(window, "actionCAN_Send", "CAN Send", nullptr, ":/resource/vci/can_send.png");
    actionDBC_Send = action(window, "actionDBC_Send", "DBC Send", nullptr, ":/resource/vci/dbc_send.png");
    actionLIN_Send = action(window, "actionLIN_Send", "LIN Send", nullptr, ":/resource/vci/lin_send.png");
    actionLDF_Send = action(window, "actionLDF_Send", "LDF Send", nullptr, ":/resource/vci/ldf_send.png");
    actionASC_Send = action(window, "actionASC_Send", "ASC Send", nullptr, ":/resource/vci/vci_send.png");
    // Starts disabled, so its entry in the Send menu is visible but greyed until something enables
    // it.
    actionASC_Send->setEnabled(false);
    actionCAN_Signal = action(window, "actionCAN_Signal", "CAN Signal", "Support DBC signal analysis",
                              ":/resource/vci/can_signal.png");
    actionLIN_Signal = action(window, "actionLIN_Signal", "LIN Signal", "Support  LDF signal analysis",
                              ":/resource/vci/lin_signal.png");
    actionUDSonCAN =
        action(window, "actionUDSonCAN", "UDSonCAN", "CAN protocol UDS diagnosis", ":/resource/vci/vci_uds.png");
    actionOBD_Diagnose =
        action(window, "actionOBD_Diagnose", "OBD Diagnose", "OBD Diagnose by CAN", ":/resource/vci/vci_obd.png");
    actionDCU_Test =
        action(window, "actionDCU_Test", "DCU Test", "Door Control Unit Test", ":/resource/vci/dcu_test.png");
    actionBLF_Converter =
        action(window, "actionBLF_Converter", "BLF Converter", "BLF Converter", ":/resource/vci/blf_convert.png");
    actionSwitch_Test = action(window, "actionSwitch_Test", "Switch Test", nullptr, ":/resource/vci/vci_switch.png");
    actionECU_CAN_Flash =
        action(window, "actionECU_CAN_Flash", "ECU Flash(CAN)", "ECU Flash(CAN)", ":/resource/electronics.png");
    // Disabled at start like ASC Send; the entry still takes its place in the Tools menu.
    actionECU_CAN_Flash->setEnabled(false);
    actionCAN_Collector = action(window, "actionCAN_Collector", "CAN Collector", nullptr, ":/resource/collector.png");
    actionPSI5_CAN_Config = action(window, "actionPSI5_CAN_Config", "PSI5 Config (CAN)", "PSI5 config over CAN",
                                   ":/resource/vci/psi5_can.png");
    actionSENT_CAN_Config =
        action(window, "actionSENT_CAN_Config", "SENT Config (CAN)", "SENT config over CAN", ":/resource/ev_car.png");
    actionDevice_Settings = action(window, "actionDevice_Settings", "Device Settings", "Device Settings",
                                   ":/resource/vci/device_config.png");
    actionDisplayTime_Settings = action(window, "actionDisplayTime_Settings", "Display Time Settings",
                                        "Display Time Settings", ":/resource/time.png");
    actionDebugLog_Settings =
        action(window, "actionDebugLog_Settings", "Debug Log Settings", "Debug Log Settings", ":/resource/log.png");
    actionDevice_Version = action(window, "actionDevice_Version", "Device Version", nullptr, kVersionIcon);

    // Central widget: the tabs on the right edge.
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // Passing the widget to the layout's constructor installs the layout on it, so no setLayout
    // call is needed.
    verticalLayout_2 = new QVBoxLayout(centralwidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    tabWidget = new QTabWidget(centralwidget);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // East puts the tab bar on the right edge, leaving the full height to the pages.
    tabWidget->setTabPosition(QTabWidget::East);
    tabWidget->setStyleSheet(QStringLiteral("#QTabWidget::pane { border: 1px solid #cccccc; }"));
    tabVCI = tab(tabWidget, "tabVCI", icon(":/resource/vci/vci.png"), "VCI");
    tabETH = tab(tabWidget, "tabETH", icon(":/resource/ethernet/ethernet.png"), "ETH");
    tabPSI5 = tab(tabWidget, "tabPSI5", icon(":/resource/psi5/psi5.png"), "PSI5");
    tabSENT = tab(tabWidget, "tabSENT", icon(":/resource/sent/sent.png"), "SENT");
    // Takes the icon from the action, so actionDevice_Version must exist before this line; with
    // the tabs built first this would dereference a null pointer.
    tabMore = tab(tabWidget, "tabMore", actionDevice_Version->icon(), "More");
    widgetMore = new QWidget(tabMore);
    widgetMore->setObjectName(QStringLiteral("widgetMore"));
    verticalLayout_2->addWidget(tabWidget);

    // VCI tab: the tool strip over the view area.
    verticalLayout = new QVBoxLayout(tabVCI);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    // With no margins and no spacing the strip and the view area touch the page edges and each
    // other.
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    widget = new QWidget(tabVCI);
    widget->setObjectName(QStringLiteral("widget"));
    // Caps the strip's height so that a taller window gives the extra space to the view area below
    // it.
    widget->setMaximumHeight(80);
    widget->setStyleSheet(QLatin1String(kToolStripStyle));
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(3);
    // The one button without a menu part: a click is its whole function.
    toolVCIDevice = toolButton(widget, "toolVCIDevice", " Open", ":/resource/vci/vci_open.png", false);
    toolVCIDevice->setToolTip(tr("Quickly open HXVCI device"));
    toolVCIView = toolButton(widget, "toolVCIView", " View", ":/resource/vci/vci_view.png", true);
    toolVCISend = toolButton(widget, "toolVCISend", " Send", ":/resource/vci/vci_send.png", true);
    toolVCIDiagnose = toolButton(widget, "toolVCIDiagnose", "Diagnose", ":/resource/vci/vci_diagnose.png", true);
    toolVCIAnalysis = toolButton(widget, "toolVCIAnalysis", "Analysis", ":/resource/analysis.png", true);
    toolVCITester = toolButton(widget, "toolVCITester", "Tester", ":/resource/vci/vci_tester.png", true);
    toolVCITools = toolButton(widget, "toolVCITools", "Tools", ":/resource/vci/vci_tools.png", true);
    toolVCISettings = toolButton(widget, "toolVCISettings", "Settings", ":/resource/settings.png", true);
    // The list order is the order on screen from left to right. Creating a button with the strip
    // as parent does not place it; addWidget does.
    for (QToolButton* button : {toolVCIDevice, toolVCIView, toolVCISend, toolVCIDiagnose, toolVCIAnalysis,
                                toolVCITester, toolVCITools, toolVCISettings})
        horizontalLayout->addWidget(button);
    // The expanding spacer takes up the spare width, which keeps the buttons packed at the left
    // instead of spread over the strip.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addWidget(widget);
    // The trace views become sub-windows of this area; the helper tiles them by its width and
    // height.
    areaVCI = new QMdiArea(tabVCI);
    areaVCI->setObjectName(QStringLiteral("areaVCI"));
    areaVCI->setBackground(QBrush(QColor(160, 160, 160)));
    verticalLayout->addWidget(areaVCI);
    // Index 0 is the VCI tab, the first one added.
    tabWidget->setCurrentIndex(0);
    // The window takes ownership of the central widget and, through it, of the tabs and all they
    // contain.
    window->setCentralWidget(centralwidget);

    // Menu bar (hidden by the helper): the menus the tool buttons drop.
    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    // Single top-level menu; the submenus below hang under it, and through it they belong to the
    // menu bar.
    menuVCI = new QMenu(menuBar);
    menuVCI->setObjectName(QStringLiteral("menuVCI"));
    menuVCI->setTitle(tr("VCI"));
    menuBar->addAction(menuVCI->menuAction());
    // Gets no actions in this function, unlike its seven siblings, and initializeForm does not
    // attach it to a button.
    menuVCI_Device = submenu(menuVCI, "menuVCI_Device", "VCI Device");
    menuVCI_View = submenu(menuVCI, "menuVCI_View", "VCI View");
    menuVCI_Send = submenu(menuVCI, "menuVCI_Send", "VCI Send");
    menuVCI_Analysis = submenu(menuVCI, "menuVCI_Analysis", "VCI Analysis");
    menuVCI_Diagnose = submenu(menuVCI, "menuVCI_Diagnose", "VCI Diagnose");
    menuVCI_Test = submenu(menuVCI, "menuVCI_Test", "VCI Test");
    menuVCI_Tools = submenu(menuVCI, "menuVCI_Tools", "VCI Tools");
    menuVCI_Settings = submenu(menuVCI, "menuVCI_Settings", "VCI Settings");
    // The bar has to stay alive even when hidden, because it owns the menus that the tool buttons
    // open.
    window->setMenuBar(menuBar);

    // addActions keeps the list order and takes no ownership: the actions still belong to the
    // window. An action disabled above therefore shows as disabled here without further work.
    menuVCI_View->addActions({actionNew_CAN_View, actionNew_DBC_View, actionNew_LIN_View, actionNew_LDF_View,
                              actionBusLoad_View, actionReset_View, actionClose_View});
    menuVCI_Send->addActions({actionCAN_Send, actionDBC_Send, actionLIN_Send, actionLDF_Send, actionASC_Send});
    menuVCI_Analysis->addActions({actionCAN_Signal, actionLIN_Signal});
    menuVCI_Diagnose->addActions({actionUDSonCAN, actionOBD_Diagnose});
    menuVCI_Test->addActions({actionDCU_Test});
    // The list includes the disabled ECU flash action, so the menu keeps the same entries whether
    // or not it can be used.
    menuVCI_Tools->addActions({actionBLF_Converter, actionSwitch_Test, actionECU_CAN_Flash, actionCAN_Collector,
                               actionPSI5_CAN_Config, actionSENT_CAN_Config});
    menuVCI_Settings->addActions(
        {actionDevice_Settings, actionDisplayTime_Settings, actionDebugLog_Settings, actionDevice_Version});
}
