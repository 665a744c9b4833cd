/*
 * Works in two stages. prepareStatistics converts StatisticsCustomer records once, against a fixed
 * "now", into compact rows: a seat index, Julian day numbers and flags. computeShopStatistics can
 * then run repeatedly with different StatisticsFilter values over those rows. It sums figures per
 * seat, per month of first consultation and for the whole shop, and takes medians of the days to a
 * trade. Day 0 stands for a missing date throughout. The remaining functions turn the figures into
 * display text.
 */
#include "shop_statistics.h"

#include "date_text.h"
#include "due_follow_ups.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// The day of the value 0 stands for a date without a value (and for values
// no calendar holds).
qint64 dayOrMissing(double oleDate) {
    const QDate day = calendarDayOf(oleDate);
    return day == QDate(1899, 12, 30) ? 0 : day.toJulianDay();
}

bool inFilter(const PreparedStatistics::Row& row, const StatisticsFilter& filter) {
    if (filter.seat && row.seat != *filter.seat) return false;
    if (!filter.from && !filter.to) return true;
    // When either date bound is set, a row without a first day is left out; with no bounds it
    // counts.
    if (row.firstDay == 0) return false;
    // Both bounds are inclusive, compared as Julian days.
    if (filter.from && row.firstDay < filter.from->toJulianDay()) return false;
    if (filter.to && row.firstDay > filter.to->toJulianDay()) return false;
    return true;
}

}  // namespace

PreparedStatistics prepareStatistics(const std::vector<StatisticsCustomer>& customers, const QDateTime& now,
                                     int followUpDays) {
    PreparedStatistics prepared;
    prepared.today = now.date();
    const double nowOle = oleDateTimeOf(now);
    const qint64 today = prepared.today.toJulianDay();

    // Seats sorted by their text, the empty one (no account) last.
    std::map<QString, int> seatIndex;
    // Damaged rows add no seats, so a seat used only by damaged rows is not listed.
    for (const StatisticsCustomer& c : customers)
        if (!c.damaged) seatIndex.emplace(c.seat, 0);
    // The map is in QString order, where the empty seat comes first. It is skipped here and
    // appended last, so {"", "A", "B"} gives A=0, B=1 and ""=2.
    for (auto& [seat, index] : seatIndex)
        if (!seat.isEmpty()) {
            index = int(prepared.seats.size());
            prepared.seats.push_back(seat);
        }
    if (auto none = seatIndex.find(QString()); none != seatIndex.end()) {
        none->second = int(prepared.seats.size());
        prepared.seats.push_back(QString());
    }

    prepared.rows.reserve(customers.size());
    qint64 earliest = 0, latest = 0;
    const QString* lastSeat = nullptr;
    int lastIndex = 0;
    for (const StatisticsCustomer& c : customers) {
        if (c.damaged) {
            ++prepared.damagedRows;
            continue;
        }
        PreparedStatistics::Row row;
        // Neighbouring rows mostly share their seat: skip the map then.
        if (!lastSeat || *lastSeat != c.seat) {
            // lastSeat points into customers, which lives longer than this loop.
            lastSeat = &c.seat;
            // at() always finds the seat, because every seat of an undamaged row was inserted
            // above.
            lastIndex = seatIndex.at(c.seat);
        }
        row.seat = lastIndex;
        row.firstDay = dayOrMissing(c.firstConsultation);
        row.traded = c.traded;
        row.tradeDay = c.traded ? dayOrMissing(c.tradeDate) : 0;
        // Traded customers are never due, as in the main list.
        row.due = !c.traded && isFollowUpDue(c.lastFollowUp, c.plannedFollowUp, nowOle, followUpDays);
        const qint64 followUpDay = dayOrMissing(c.lastFollowUp);
        // The window runs from today-6 to today inclusive: with today as J, a follow-up on J-6
        // counts and one on J-7 does not.
        row.followedUpLast7Days = followUpDay != 0 && followUpDay <= today && followUpDay > today - 7;
        if (row.firstDay != 0) {
            // earliest uses 0 to mean that no dated row has been seen yet.
            earliest = earliest == 0 ? row.firstDay : std::min(earliest, row.firstDay);
            latest = std::max(latest, row.firstDay);
        }
        prepared.rows.push_back(row);
    }
    if (earliest != 0) {
        prepared.earliestFirstDay = QDate::fromJulianDay(earliest);
        prepared.latestFirstDay = QDate::fromJulianDay(latest);
    }
    return prepared;
}

int dayBucketOf(qint64 days) {
    // Examples: 1 day gives bucket 1, 5 days give bucket 3 (4 to 7 days), and 31 days give bucket
    // 6.
    if (days <= 0) return 0;
    if (days == 1) return 1;
    if (days <= 3) return 2;
    if (days <= 7) return 3;
    if (days <= 14) return 4;
    if (days <= 30) return 5;
    return 6;
}

QString dayBucketName(int bucket) {
    static const QStringList names = {u"0天"_s,    u"1天"_s,     u"2–3天"_s,   u"4–7天"_s,
                                      u"8–14天"_s, u"15–30天"_s, u"30天以上"_s};
    // A bucket outside 0 to 6 gives an empty string.
    return names.value(bucket);
}

