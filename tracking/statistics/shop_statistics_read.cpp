/*
 * Reads every customer of the file's "tbcust" rows in one pass, keeping only the seat, the three
 * dates, the traded flag and the damaged mark. It then fills in each customer's planned follow-up
 * from a second read, matched by customer id. The rows are opened, walked and closed before the
 * plans are read, and the session is disconnected on every way out. A stop request ends the pass
 * with `ok` still false.
 */
#include "shop_statistics_read.h"

#include "follow_up_plans.h"
#include "session.h"
#include "store_failure_text.h"
#include "store_session.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

StatisticsRead readStatisticsCustomers(jet::Session& session, const QString& dbPath,
                                       const std::atomic<bool>* stop) {
    StatisticsRead read;
    if (!session.connect(dbPath.toUtf8().toStdString(), jet::kDatabasePassword) ||
        !session.openRows("tbcust")) {
        read.failure = storeFailureReason(session, dbPath);
        session.disconnect();
        return read;
    }
    const int n = session.rowCount();
    // A negative row count would wrap to a huge size_t, so the reserve is clamped at zero.
    read.customers.reserve(size_t(std::max(n, 0)));
    // A shop has a handful of seats: each text is converted once.
    std::unordered_map<std::string, QString> seats;
    // Kept in step with read.customers: index i of both is the same row, which lets the plans be
    // matched after the rows are closed.
    std::vector<qint32> ids;
    ids.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            session.closeRows();
            session.disconnect();
            return read;
        }
        StatisticsCustomer c;
        const std::string seat = session.readText("wang2");
        auto found = seats.find(seat);
        if (found == seats.end()) found = seats.emplace(seat, QString::fromStdString(seat)).first;
        c.seat = found->second;
        c.firstConsultation = session.readDate("time1");
        c.lastFollowUp = session.readDate("time2");
        c.tradeDate = session.readDate("time3");
        c.traded = session.readInteger("yn") != 0;
        c.damaged = session.currentRowDamaged();
        ids.push_back(session.readInteger("id"));
        read.customers.push_back(std::move(c));
        session.nextRow();
    }
    session.closeRows();
    // The plans are read only after closeRows, on the same session. A customer without a plan gets
    // 0.0, which is plannedFollowUp's "none".
    const QHash<qint32, double> plans = readFollowUpPlans(session);
    for (size_t i = 0; i < ids.size(); ++i) read.customers[i].plannedFollowUp = plans.value(ids[i], 0.0);
    session.disconnect();
    read.ok = true;
    return read;
}
