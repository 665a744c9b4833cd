#include "trades.h"

#include "app_state.h"
#include "customer_fields.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "follow_up_plans.h"
#include "main_list.h"
#include "message_box.h"
#include "pass_scope.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "trade_date_window.h"

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Sets selectedId from the list; false (and the user told why) when the
// selected customer is damaged and must not be written.
bool takeSelectedCustomer(AppState& state, const MainList& list) {
    state.selectedId = selectedCustomerId(list);
    if (!selectedCustomerDamaged(list)) return true;
    AppMessageBox::information(&list.window, damagedCustomerMessage());
    return false;
}

// How a pass over the selected customer ended; `reason` says why the store
// failed (taken from the session before it is closed).
struct PassEnd {
    CustomerPass result = CustomerPass::Failed;
    QString reason;
};

PassEnd failedPass(const jet::Session& session, const QString& location) {
    return {CustomerPass::Failed, storeFailureReason(session, location)};
}

// The selected customer as the list shows it; nothing without a selection.
std::optional<CustomerListRow> listedCustomer(const MainList& list) {
    const int row = selectedListRow(list);
    if (row < 0 || size_t(row) >= list.model.rows().size()) return std::nullopt;
    return list.model.rows()[size_t(row)];
}

// One pass that runs `change` on the listed customer, but only while the
// store still holds it as the list shows it: what someone else stored since
// the list was loaded is never written over or deleted unseen. A pass that
// lost the file's write lock to another seat's pass is run once more.
template <typename Change>
PassEnd changeListedCustomer(const AppState& state, jet::Session& session, const CustomerListRow& listed,
                             Change change) {
    const bool untraded = isUntradedView(state);
    const auto once = [&]() -> PassEnd {
        if (!session.connect(utf8(state.dbPath), jet::kDatabasePassword))
            return failedPass(session, state.dbPath);
        PassScope pass(session);
        const CustomerPass check = checkStoredCustomer(session, listed.id, [&](const CustomerFields& stored) {
            return listedAsStored(listed, stored, untraded);
        });
        if (check == CustomerPass::Failed) return failedPass(session, state.dbPath);
        if (check != CustomerPass::Done) return {check, {}};
        if (change(session)) return {CustomerPass::Done, {}};
        const CustomerPass after = passAfterFailedWrite(session);
        return after == CustomerPass::Failed ? failedPass(session, state.dbPath) : PassEnd{after, {}};
    };
    const PassEnd first = once();
    if (first.result == CustomerPass::Failed && worthOneMoreTry(session)) return once();
    return first;
}

// Sets the columns `write` sets on the listed customer.
template <typename Write>
PassEnd updateCustomer(const AppState& state, jet::Session& session, const CustomerListRow& listed, Write write) {
    return changeListedCustomer(state, session, listed,
                                [&write](jet::Session& s) { return write(s) && s.updateRow(); });
}

PassEnd deleteRow(const AppState& state, jet::Session& session, const CustomerListRow& listed) {
    return changeListedCustomer(state, session, listed, [&listed](jet::Session& s) {
        s.closeRows();
        if (!s.executeStatement("delete * from tbcust where id=" + std::to_string(listed.id))) return false;
        // Its plan goes with it; one left behind names no listed customer and is never shown.
        removeFollowUpPlan(s, listed.id);
        return true;
    });
}

// Says why a pass changed nothing: a customer someone else changed or
// deleted meanwhile (and the list reloads to show how it stands), or the
// store's reason after `notDone`. True when the pass was done.
bool reportPass(AppState& state, const MainList& list, QWidget* parent, const PassEnd& end, const QString& notDone) {
    switch (end.result) {
        case CustomerPass::Done:
            return true;
        case CustomerPass::Changed:
        case CustomerPass::Deleted:
            AppMessageBox::information(parent, end.result == CustomerPass::Changed ? customerChangedInListText()
                                                                                   : customerDeletedText());
            reloadCustomerList(state, list);
            return false;
        case CustomerPass::Failed:
            break;
    }
    AppMessageBox::information(parent, notDone + end.reason);
    return false;
}

// The selected customer's Wangwang ID, for what the status bar says.
QString selectedCustomerName(const MainList& list) {
    const int row = selectedListRow(list);
    return row < 0 ? QString() : list.model.cellText(row, CustomerListModel::CustomerColumn);
}

}  // namespace

QString deleteQuestionText(const QString& customer, const QString& ourAccount) {
    return u"确定要删除该客户信息吗？\n\n客户旺旺名：%1\n我们旺旺名：%2"_s.arg(customer, ourAccount);
}

void registerTrade(AppState& state, const MainList& list) {
    if (!takeSelectedCustomer(state, list)) return;
    const QString customer = selectedCustomerName(list);
    TradeDateWindow window(list.window);
    QObject::connect(&window.okButton(), &QPushButton::clicked, &window,
                     [&] { confirmTradeDate(state, window, list); });
    if (window.exec() == QDialog::Accepted) reportDone(list, u"已登记交易："_s + customer);
}

void confirmTradeDate(AppState& state, TradeDateWindow& window, const MainList& list) {
    const std::optional<CustomerListRow> listed = listedCustomer(list);
    if (!listed) {
        // No customer chosen: nothing to change, as for one that matches no row.
        reloadCustomerList(state, list);
        window.accept();
        return;
    }
    const double tradeDate = window.tradeDate();
    const PassEnd end = updateCustomer(state, window.storeSession(), *listed, [tradeDate](jet::Session& s) {
        return s.writeDate("time3", tradeDate) && s.writeFlag("yn", true);
    });
    if (!reportPass(state, list, &window, end, u"没有登记交易，该客户没有改动。"_s)) {
        // Changed or deleted meanwhile: the list now shows how it stands.
        if (end.result != CustomerPass::Failed) window.reject();
        return;
    }
    reloadCustomerList(state, list);
    window.accept();
}

void revertToUntraded(AppState& state, const MainList& list) {
    if (!takeSelectedCustomer(state, list)) return;
    const std::optional<CustomerListRow> listed = listedCustomer(list);
    if (!listed) {
        reloadCustomerList(state, list);
        return;
    }
    const PassEnd end =
        updateCustomer(state, list.session, *listed, [](jet::Session& s) { return s.writeFlag("yn", false); });
    if (!reportPass(state, list, &list.window, end, u"没有转为未成交客户，该客户没有改动。"_s)) return;
    reloadCustomerList(state, list);
    reportDone(list, u"已转为未成交客户："_s + listed->wang);
}

void deleteCustomer(AppState& state, const MainList& list) {
    state.selectedId = selectedCustomerId(list);
    if (state.selectedId <= 0) return;
    if (selectedCustomerDamaged(list)) {
        AppMessageBox::information(&list.window, damagedCustomerMessage());
        return;
    }
    const std::optional<CustomerListRow> listed = listedCustomer(list);
    if (!listed) return;
    // The question names the customer, so that the right one goes.
    if (AppMessageBox::question(&list.window, deleteQuestionText(listed->wang, listed->wang2)) !=
        AppMessageBox::Answer::Yes)
        return;
    const PassEnd end = deleteRow(state, list.session, *listed);
    if (!reportPass(state, list, &list.window, end, u"没有删除该客户。"_s)) return;
    reloadCustomerList(state, list);
    reportDone(list, u"已删除客户："_s + listed->wang);
}
