// The account of ours last saved with a customer from this seat (per user,
// in the "qilu" settings file of the user's configuration folder, not in the
// shared database): a new customer's "我们的旺旺" starts at it.
#pragma once

#include <QString>

// Empty until the first save.
QString lastSavedAccount();
void rememberSavedAccount(const QString& account);
