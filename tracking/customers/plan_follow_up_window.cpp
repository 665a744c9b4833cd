/*
 * Holds the "下次跟进…" window and its handler. PlanTimePicker pairs four radio choices with a
 * date-time box: a quick choice writes plannedTimeOf into the box, and any edit by hand switches
 * to Custom; choosing_ tells the two apart. PlanFollowUpWindow wraps the picker with OK, Cancel
 * and, when a plan exists, a clear button. planFollowUp reads the selected row's plan, runs the
 * window and saves or removes the plan. It then reloads the list and selects the same customer
 * again.
 */
#include "plan_follow_up_window.h"

#include "app_state.h"
#include "clock.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_box.h"
#include "main_list.h"
#include "message_box.h"
#include "ole_date_time.h"
#include "store_failure_text.h"

#include <QAbstractProxyModel>
#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Indexed by button id 0–3 in the enum's order, so int(choice) is also the choice's button id;
// kChoiceNames follows the same order.
constexpr PlanChoice kChoices[] = {PlanChoice::Tomorrow, PlanChoice::InThreeDays, PlanChoice::NextWeek,
                                   PlanChoice::Custom};
constexpr const char* kChoiceNames[] = {"planTomorrowButton", "planInThreeDaysButton", "planNextWeekButton",
                                        "planCustomButton"};

// Drops seconds and milliseconds: 10:23:47.5 becomes 10:23.
QDateTime toMinute(const QDateTime& t) {
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

// Selects the customer `id` in the view, through whatever proxies stand
// between it and the list model; false when it is not shown.
bool selectCustomer(const MainList& list, qint32 id) {
    const auto& rows = list.model.rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].id != id) continue;
        QModelIndex index = list.model.index(int(r), CustomerListModel::NumberColumn);
        // The proxies between the view and the list model, innermost first.
        std::vector<const QAbstractProxyModel*> proxies;
        const QAbstractItemModel* m = list.view.model();
        // Walks from the view's model inward; each proxy is put at the front, so mapping runs from
        // the list model outward.
        while (auto* p = qobject_cast<const QAbstractProxyModel*>(m)) {
            proxies.insert(proxies.begin(), p);
            m = p->sourceModel();
        }
        for (const QAbstractProxyModel* p : proxies) index = p->mapFromSource(index);
        // Invalid when a proxy filters the row out; the selection then stays as it was.
        if (!index.isValid()) return false;
        list.view.setCurrentIndex(index);
        list.view.selectRow(index.row());
        list.view.scrollTo(index);
        return true;
    }
    return false;
}

}  // namespace

PlanTimePicker::PlanTimePicker(const QDateTime& now, std::optional<QDateTime> initial, QWidget* parent)
    : QWidget(parent), now_(now) {
    setObjectName(u"planTimePicker"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    choices_ = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(planChoiceText(kChoices[i]), this);
        button->setObjectName(QString::fromLatin1(kChoiceNames[i]));
        choices_->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    box_ = new QDateTimeEdit(this);
    box_->setObjectName(u"planTimeEdit"_s);
    box_->setAccessibleName(u"下次跟进时间"_s);
    box_->setDisplayFormat(u"yyyy-MM-dd HH:mm"_s);
    box_->setCalendarPopup(true);
    box_->setTimeSpec(Qt::LocalTime);
    makeDateBoxFriendly(*box_);
    layout->addWidget(box_);

    connect(choices_, &QButtonGroup::idClicked, this, [this](int id) { choose(kChoices[id]); });
    // A time typed or picked by hand is the user's own choice.
    connect(box_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // choose() sets choosing_ around its own write, so only an edit by hand switches the
        // choice to Custom.
        if (!choosing_) choices_->button(3)->setChecked(true);
    });
    if (initial) {
        // An existing plan is shown as it stands, to the minute, with Custom checked.
        choosing_ = true;
        box_->setDateTime(toMinute(*initial));
        choosing_ = false;
        choices_->button(3)->setChecked(true);
    } else {
        // Without a plan, Tomorrow is preset: 09:00 of the next day.
        choose(PlanChoice::Tomorrow);
    }
}

void PlanTimePicker::choose(PlanChoice choice) {
    const int id = int(choice);
    choices_->button(id)->setChecked(true);
    // For Custom only the radio changes; the box keeps its time.
    if (choice == PlanChoice::Custom) return;  // the box keeps its time, to be edited
    choosing_ = true;
    box_->setDateTime(plannedTimeOf(choice, now_));
    choosing_ = false;
}

PlanChoice PlanTimePicker::choice() const {
    const int id = choices_->checkedId();
    // With no button checked (id −1) the answer is Custom.
    return id >= 0 && id < 4 ? kChoices[id] : PlanChoice::Custom;
}

QDateTime PlanTimePicker::plannedTime() const {
    return toMinute(box_->dateTime());
}

PlanFollowUpWindow::PlanFollowUpWindow(const QString& customer, const QDateTime& now,
                                       std::optional<QDateTime> current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"planFollowUpWindow"_s);
    setWindowTitle(u"下次跟进："_s + customer);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        current ? u"已计划：%1。改为："_s.arg(plannedTimeText(*current)) : u"下次什么时候跟进这位客户："_s,
        this);
    label->setObjectName(u"planLabel"_s);
    layout->addWidget(label);
    picker_ = new PlanTimePicker(now, current, this);
    layout->addWidget(picker_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(u"planButtons"_s);
    buttons->button(QDialogButtonBox::Ok)->setText(u"确定"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    if (current) {
        QPushButton* clear = buttons->addButton(u"清除计划"_s, QDialogButtonBox::DestructiveRole);
        clear->setObjectName(u"clearPlanButton"_s);
        connect(clear, &QPushButton::clicked, this, [this] {
            // Set before accept() so that the caller can still see it after exec() returns.
            cleared_ = true;
            accept();
        });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString plannedTimeText(const QDateTime& when) {
    return when.toString(u"yyyy-MM-dd HH:mm"_s);
}

void planFollowUp(AppState& state, const MainList& list) {
    // Nothing is done while the list is still loading.
    if (list.model.isLoading()) return;
    const int row = selectedListRow(list);
    const qint32 id = selectedCustomerId(list);
    if (row < 0 || id <= 0) return;
    const CustomerListRow& customer = list.model.rows()[size_t(row)];
    // A copy: the reload below replaces the rows that `customer` refers to, and the name is still
    // needed for the status text.
    const QString name = customer.wang;
    std::optional<QDateTime> current;
    // 0.0 in plannedFollowUp means no plan.
    if (customer.plannedFollowUp != 0.0) current = dateTimeOfOleDate(customer.plannedFollowUp);
    PlanFollowUpWindow window(name, currentDateTime(), current, &list.window);
    if (window.exec() != QDialog::Accepted) return;
    const std::optional<QDateTime> when = window.chosenTime();
    // A nullopt time removes the plan. On failure the reason comes from the session, and the list
    // is not reloaded.
    if (!saveFollowUpPlan(list.session, state.dbPath, id, when)) {
        AppMessageBox::information(&list.window,
                                   u"下次跟进没有保存："_s + storeFailureReason(list.session, state.dbPath));
        return;
    }
    // The reload brings in the new plan; the customer is then found by id again, since its row may
    // have moved.
    reloadCustomerList(state, list);
    selectCustomer(list, id);
    reportDone(list,
               when ? u"下次跟进：%1 %2"_s.arg(name, plannedTimeText(*when)) : u"已清除下次跟进："_s + name);
}
