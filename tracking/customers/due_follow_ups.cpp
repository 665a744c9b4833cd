#include "due_follow_ups.h"

#include "date_text.h"
#include "store_session.h"
#include "text_number.h"

#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Rows 1 and 3 belong to the accounts and the skin; ours is above them.
constexpr const char* kSettingsRowsAbove3 = "qilu_ww where id>=4";

QString settingPrefix() {
    return u"跟进周期="_s;
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Moves the open row set to the row holding the setting; its text, or
// nothing when no row holds it (the row set is then past its end).
std::optional<QString> findSettingRow(jet::Session& session) {
    const int n = session.rowCount();
    for (int i = 0; i < n; ++i) {
        const QString text = QString::fromStdString(session.readText("ww"));
        if (text.startsWith(settingPrefix())) return text;
        session.nextRow();
    }
    return std::nullopt;
}

}  // namespace

double oleDateTimeOf(const QDateTime& when) {
    return oleDateOf(when.date()) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

bool isFollowUpDue(double lastFollowUp, double now, int days) {
    return calendarDayOf(lastFollowUp).daysTo(calendarDayOf(now)) >= days;
}

bool isFollowUpDue(double lastFollowUp, double plannedFollowUp, double now, int days) {
    if (plannedFollowUp != 0.0) return now >= plannedFollowUp;
    return isFollowUpDue(lastFollowUp, now, days);
}

int readFollowUpDays(jet::Session& session, const QString& dbPath) {
    if (!session.connect(utf8(dbPath), jet::kDatabasePassword)) return kDefaultFollowUpDays;
    std::optional<QString> text;
    if (session.openRows(kSettingsRowsAbove3)) text = findSettingRow(session);
    session.closeRows();
    session.disconnect();
    if (!text) return kDefaultFollowUpDays;
    const qint32 days = textToInteger(QStringView(*text).mid(settingPrefix().size()));
    return days >= 1 && days <= kMaximumFollowUpDays ? days : kDefaultFollowUpDays;
}

bool saveFollowUpDays(jet::Session& session, const QString& dbPath, int days) {
    if (days < 1 || days > kMaximumFollowUpDays) return false;
    if (!session.connect(utf8(dbPath), jet::kDatabasePassword)) return false;
    bool ok = session.openRows(kSettingsRowsAbove3);
    // The first save adds the row; later ones change it in place.
    if (ok && !findSettingRow(session)) ok = session.addRow();
    ok = ok && session.writeText("ww", utf8(settingPrefix() + QString::number(days)));
    ok = ok && session.updateRow();
    session.closeRows();
    session.disconnect();
    return ok;
}
