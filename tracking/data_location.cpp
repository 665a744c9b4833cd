/*
 * Decides and keeps where the customers are stored. QILU_DATABASE, when non-empty, overrides the
 * location saved under the dataLocation settings key. saveDataLocation refuses a server address
 * that carries a password. testDataLocation opens one short-lived session and turns a failed
 * connect into a single line for the user.
 */
#include "tracking/data_location.h"

#include "server/pg_connection.h"
#include "store/store_session.h"
#include "tracking/session_factory.h"
#include "tracking/store_failure_text.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const auto kSettingsKey = u"dataLocation"_s;

}  // namespace

bool dataLocationFromEnvironment() {
    return !qEnvironmentVariable("QILU_DATABASE").isEmpty();
}

QString chosenDataLocation() {
    const QString overridden = qEnvironmentVariable("QILU_DATABASE");
    if (!overridden.isEmpty()) return overridden;
    // An unset key gives an empty string, which stands for the file.
    return QSettings().value(kSettingsKey).toString();
}

bool locationHasPassword(const QString& location) {
    return pgstore::addressHasPassword(location.toStdString());
}

bool saveDataLocation(const QString& location) {
    if (isServerLocation(location) && locationHasPassword(location)) return false;
    QSettings settings;
    // Saving an empty location removes the key instead of storing an empty value, so
    // chosenDataLocation reads nothing back.
    if (location.isEmpty())
        settings.remove(kSettingsKey);
    else
        settings.setValue(kSettingsKey, location);
    return true;
}

QString testDataLocation(const QString& location) {
    std::unique_ptr<jet::Session> session = makeSession();
    if (session->connect(location.toStdString(), jet::kDatabasePassword)) {
        session->disconnect();
        return {};
    }
    QString why;
    // Known causes get a plain Chinese reason; any other cause falls back to the store's own
    // wording.
    switch (session->lastFailureCause()) {
        case jet::FailureCause::WrongPassword:
            why = u"身份验证失败（密码请写在 ~/.pgpass 中）"_s;
            break;
        case jet::FailureCause::Missing:
            why = u"服务器上没有这个数据库"_s;
            break;
        case jet::FailureCause::NotDatabase:
            why = u"该数据库中已有同名的其他表，程序不会改动它们"_s;
            break;
        default:
            why = storeFailureReason(*session);
            break;
    }
    // The detail names the address without its password.
    return u"%1：%2\n%3"_s.arg(locationForDisplay(location), why,
                               QString::fromStdString(session->lastFailureDetail()));
}
