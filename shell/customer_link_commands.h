// "联系客户" and "查询客户" of the list's context menu: they act on the
// customer Wangwang ID of the selected row, read through the list's model.
#pragma once

struct MainList;

// Starts a Wangwang conversation with the selected customer (the empty ID
// when no row is selected).
void contactSelectedCustomer(const MainList& list);
// Opens the selected customer's member profile in the default browser.
void openSelectedCustomerProfile(const MainList& list);