// values is reordered in place. For an even count, the lower middle is the largest element left of
// the partition: {9,1,4,6} gives upper 6 and lower 4, so the median is 5.
std::optional<double> medianOf(std::vector<qint64>& values) {
    if (values.empty()) return std::nullopt;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + qsizetype(middle), values.end());
    const double upper = double(values[middle]);
    if (values.size() % 2 == 1) return upper;
    const double lower = double(*std::max_element(values.begin(), values.begin() + qsizetype(middle)));
    return (lower + upper) / 2.0;
}

ShopStatistics computeShopStatistics(const PreparedStatistics& prepared, const StatisticsFilter& filter) {
    ShopStatistics figures;
    figures.damagedRows = prepared.damagedRows;
    const qint64 today = prepared.today.toJulianDay();

    std::vector<SeatFigures> bySeat(prepared.seats.size());
    std::vector<std::vector<qint64>> seatDays(prepared.seats.size());
    std::vector<qint64> allDays;
    // A year*12+month key sorts the months in calendar order.
    std::map<qint64, MonthFigures> byMonth;  // keyed by year * 12 + month

    for (const PreparedStatistics::Row& row : prepared.rows) {
        if (!inFilter(row, filter)) continue;
        SeatFigures& seat = bySeat[size_t(row.seat)];
        ++seat.asked;
        seat.traded += row.traded;
        seat.due += row.due;
        seat.followedUpLast7Days += row.followedUpLast7Days;

        // A missing first day counts both as a missing date and as a row without a month.
        if (row.firstDay == 0) {
            ++figures.missingDates;
            ++figures.withoutMonth;
        } else {
            const QDate first = QDate::fromJulianDay(row.firstDay);
            MonthFigures& month = byMonth[qint64(first.year()) * 12 + first.month()];
            if (!month.month.isValid()) month.month = QDate(first.year(), first.month(), 1);
            ++month.newCustomers;
            month.traded += row.traded;
        }
        // A first day in the future has already been counted for its seat and month; here it is
        // only kept out of the days to trade.
        if (row.firstDay != 0 && row.firstDay > today) {
            ++figures.impossibleDates;
            continue;
        }
        // Rows that did not trade, or have no first day, take no part in the days-to-trade
        // figures.
        if (!row.traded || row.firstDay == 0) continue;
        if (row.tradeDay == 0) {
            ++figures.missingDates;
        } else if (row.tradeDay < row.firstDay || row.tradeDay > today) {
            ++figures.impossibleDates;
        } else {
            const qint64 days = row.tradeDay - row.firstDay;
            seatDays[size_t(row.seat)].push_back(days);
            allDays.push_back(days);
            ++figures.daysToTrade[size_t(dayBucketOf(days))];
        }
    }

    for (size_t i = 0; i < bySeat.size(); ++i) {
        SeatFigures& seat = bySeat[i];
        // Seats with no rows left after filtering are left out, and each kept seat records its
        // index into prepared.seats.
        if (seat.asked == 0) continue;
        seat.seat = int(i);
        seat.medianDays = medianOf(seatDays[i]);
        figures.total.asked += seat.asked;
        figures.total.traded += seat.traded;
        figures.total.due += seat.due;
        figures.total.followedUpLast7Days += seat.followedUpLast7Days;
        figures.seats.push_back(seat);
    }
    // The shop median is taken over all days pooled together, not over the seat medians.
    figures.total.medianDays = medianOf(allDays);
    figures.months.reserve(byMonth.size());
    for (const auto& [key, month] : byMonth) figures.months.push_back(month);
    return figures;
}

QString conversionText(int asked, int traded) {
    if (asked <= 0) return u"—"_s;
    // For example, 3 trades out of 8 asked give "37.5%".
    return QString::number(100.0 * traded / asked, 'f', 1) + u'%';
}

QString medianText(const std::optional<double>& median) {
    if (!median) return u"—"_s;
    // A whole median is shown without decimals: 5.0 shows as "5" and 4.5 as "4.5".
    return QString::number(*median, 'f', *median == std::floor(*median) ? 0 : 1);
}

QString seatDisplayName(const QString& seat) {
    return seat.isEmpty() ? u"（未指定）"_s : seat;
}

QString monthDisplayName(QDate month) {
    return u"%1年%2月"_s.arg(month.year()).arg(month.month());
}

QString statisticsNote(const ShopStatistics& figures) {
    QStringList sentences;
    const int apart = figures.missingDates + figures.impossibleDates;
    if (apart > 0) {
        QStringList kinds;
        if (figures.missingDates > 0) kinds << u"%1 位缺少日期"_s.arg(figures.missingDates);
        if (figures.impossibleDates > 0)
            kinds << u"%1 位日期不合理（成交早于首次咨询，或日期在今天之后）"_s.arg(figures.impossibleDates);
        QString sentence = u"注：%1，仍计入咨询和成交客户，不计入成交天数"_s.arg(kinds.join(u"，"_s));
        if (figures.withoutMonth > 0)
            sentence += u"；其中 %1 位没有首次咨询日期，不计入月份"_s.arg(figures.withoutMonth);
        sentences << sentence + u'。';
    }
    if (figures.damagedRows > 0)
        sentences << u"%1 行数据已损坏，无法完整读出，未计入统计。"_s.arg(figures.damagedRows);
    // Each sentence ends with its own full stop, so they are joined with nothing in between; when
    // there is nothing to report the result is empty.
    return sentences.join(QString());
}
