// MainWindow: the program's only main window. It holds the toolbar, the skin
// number box, the chart button, the search bar, the customer list and the
// status bar, and owns the two pop-up menus and the tray icon. The controls sit
// at their design places (or, in a window narrower than the design, at those
// of the narrow layout, main_window_layout.h); the list follows the window's
// size, and the status bar's parts share its width (status_parts.h).
//
// Construction builds the controls in their design state; the start-up
// sequence (startup.h) then fills them and shows the window. What each control
// does lives in plain functions over AppState and this window
// (main_window_commands.h, tray.h, tracking/customers/customer_list.h).
#pragma once

#include "main_list.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class CustomerFilterModel;
class ListChangeFollower;
class ElidedLabel;
class StatusParts;
class CustomerListModel;
class SkinNumberBox;
class QAction;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;

namespace jet {
class Session;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{860, 600};
    static constexpr QPoint kDesignPosition{50, 50};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one store session through which this window's handlers reach the file.
    jet::Session& storeSession() { return *session_; }

    CustomerListModel& customerListModel() { return *listModel_; }
    // Between the list model and the view: find as you type and due follow-ups.
    CustomerFilterModel& customerFilterModel() { return *filterModel_; }
    QLineEdit& findEdit() { return *findEdit_; }
    QTableView& customerListView() { return *listView_; }
    QToolBar& toolBar() { return *toolBar_; }
    SkinNumberBox& skinNumberBox() { return *skinNumberBox_; }
    QPushButton& chartButton() { return *chartButton_; }
    QComboBox& fieldCombo() { return *fieldCombo_; }
    QDateTimeEdit& startDateEdit() { return *startDateEdit_; }
    QDateTimeEdit& endDateEdit() { return *endDateEdit_; }
    QPushButton& searchButton() { return *searchButton_; }
    QMenu& contextMenu() { return *contextMenu_; }
    QMenu& moreMenu() { return *moreMenu_; }
    // The visible way to the "更多功能" menu (F10 too), at the status bar's right end.
    QToolButton& moreFunctionsButton() { return *moreFunctionsButton_; }
    // The status bar's parts; other parts join them with StatusParts::addPart.
    StatusParts& statusParts() { return *statusParts_; }
    QSystemTrayIcon& trayIcon() { return *trayIcon_; }
    // Reloads the list when other seats change the customers (a server only).
    ListChangeFollower& changeFollower() { return *changeFollower_; }

    // Status bar part 0 names what the list shows; part 1 holds the welcome text.
    QString statusText(int part) const;
    void setStatusText(int part, const QString& text);

    // Shows "登记交易" in the untraded view and "转为未成交客户" in the traded view.
    void showTradeItemsFor(bool untradedView);

    // Fits the list and its remark column to the window's size: list width =
    // width - 6, list height = height - 136, remark column = width - 610 (in
    // the narrow layout the list starts lower and is as much shorter). Sizes
    // that leave no room are clamped, and a minimised window is left alone.
    void applyResizeRule();

    // The list, session and window that the list's handlers act on.
    MainList mainList();

    // True while reloadCustomerList reads the file; every command waits for
    // its end. The presence answers that follow hold nothing up.
    bool isListLoading() const;
    // Status bar part 0 while a find or the due toggle narrows the list, the
    // due count on the toggle, and the tray tip.
    void showListCounts();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the controls above the list for the window's width (main_window_layout.h).
    void applyLayout();
    void showMoreMenuAtButton();
    void buildToolBar(QWidget* area);
    void buildSkinAndChart(QWidget* area);
    void buildSearchBar(QWidget* area);
    void buildCustomerList(QWidget* area);
    void buildStatusBar();
    void buildMenus();
    void connectCommands();
    void buildFindAndDue();
    void connectDailyUse();
    void setKeyboardOrder();
    QAction* addToolBarAction(const char* objectName, const QString& text, const QString& icon);
    // Runs a toolbar command: the search's date range is dropped first.
    void runToolbarCommand(const std::function<void()>& command);

    std::unique_ptr<jet::Session> session_;
    CustomerListModel* listModel_ = nullptr;
    CustomerFilterModel* filterModel_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    // What part 0 said before the list was narrowed, and what we wrote there.
    QString unnarrowedStatus_;
    QString narrowedStatus_;
    QTableView* listView_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    SkinNumberBox* skinNumberBox_ = nullptr;
    QPushButton* chartButton_ = nullptr;
    QComboBox* fieldCombo_ = nullptr;
    QDateTimeEdit* startDateEdit_ = nullptr;
    QDateTimeEdit* endDateEdit_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    StatusParts* statusParts_ = nullptr;
    ElidedLabel* statusLabels_[2] = {nullptr, nullptr};
    QToolButton* moreFunctionsButton_ = nullptr;
    int layoutListTop_ = 0;
    QLabel* presenceLabel_ = nullptr;
    QLabel* incompleteListLabel_ = nullptr;  // shown while the list is not the whole view
    QToolButton* stopPresenceButton_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QMenu* moreMenu_ = nullptr;
    QAction* registerTradeAction_ = nullptr;
    QAction* revertToUntradedAction_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    ListChangeFollower* changeFollower_ = nullptr;
};
