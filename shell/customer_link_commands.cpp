/*
 * Reads the Wangwang ID from the selected row of the main list and passes it to the contact or
 * profile action.
 */
#include "customer_link_commands.h"

#include "customer_links.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_list.h"

namespace {

QString selectedWangwangId(const MainList& list) {
    // When no row is selected the row is negative, and the empty ID is passed on.
    const int row = selectedListRow(list);
    return row < 0 ? QString() : list.model.cellText(row, CustomerListModel::CustomerColumn);
}

}  // namespace

void contactSelectedCustomer(const MainList& list) {
    contactCustomer(selectedWangwangId(list));
}

void openSelectedCustomerProfile(const MainList& list) {
    openCustomerProfile(selectedWangwangId(list));
}
