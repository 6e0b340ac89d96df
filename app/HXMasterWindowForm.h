/*
 * Holds plain pointers to the widgets, menus and actions that setupUi creates, so other code can
 * reach them without searching by name. The form owns nothing: Qt parents below the window delete
 * the objects, and the pointers are not cleared when that happens. Forward declarations are enough
 * because nothing here is used by value.
 */
#pragma once
// The main window's widgets, built in code with the object names the slots
// are connected by (on_<object>_<signal>) and that tests find them by.

class QAction;
class QHBoxLayout;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

// A field's name equals its widget's object name. Rename both together, or connecting by name
// stops finding the object.
struct HXMasterWindowForm {
    // Initial size in pixels, not a minimum: the user can still make the window smaller.
    static constexpr int DefaultWidth = 1024;
    static constexpr int DefaultHeight = 720;

    // Null before setupUi has run, like the other pointers.
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* tabVCI = nullptr;
    QWidget* tabETH = nullptr;
    QWidget* tabPSI5 = nullptr;
    QWidget* tabSENT = nullptr;
    QWidget* tabMore = nullptr;
    // Child of tabMore, created empty.
    QWidget* widgetMore = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget = nullptr; // the tool strip
    QHBoxLayout* horizontalLayout = nullptr;
    QMdiArea* areaVCI = nullptr;

    // Carries no menu, unlike the seven buttons after it.
    QToolButton* toolVCIDevice = nullptr;
    QToolButton* toolVCIView = nullptr;
    QToolButton* toolVCISend = nullptr;
    QToolButton* toolVCIDiagnose = nullptr;
    QToolButton* toolVCIAnalysis = nullptr;
    QToolButton* toolVCITester = nullptr;
    QToolButton* toolVCITools = nullptr;
    QToolButton* toolVCISettings = nullptr;

    // Hidden by initializeForm, yet still the owner of the menus below.
    QMenuBar* menuBar = nullptr;
    QMenu* menuVCI = nullptr;
    QMenu* menuVCI_Device = nullptr;
    QMenu* menuVCI_View = nullptr;
    QMenu* menuVCI_Send = nullptr;
    QMenu* menuVCI_Analysis = nullptr;
    QMenu* menuVCI_Diagnose = nullptr;
    QMenu* menuVCI_Test = nullptr;
    QMenu* menuVCI_Tools = nullptr;
    QMenu* menuVCI_Settings = nullptr;

    // Owned by the window, not by the menus that list them.
    QAction* actionNew_CAN_View = nullptr;
    QAction* actionNew_DBC_View = nullptr;
    QAction* actionNew_LIN_View = nullptr;
    QAction* actionNew_LDF_View = nullptr;
    QAction* actionBusLoad_View = nullptr;
    QAction* actionReset_View = nullptr;
    QAction* actionClose_View = nullptr;
    QAction* actionCAN_Send = nullptr;
    QAction* actionDBC_Send = nullptr;
    QAction* actionLIN_Send = nullptr;
    QAction* actionLDF_Send = nullptr;
    QAction* actionASC_Send = nullptr;
    QAction* actionCAN_Signal = nullptr;
    QAction* actionLIN_Signal = nullptr;
    QAction* actionUDSonCAN = nullptr;
    QAction* actionOBD_Diagnose = nullptr;
    QAction* actionDCU_Test = nullptr;
    QAction* actionBLF_Converter = nullptr;
    QAction* actionSwitch_Test = nullptr;
    QAction* actionECU_CAN_Flash = nullptr;
    QAction* actionCAN_Collector = nullptr;
    QAction* actionPSI5_CAN_Config = nullptr;
    QAction* actionSENT_CAN_Config = nullptr;
    QAction* actionDevice_Settings = nullptr;
    QAction* actionDisplayTime_Settings = nullptr;
    QAction* actionDebugLog_Settings = nullptr;
    QAction* actionDevice_Version = nullptr;

    // Builds every widget into `window`; slots are connected by name after.
    void setupUi(QMainWindow* window);
};
