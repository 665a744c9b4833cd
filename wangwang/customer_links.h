// Starting a Wangwang conversation with a customer and opening the customer's
// Taobao member profile. Both take any text, the empty one included, return
// at once and report nothing.
#pragma once

#include <QString>

// Loads the contact address for `wangwangId` in a hidden browser; loading it
// is what makes the installed Wangwang client open the conversation.
void contactCustomer(const QString& wangwangId);

// Opens the customer's member profile in the default browser.
void openCustomerProfile(const QString& wangwangId);
