#include "customer_links.h"

#include "addresses.h"
#include "contact_window.h"
#include "default_browser.h"

#include <QUrl>

void contactCustomer(const QString& wangwangId) {
    // The address carries its escapes already; tolerant parsing keeps them as they are.
    ContactWindow::obtain().navigate(QUrl(contactAddress(wangwangId), QUrl::TolerantMode));
}

void openCustomerProfile(const QString& wangwangId) {
    openInDefaultBrowser(profileAddress(wangwangId));
}
