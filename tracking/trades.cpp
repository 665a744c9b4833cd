#include "tracking/trades.h"

#include "store/store_session.h"
#include "tracking/app_state.h"
#include "tracking/customer_list.h"
#include "tracking/customer_list_model.h"
#include "tracking/follow_up_plans.h"
#include "tracking/main_list.h"
#include "tracking/message_box.h"
#include "tracking/store_failure_text.h"
#include "tracking/trade_date_window.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string customerSource(qint32 id) {
    return "tbcust where id=" + std::to_string(id);
}

// Sets selectedId from the list; false (and the user told why) when the
// selected customer is damaged and must not be written.
bool takeSelectedCustomer(AppState& state, const MainList& list) {
    state.selectedId = selectedCustomerId(list);
    if (!selectedCustomerDamaged(list)) return true;
    AppMessageBox::information(&list.window, damagedCustomerMessage());
    return false;
}

// A pass either changed the file (no reason) or did not, for the reason given,
// which is taken from the session before it is closed.
using FailureReason = std::optional<QString>;

// One pass that sets the columns `write` sets on the customer `id`. An id that
// matches no row changes nothing and still counts as done. The session is
// disconnected either way.
template <typename Write>
FailureReason updateCustomer(jet::Session& session, const QString& dbPath, qint32 id, Write write) {
    if (!session.connect(utf8(dbPath), jet::kDatabasePassword)) return storeFailureReason(session);
    FailureReason failure;
    if (!session.openRows(customerSource(id)) ||
        (session.rowCount() > 0 && !(write(session) && session.updateRow())))
        failure = storeFailureReason(session);
    session.closeRows();
    session.disconnect();
    return failure;
}

FailureReason deleteRow(jet::Session& session, const QString& dbPath, qint32 id) {
    if (!session.connect(utf8(dbPath), jet::kDatabasePassword)) return storeFailureReason(session);
    FailureReason failure;
    if (!session.executeStatement("delete * from tbcust where id=" + std::to_string(id)))
        failure = storeFailureReason(session);
    // Its plan goes with it; one left behind names no listed customer and is never shown.
    if (!failure) removeFollowUpPlan(session, id);
    session.disconnect();
    return failure;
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
    TradeDateWindow window(state, list);
    if (window.exec() == QDialog::Accepted) reportDone(list, u"已登记交易："_s + customer);
}

void confirmTradeDate(AppState& state, TradeDateWindow& window, const MainList& list) {
    const double tradeDate = window.tradeDate();
    jet::Session& session = window.storeSession();
    const FailureReason failure =
        updateCustomer(session, state.dbPath, state.selectedId, [tradeDate](jet::Session& s) {
            return s.writeDate("time3", tradeDate) && s.writeFlag("yn", true);
        });
    if (failure) {
        AppMessageBox::information(&window, u"没有登记交易，该客户没有改动。"_s + *failure);
        return;
    }
    reloadCustomerList(state, list);
    window.accept();
}

void revertToUntraded(AppState& state, const MainList& list) {
    if (!takeSelectedCustomer(state, list)) return;
    const FailureReason failure =
        updateCustomer(list.session, state.dbPath, state.selectedId,
                       [](jet::Session& s) { return s.writeFlag("yn", false); });
    if (failure) {
        AppMessageBox::information(&list.window, u"没有转为未成交客户，该客户没有改动。"_s + *failure);
        return;
    }
    const QString customer = selectedCustomerName(list);
    reloadCustomerList(state, list);
    reportDone(list, u"已转为未成交客户："_s + customer);
}

void deleteCustomer(AppState& state, const MainList& list) {
    state.selectedId = selectedCustomerId(list);
    if (state.selectedId <= 0) return;
    if (selectedCustomerDamaged(list)) {
        AppMessageBox::information(&list.window, damagedCustomerMessage());
        return;
    }
    // The question names the customer, so that the right one goes.
    const int row = selectedListRow(list);
    const QString customer = list.model.cellText(row, CustomerListModel::CustomerColumn);
    const QString ourAccount = list.model.cellText(row, CustomerListModel::OurAccountColumn);
    if (AppMessageBox::question(&list.window, deleteQuestionText(customer, ourAccount)) !=
        AppMessageBox::Answer::Yes)
        return;
    if (const FailureReason failure = deleteRow(list.session, state.dbPath, state.selectedId)) {
        AppMessageBox::information(&list.window, u"没有删除该客户。"_s + *failure);
        return;
    }
    reloadCustomerList(state, list);
    reportDone(list, u"已删除客户："_s + customer);
}
