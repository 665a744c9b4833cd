/*
 * Polls for follow-up plans coming due and announces them through the tray. The constructor stamps
 * lastLook_ and starts a 30-second timer that calls checkNow. Each look asks plansComingDue for
 * rows whose plan falls between the last look and now, refreshes the due marking and counts, and
 * shows a notification. The first due id is kept in notified_, and the tray's messageClicked
 * signal acts on it through selectNotifiedCustomer.
 */
#include "plan_reminders.h"

#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "follow_up_plans.h"
#include "main_window.h"

#include <QAction>
#include <QLineEdit>
#include <QStringList>
#include <QTableView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLookIntervalMs = 30 * 1000;

}  // namespace

PlanReminders::PlanReminders(MainWindow& window)
    : QObject(&window), window_(window), lastLook_(oleDateTimeOf(currentDateTime())) {
    setObjectName(u"planReminders"_s);
    timer_.setInterval(kLookIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PlanReminders::checkNow);
    timer_.start();
    connect(&window.trayIcon(), &QSystemTrayIcon::messageClicked, this,
            &PlanReminders::selectNotifiedCustomer);
}

void PlanReminders::checkNow() {
    if (window_.isListLoading()) return;  // the next look sees them
    const double now = oleDateTimeOf(currentDateTime());
    // lastLook_ moves only when a look runs, so a look skipped during loading leaves the gap to
    // the next one.
    const double after = lastLook_;
    lastLook_ = now;
    CustomerListModel& model = window_.customerListModel();
    const std::vector<qint32> due = plansComingDue(model.rows(), after, now);
    if (due.empty()) return;
    window_.customerFilterModel().refreshDueMarking();
    window_.showListCounts();

    QStringList names;
    for (const CustomerListRow& row : model.rows())
        if (std::find(due.begin(), due.end(), row.id) != due.end())
            names << (row.wang2.isEmpty() ? row.wang : u"%1（%2）"_s.arg(row.wang, row.wang2));
    // This is the first id in plansComingDue's order, which need not be the first name listed.
    notified_ = due.front();
    ++shown_;
    lastTitle_ = u"下次跟进"_s;
    lastText_ = u"到了计划的跟进时间：%1"_s.arg(names.join(u"、"_s));
    window_.trayIcon().showMessage(lastTitle_, lastText_, QSystemTrayIcon::Information);
}

void PlanReminders::selectNotifiedCustomer() {
    if (notified_ <= 0 || window_.isListLoading()) return;
    window_.show();
    window_.raise();
    window_.activateWindow();
    const int sourceRow = window_.customerListModel().rowOfCustomer(notified_);
    if (sourceRow < 0) return;  // no longer listed (another view, deleted)
    CustomerFilterModel& filter = window_.customerFilterModel();
    const QModelIndex source = window_.customerListModel().index(sourceRow, CustomerListModel::NumberColumn);
    QModelIndex shown = filter.mapFromSource(source);
    if (!shown.isValid()) {
        // Hidden by the find text or the due toggle: the whole list comes back.
        window_.findEdit().clear();
        // Clearing the toggle is needed only when this customer is not due, because a due customer
        // already passes it.
        if (auto* due = window_.findChild<QAction*>(u"dueFollowUpsAction"_s); due && !filter.isDue(sourceRow))
            due->setChecked(false);
        shown = filter.mapFromSource(source);
    }
    // If it is still hidden after both were cleared, nothing is selected.
    if (!shown.isValid()) return;
    QTableView& view = window_.customerListView();
    view.setCurrentIndex(shown);
    view.selectRow(shown.row());
    view.scrollTo(shown);
    view.setFocus(Qt::OtherFocusReason);
}
