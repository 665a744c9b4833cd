#include "shell/customer_link_commands.h"

#include "tracking/customer_list.h"
#include "tracking/customer_list_model.h"
#include "tracking/main_list.h"
#include "wangwang/customer_links.h"

namespace {

QString selectedWangwangId(const MainList& list) {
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
