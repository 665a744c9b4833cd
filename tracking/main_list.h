// What the handlers of the main customer list act on: the list itself (model
// and view), the store session of the window that owns it, and that window,
// which is the parent of every message box and progress window they show.
// The main window hands one of these to the handlers; tracking/ never sees
// the window's own type.
#pragma once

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
};
