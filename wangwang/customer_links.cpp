#include "customer_links.h"

#include "addresses.h"
#include "default_browser.h"

void contactCustomer(const QString& /*wangwangId*/) {
    // The hidden contact browser is not built yet.
}

void openCustomerProfile(const QString& wangwangId) {
    openInDefaultBrowser(profileAddress(wangwangId));
}
