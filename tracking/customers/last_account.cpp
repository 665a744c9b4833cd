/*
 * Keeps one string under editor/lastAccount in a per-user INI settings file; each call makes its
 * own QSettings object.
 */
#include "last_account.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"editor/lastAccount"_s;

}  // namespace

QString lastSavedAccount() {
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"qilu"_s, u"qilu"_s);
    return settings.value(kKey).toString();
}

void rememberSavedAccount(const QString& account) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"qilu"_s, u"qilu"_s);
    settings.setValue(kKey, account);
}
