// Planned next follow-ups ("下次跟进…"): when a customer is next to be
// followed up, kept in the file's table qilu_plan (one row per customer:
// custid = the tbcust id, plantime = the planned local date-time as an OLE
// date). Older copies of the program never read that table; a file without it
// gets it from the first plan saved (the store adds it in the same pass).
//
// A customer with a planned time is due from that time on and not before,
// whatever the follow-up period says (isFollowUpDue in due_follow_ups.h).
// Recording a follow-up ends the plan or replaces it with the next time given;
// deleting the customer removes it.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

struct CustomerListRow;

namespace jet {
class Session;
}

// The quick choices of the plan box. Each lands at 09:00 (the start of the
// working day) of: the next day; the third day from today; the next Monday
// (a week on from a Monday). Custom keeps whatever the date box holds.
enum class PlanChoice { Tomorrow, InThreeDays, NextWeek, Custom };
QDateTime plannedTimeOf(PlanChoice choice, const QDateTime& now);
// "明天", "3天后", "下周", "自定".
QString planChoiceText(PlanChoice choice);

// Every plan of the file `session` is connected to: customer id -> planned
// time (OLE date). Empty when the file has no plan or cannot be read. Of two
// rows for one customer the later one (higher id) counts. The connection
// stays open; the row set is closed.
QHash<qint32, double> readFollowUpPlans(jet::Session& session);

// Sets the planned time of the loaded rows from `plans` (0: none).
void applyFollowUpPlans(std::vector<CustomerListRow>& rows, const QHash<qint32, double>& plans);

// Stores `when` as the plan of customer `id` (replacing its plan), or, with
// nullopt, removes its plan; one write pass each. False when the file cannot
// be written (the plan is then as it was).
bool saveFollowUpPlan(jet::Session& session, const QString& dbPath, qint32 id, std::optional<QDateTime> when);
// Removes the plan of customer `id` on `session`'s open connection (the
// delete of the customer, in the same connection); true also when it had none.
bool removeFollowUpPlan(jet::Session& session, qint32 id);

// The customers whose planned time lies in (after, upTo]: those that came due
// between two looks at the clock, in list order.
std::vector<qint32> plansComingDue(const std::vector<CustomerListRow>& rows, double after, double upTo);
