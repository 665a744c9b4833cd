// What the handlers of the main customer list act on: the list itself (model
// and view), the store session of the window that owns it, and that window,
// which is the parent of every message box and progress window they show.
// The main window hands one of these to the handlers; tracking/ never sees
// the window's own type.
#pragma once

#include <QString>

#include <functional>

class CustomerListModel;
class QTableView;
class QWidget;

namespace jet {
class Session;
}

struct MainList {
    CustomerListModel& model;
    QTableView& view;
    jet::Session& session;
    QWidget& window;
    // Says in the window's status bar what a command did ("已登记交易：ID");
    // may be empty.
    std::function<void(const QString&)> report = {};
};

// Calls list.report with `text` when there is one.
inline void reportDone(const MainList& list, const QString& text) {
    if (list.report) list.report(text);
}
