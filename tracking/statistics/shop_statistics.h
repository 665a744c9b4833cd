// The shop's inquiry conversion: of the customers who asked, how many bought,
// per seat (our account) and per month of first consultation, and how many
// days they took. Rows in, figures out: no store pass and no widgets, so the
// figures can be checked by hand.
//
// The rows are prepared once (dates turned into calendar days, seats into
// numbers, the due rule applied at the time of reading); every filter change
// then only counts over the prepared rows.
//
// Honest figures: a customer whose first consultation or trade date is
// missing, or impossible (the trade before the first consultation, a date
// after today), still counts as asked and, when traded, as bought; it is left
// out of the day figures (median, buckets) and counted in the note instead.
// Without a first consultation date it has no month either. Damaged rows (the
// file could not give them in full) are left out and counted.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// One customer as the figures need it: the file's values as read.
struct StatisticsCustomer {
    QString seat;                  // our account (wang2) as stored; empty: none
    double firstConsultation = 0;  // time1, OLE date; 0: no value
    double lastFollowUp = 0;       // time2
    double plannedFollowUp = 0;    // the planned next follow-up (follow_up_plans.h); 0: none
    double tradeDate = 0;          // time3
    bool traded = false;           // yn
    bool damaged = false;
};

// Every customer read, prepared for counting.
struct PreparedStatistics {
    struct Row {
        int seat = 0;         // index into seats
        qint64 firstDay = 0;  // Julian day; 0: missing
        qint64 tradeDay = 0;  // Julian day; 0: missing (or not traded)
        bool traded = false;
        bool due = false;                  // due for a follow-up at `today`
        bool followedUpLast7Days = false;  // last follow-up within today and the 6 days before
    };
    std::vector<QString> seats;  // seat texts, sorted; "" (none) last when present
    std::vector<Row> rows;       // whole rows only
    int damagedRows = 0;
    QDate today;
    QDate earliestFirstDay;  // the range the file's first consultation dates span
    QDate latestFirstDay;
};

// `now` decides "today", the due follow-ups (with `followUpDays`, the same
// rule the main list marks them by) and the last 7 days.
PreparedStatistics prepareStatistics(const std::vector<StatisticsCustomer>& customers, const QDateTime& now,
                                     int followUpDays);

struct StatisticsFilter {
    // First consultation day, both ends included; none: no bound. A bound
    // leaves out the customers without a first consultation date.
    std::optional<QDate> from, to;
    // An index into PreparedStatistics::seats; none: all seats.
    std::optional<int> seat;
};

// The days-to-trade buckets: 0, 1, 2-3, 4-7, 8-14, 15-30 and over 30 days.
inline constexpr int kDayBucketCount = 7;
int dayBucketOf(qint64 days);
QString dayBucketName(int bucket);  // "0天", "1天", "2–3天", ..., "30天以上"

struct SeatFigures {
    int seat = -1;  // index into seats; -1 for the total
    int asked = 0;
    int traded = 0;
    std::optional<double> medianDays;
    int due = 0;
    int followedUpLast7Days = 0;
};

struct MonthFigures {
    QDate month;  // its first day
    int newCustomers = 0;
    int traded = 0;
};

struct ShopStatistics {
    std::vector<SeatFigures> seats;  // in the order of PreparedStatistics::seats, seats with customers only
    SeatFigures total;
    std::vector<MonthFigures> months;  // every month holding customers, oldest first
    std::array<int, kDayBucketCount> daysToTrade{};
    int missingDates = 0;     // no first consultation date, or traded without a trade date
    int impossibleDates = 0;  // trade before first consultation, or a date after today
    int withoutMonth = 0;     // no first consultation date
    int damagedRows = 0;
};

ShopStatistics computeShopStatistics(const PreparedStatistics& prepared, const StatisticsFilter& filter);

// The median of `values` (reordered): the middle value, or the mean of the two
// middle values for an even count; none for no values.
std::optional<double> medianOf(std::vector<qint64>& values);

// Conversion as shown: "42.9%" (one decimal); "—" when nobody asked.
QString conversionText(int asked, int traded);
// A median as shown: "3", "2.5"; "—" for none.
QString medianText(const std::optional<double>& median);
// "（未指定）" for the empty seat, otherwise the seat as stored.
QString seatDisplayName(const QString& seat);
// "2026年3月".
QString monthDisplayName(QDate month);

// The sentences under the tables; empty when every row was whole and every
// date usable.
QString statisticsNote(const ShopStatistics& figures);
