// The one read pass behind the statistics: every customer of the file, only
// the columns the figures need. Plain store work, no widgets: it runs on a
// worker thread with a session of its own (a session belongs to one thread).
#pragma once

#include "shop_statistics.h"

#include <QString>

#include <atomic>
#include <vector>

namespace jet {
class Session;
}

struct StatisticsRead {
    bool ok = false;
    QString failure;  // why the file could not be read, for the window
    std::vector<StatisticsCustomer> customers;
};

// connect, openRows "tbcust", every row, closeRows, disconnect. When `stop`
// turns true the pass ends early and the result is not ok.
StatisticsRead readStatisticsCustomers(jet::Session& session, const QString& dbPath,
                                       const std::atomic<bool>* stop = nullptr);
