// Which untraded customers are due for a follow-up, and the setting
// "跟进周期" (days) that decides it.
//
// The setting lives in a row of qilu_ww of its own, above rows 1 and 3 (older
// copies of the program read only those two), its ww text "跟进周期=N". Its id
// is an AutoNumber given when the row is first saved, so the row is found by
// that text among the rows above 3.
#pragma once

#include <QDateTime>
#include <QString>

namespace jet {
class Session;
}

inline constexpr int kDefaultFollowUpDays = 3;
inline constexpr int kMaximumFollowUpDays = 365;

// The OLE date (days since 1899-12-30, time of day as the fraction) of a
// local date and time.
double oleDateTimeOf(const QDateTime& when);

// Whether a customer whose last follow-up was `lastFollowUp` (an OLE date; 0,
// no value, counts as never) is due at `now`: its calendar day lies `days` or
// more days before today.
bool isFollowUpDue(double lastFollowUp, double now, int days);
// The same for a customer that may have a planned next follow-up
// (`plannedFollowUp`, an OLE date; 0 for none): with a plan, due from the
// planned time on and not before, whatever the period says.
bool isFollowUpDue(double lastFollowUp, double plannedFollowUp, double now, int days);

// The follow-up period stored in the file at `dbPath`: kDefaultFollowUpDays
// when the file cannot be read or holds no valid setting.
int readFollowUpDays(jet::Session& session, const QString& dbPath);

// Stores the period (1..kMaximumFollowUpDays) in one write pass; false when
// the value is out of range or the pass failed.
bool saveFollowUpDays(jet::Session& session, const QString& dbPath, int days);
