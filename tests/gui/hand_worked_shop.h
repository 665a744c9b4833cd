// A small shop whose statistics are worked out by hand in the tests: three
// seats (one of them "no account"), thirteen customers over five months, with
// a missing first consultation date, a traded customer without a trade date,
// a trade before the first consultation and dates after today.
#pragma once

#include "date_text.h"
#include "shop_statistics.h"

#include <QDateTime>

#include <vector>

namespace statstest {

using namespace Qt::StringLiterals;

// Today in every case: 2026-03-20 12:00; the follow-up period 3 days.
inline const QDateTime kNow(QDate(2026, 3, 20), QTime(12, 0));
constexpr int kFollowUpDays = 3;

inline double at(int y, int m, int d, double hour = 10) {
    return oleDateOf(QDate(y, m, d)) + hour / 24.0;
}

inline StatisticsCustomer customer(const QString& seat, double first, double followUp, double trade,
                                   bool traded) {
    StatisticsCustomer c;
    c.seat = seat;
    c.firstConsultation = first;
    c.lastFollowUp = followUp;
    c.tradeDate = trade;
    c.traded = traded;
    return c;
}

// The shop every window test and this one work on (the numbers in the
// comments are the customers' numbers in the expected figures).
inline std::vector<StatisticsCustomer> handWorkedShop() {
    const QString a = u"A店小二"_s, b = u"B客服"_s;
    return {
        customer(a, at(2026, 1, 5), at(2026, 1, 6), at(2026, 1, 5, 18), true),        // 1: 0 days
        customer(a, at(2026, 1, 10, 23), at(2026, 3, 18), at(2026, 1, 12, 1), true),  // 2: 2 calendar days
        customer(a, at(2026, 2, 1), at(2026, 2, 1), at(2026, 2, 11), true),           // 3: 10 days
        customer(a, at(2026, 2, 15), at(2026, 3, 19), 0, false),                      // 4: not due yet
        customer(a, at(2026, 3, 1), at(2026, 3, 10), 0, false),                       // 5: due
        customer(b, at(2025, 12, 20), at(2025, 12, 21), at(2026, 1, 25), true),       // 6: 36 days
        customer(b, at(2026, 1, 3), at(2026, 3, 20, 8), at(2026, 1, 8), true),        // 7: 5 days
        customer(b, at(2026, 2, 20), at(2026, 3, 17, 23), 0, false),                  // 8: due (3 days)
        customer(b, at(2026, 3, 5), at(2026, 3, 5), at(2026, 3, 3), true),            // 9: trade before first
        customer(QString(), 0, at(2026, 3, 16), 0, false),                           // 10: no first date, due
        customer(QString(), at(2026, 4, 2), at(2026, 3, 20), at(2026, 4, 3), true),  // 11: in the future
        customer(b, at(2026, 2, 25), at(2026, 2, 25), 0, true),   // 12: traded, no trade date
        customer(a, at(2026, 1, 20), at(2026, 1, 20), 0, false),  // 13: due
    };
}

}  // namespace statstest
