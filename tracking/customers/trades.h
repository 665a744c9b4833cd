// Moving a customer between the views and deleting one, from the main list's
// context menu. Each acts on the selected row's customer (AppState::selectedId)
// and reloads the list after a change. A change the file did not take is
// reported in an "信息：" box and nothing is reloaded; a customer the file
// could not give in full is refused before anything is written. A customer
// that someone else changed or deleted since the list was loaded (the store
// no longer holds it as the list shows it) is left alone: the user is told
// (customerChangedInListText, customerDeletedText) and the list reloads.
#pragma once

#include <QString>

struct AppState;
struct MainList;
class TradeDateWindow;

// After each change the status bar says what was done and to whom
// ("已登记交易：ID", "已转为未成交客户：ID", "已删除客户：ID").

// "登记交易": opens TradeDateWindow modally for the selected customer.
void registerTrade(AppState& state, const MainList& list);

// "确定" of TradeDateWindow: time3 := the window's date-time and yn := true
// for selectedId, then reloads the list and closes the window. When the file
// is not changed the window stays open; a customer changed or deleted
// meanwhile closes it after saying so. Without a selected customer nothing
// changes; the list is still reloaded and the window closed.
void confirmTradeDate(AppState& state, TradeDateWindow& window, const MainList& list);

// "转为未成交客户": yn := false for the selected customer (time3 is kept).
void revertToUntraded(AppState& state, const MainList& list);

// The deletion question: "确定要删除该客户信息吗？" and, below it, the
// customer's Wangwang ID and our account.
QString deleteQuestionText(const QString& customer, const QString& ourAccount);

// "删除客户": asks first ("温馨提示：", Yes/No); does nothing without a selected
// customer or when the answer is No.
void deleteCustomer(AppState& state, const MainList& list);
