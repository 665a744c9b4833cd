/*
 * Works out the quick-choice plan times and their labels, and reads, writes and removes planned
 * follow-ups in the plan table through a store session. readFollowUpPlans builds a
 * customer-to-OLE-date map, which applyFollowUpPlans copies onto loaded list rows. plansComingDue
 * then picks the rows whose plan falls in a time window. saveFollowUpPlan opens and closes its own
 * connection around one change, while removeFollowUpPlan works on a connection that is already
 * open.
 */
#include "follow_up_plans.h"

#include "customer_list_model.h"
#include "ole_date_time.h"
#include "store_session.h"

#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kPlanTable = "qilu_plan";
constexpr int kPlanHour = 9;

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The table plus a filter on one customer, e.g. id 42 gives "qilu_plan where custid=42". It serves
// both as a row source for openRows and as the tail of a delete.
std::string planOf(qint32 id) {
    return std::string(kPlanTable) + " where custid=" + std::to_string(id);
}

}  // namespace

QDateTime plannedTimeOf(PlanChoice choice, const QDateTime& now) {
    const QDate today = now.date();
    QDate day;
    switch (choice) {
        case PlanChoice::Tomorrow:
            day = today.addDays(1);
            break;
        case PlanChoice::InThreeDays:
            day = today.addDays(3);
            break;
        // Wednesday is 3, so 8 − 3 = 5 days on is Monday; a Monday (1) gets 7 and a Sunday (7)
        // gets 1.
        case PlanChoice::NextWeek:
            // Monday is day 1: from any day, the first Monday after today.
            day = today.addDays(8 - today.dayOfWeek());
            break;
        case PlanChoice::Custom:
            // Custom is no day of its own: `now` comes back as given, not moved to 09:00.
            return now;
    }
    return QDateTime(day, QTime(kPlanHour, 0));
}

QString planChoiceText(PlanChoice choice) {
    switch (choice) {
        case PlanChoice::Tomorrow:
            return u"明天"_s;
        case PlanChoice::InThreeDays:
            return u"3天后"_s;
        case PlanChoice::NextWeek:
            return u"下周"_s;
        case PlanChoice::Custom:
            break;
    }
    // Custom breaks out of the switch to this label.
    return u"自定"_s;
}

QHash<qint32, double> readFollowUpPlans(jet::Session& session) {
    QHash<qint32, double> plans;
    // Newest id first, so the first row met for a customer is its latest. When the rows cannot be
    // opened the map is empty and the connection is left as it was.
    if (!session.openRows(std::string(kPlanTable) + " order by id desc")) return plans;
    const int n = session.rowCount();
    for (int i = 0; i < n; ++i, session.nextRow()) {
        // The loop's increment still calls nextRow, so a damaged row is passed over rather than
        // read again.
        if (session.currentRowDamaged()) continue;
        const qint32 customer = session.readInteger("custid");
        const double when = session.readDate("plantime");
        // Newest first: an older row of the same customer does not count.
        if (customer > 0 && when != 0.0 && !plans.contains(customer)) plans.insert(customer, when);
    }
    session.closeRows();
    return plans;
}

void applyFollowUpPlans(std::vector<CustomerListRow>& rows, const QHash<qint32, double>& plans) {
    // A customer missing from the map gets 0.0 (no plan), which clears a plan left from an earlier
    // load.
    for (CustomerListRow& row : rows) row.plannedFollowUp = plans.value(row.id, 0.0);
}

bool removeFollowUpPlan(jet::Session& session, qint32 id) {
    return session.executeStatement("delete * from " + planOf(id));
}

bool saveFollowUpPlan(jet::Session& session, const QString& dbPath, qint32 id,
                      std::optional<QDateTime> when) {
    // A non-positive id is refused before any connection is made.
    if (id <= 0 || !session.connect(utf8(dbPath), jet::kDatabasePassword)) return false;
    bool ok = false;
    if (!when) {
        ok = removeFollowUpPlan(session, id);
    } else if (session.openRows(planOf(id))) {
        // The customer's row changes in place; the first plan adds one.
        ok = session.rowCount() > 0 || (session.addRow() && session.writeText("custid", std::to_string(id)));
        // Once one step of the && chain fails, the later writes and updateRow are skipped and ok
        // stays false.
        ok = ok && session.writeDate("plantime", oleDateOfDateTime(*when));
        ok = ok && session.updateRow();
        session.closeRows();
    }
    // Reached on every path after a successful connect, including a failed openRows.
    session.disconnect();
    return ok;
}

std::vector<qint32> plansComingDue(const std::vector<CustomerListRow>& rows, double after, double upTo) {
    std::vector<qint32> due;
    for (const CustomerListRow& row : rows)
        if (row.plannedFollowUp != 0.0 && row.plannedFollowUp > after && row.plannedFollowUp <= upTo)
            due.push_back(row.id);
    return due;
}
