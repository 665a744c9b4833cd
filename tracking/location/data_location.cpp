/*
 * Chooses, keeps and checks where the customers are stored; a non-empty QILU_DATABASE wins over
 * the dataLocation settings key. checkDataLocation makes one session, connects once, and returns
 * both the user's line and the failure cause. testDataLocation keeps only the line.
 * connectDataLocation loops on the check: while a server fails on a password that neither the
 * address nor ~/.pgpass gives, it prompts the user and remembers the typed password for the run.
 * The loop ends when the failure is something else, the connection works, or the user gives up.
 */
#include "data_location.h"

#include "pg_connection.h"
#include "server_password_window.h"
#include "session_factory.h"
#include "store_failure_text.h"
#include "store_session.h"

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
    return QSettings().value(kSettingsKey).toString();
}

bool locationHasPassword(const QString& location) {
    return pgstore::addressHasPassword(location.toStdString());
}

bool saveDataLocation(const QString& location) {
    if (isServerLocation(location) && locationHasPassword(location)) return false;
    QSettings settings;
    if (location.isEmpty())
        settings.remove(kSettingsKey);
    else
        settings.setValue(kSettingsKey, location);
    return true;
}

namespace {

// The cause travels with the text, so connectDataLocation can tell a password failure from the
// others.
struct LocationCheck {
    QString problem;  // empty: fine
    jet::FailureCause cause = jet::FailureCause::None;
};

LocationCheck checkDataLocation(const QString& location) {
    std::unique_ptr<jet::Session> session = makeSession();
    if (session->connect(location.toStdString(), jet::kDatabasePassword)) {
        // Success only proves that the location works; the session is closed at once.
        session->disconnect();
        return {};
    }
    QString why;
    switch (session->lastFailureCause()) {
        case jet::FailureCause::WrongPassword:
            why = u"身份验证失败（密码可写在 ~/.pgpass 中，或在提示时输入）"_s;
            break;
        case jet::FailureCause::Missing:
            why = u"服务器上没有这个数据库"_s;
            break;
        case jet::FailureCause::Refused:
            // The detail says what: a setting the address gives wrongly
            // (sslmode=...), or a request the server did not take.
            why = isServerLocation(location) ? u"服务器不接受这个地址或请求"_s
                                             : storeFailureReason(*session, location);
            break;
        case jet::FailureCause::NotDatabase:
            why = u"该数据库中已有同名的其他表，程序不会改动它们"_s;
            break;
        default:
            why = storeFailureReason(*session, location);
            break;
    }
    // The detail names the address without its password.
    return {u"%1：%2\n%3"_s.arg(locationForDisplay(location), why,
                                QString::fromStdString(session->lastFailureDetail())),
            session->lastFailureCause()};
}

}  // namespace

QString testDataLocation(const QString& location) {
    return checkDataLocation(location).problem;
}

QString connectDataLocation(const QString& location, QWidget* parent) {
    const std::string address = location.toStdString();
    // afterWrongOne is false only on the first pass, so the prompt knows whether a typed password
    // was already refused.
    for (bool afterWrongOne = false;; afterWrongOne = true) {
        const LocationCheck check = checkDataLocation(location);
        // A wrong password from the address or ~/.pgpass is said, not asked for.
        if (check.cause != jet::FailureCause::WrongPassword || !isServerLocation(location) ||
            !pgstore::connectionNeedsPassword(address))
            return check.problem;
        const std::optional<QString> typed =
            askServerPassword(parent, locationForDisplay(location), afterWrongOne);
        // Cancelling, or typing nothing, drops any password remembered for this run, and the last
        // problem is returned.
        if (!typed || typed->isEmpty()) {
            pgstore::forgetPasswordForRun(address);
            return check.problem;
        }
        // The next pass of the loop reconnects with the typed password; another wrong one prompts
        // again.
        pgstore::rememberPasswordForRun(address, typed->toStdString());
    }
}
