/*
 * Loads every row of the tbcust table through a jet::Session into StatisticsCustomer records. The
 * order is to connect and open the rows, read each row's fields and step with nextRow, then close
 * the rows and disconnect. When the open fails, failure holds the reason. When stop is set, the
 * loop returns early with the customers read so far. ok is set only after every row has been read.
 */
#include "tracking/shop_statistics_read.h"

#include "store/session.h"
#include "store/store_session.h"
#include "tracking/store_failure_text.h"

#include <algorithm>
#include <string>
#include <unordered_map>

StatisticsRead readStatisticsCustomers(jet::Session& session, const QString& dbPath,
                                       const std::atomic<bool>* stop) {
    StatisticsRead read;
    if (!session.connect(dbPath.toUtf8().toStdString(), jet::kDatabasePassword) ||
        !session.openRows("tbcust")) {
        read.failure = storeFailureReason(session);
        session.disconnect();
        return read;
    }
    const int n = session.rowCount();
    // A negative row count reserves nothing, and the loop below does not run.
    read.customers.reserve(size_t(std::max(n, 0)));
    // A shop has a handful of seats: each text is converted once.
    std::unordered_map<std::string, QString> seats;
    for (int i = 0; i < n; ++i) {
        // The flag is checked before each row; a relaxed load is enough for a plain stop request.
        if (stop && stop->load(std::memory_order_relaxed)) {
            session.closeRows();
            session.disconnect();
            return read;
        }
        StatisticsCustomer c;
        const std::string seat = session.readText("wang2");
        auto found = seats.find(seat);
        // For example, 10,000 rows spread over three seats need only three conversions.
        if (found == seats.end()) found = seats.emplace(seat, QString::fromStdString(seat)).first;
        c.seat = found->second;
        c.firstConsultation = session.readDate("time1");
        c.lastFollowUp = session.readDate("time2");
        c.tradeDate = session.readDate("time3");
        c.traded = session.readInteger("yn") != 0;
        // Damaged rows are still returned, with the flag set for the caller.
        c.damaged = session.currentRowDamaged();
        read.customers.push_back(std::move(c));
        session.nextRow();
    }
    session.closeRows();
    session.disconnect();
    read.ok = true;
    return read;
}
