// Reading a test's database back through the engine, and holding it the way
// another program would, for the GUI tests of the handlers that write.
#pragma once

#include "os_lock.h"
#include "session_factory.h"
#include "store_session.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guitest {

struct StoredCustomer {
    qint32 id = 0;
    QString wang, wang2, remark;
    double time1 = 0, time2 = 0, time3 = 0;
    bool traded = false;
};

// The current row of an open row set on tbcust.
inline StoredCustomer readStoredCustomer(const jet::Session& session) {
    StoredCustomer c;
    c.id = session.readInteger("id");
    c.wang = QString::fromStdString(session.readText("wang"));
    c.wang2 = QString::fromStdString(session.readText("wang2"));
    c.remark = QString::fromStdString(session.readText("bs"));
    c.time1 = session.readDate("time1");
    c.time2 = session.readDate("time2");
    c.time3 = session.readDate("time3");
    c.traded = session.readInteger("yn") != 0;
    return c;
}

// The customers a source text selects, as the database holds them (a file's
// path or a server's address); none when it or the source cannot be read.
inline std::vector<StoredCustomer> storedCustomers(const QString& location, const QString& source) {
    const std::unique_ptr<jet::Session> session = makeSession();
    std::vector<StoredCustomer> rows;
    if (!session->connect(location.toStdString(), jet::kDatabasePassword)) return rows;
    if (!session->openRows(source.toStdString())) return rows;
    for (int i = 0, n = session->rowCount(); i < n; ++i) {
        rows.push_back(readStoredCustomer(*session));
        session->nextRow();
    }
    return rows;
}

// The customer `id` as the database holds it; nothing when no row has that id.
inline std::optional<StoredCustomer> storedCustomer(const QString& location, qint32 id) {
    const std::vector<StoredCustomer> rows =
        storedCustomers(location, QStringLiteral("tbcust where id=%1").arg(id));
    if (rows.size() != 1) return std::nullopt;
    return rows.front();
}

// Adds a customer through `session` to the database at `location`; its new
// id, or 0.
inline qint32 addStoredCustomer(jet::Session& session, const QString& location, const StoredCustomer& c) {
    if (!session.connect(location.toStdString(), jet::kDatabasePassword)) return 0;
    if (!session.openRows("tbcust order by id desc") || !session.addRow()) return 0;
    const bool written = session.writeText("wang", c.wang.toStdString()) &&
                         session.writeText("wang2", c.wang2.toStdString()) &&
                         (c.remark.isEmpty() || session.writeText("bs", c.remark.toStdString())) &&
                         session.writeDate("time1", c.time1) && session.writeDate("time2", c.time2) &&
                         (c.time3 == 0 || session.writeDate("time3", c.time3)) &&
                         session.writeFlag("yn", c.traded) && session.updateRow();
    if (!written) return 0;
    session.closeRows();
    session.openRows("tbcust order by id desc");
    return session.readInteger("id");
}

// Adds a customer to a file or a server database; its new id, or 0.
inline qint32 addStoredCustomer(const QString& location, const StoredCustomer& c) {
    const std::unique_ptr<jet::Session> session = makeSession();
    return addStoredCustomer(*session, location, c);
}

// A read lock on the file held by a handle of its own, as another program
// would hold one: passes still read, but no change can be written.
class ForeignReadLock {
public:
    explicit ForeignReadLock(const QString& dbPath) {
        handle_ = jet::oslock::open(dbPath.toStdString());
        locked_ = handle_ &&
                  jet::oslock::tryLock(*handle_, jet::LockMode::Shared) == jet::oslock::LockResult::Locked;
    }
    ~ForeignReadLock() {
        if (handle_) jet::oslock::close(*handle_);
    }
    ForeignReadLock(const ForeignReadLock&) = delete;
    ForeignReadLock& operator=(const ForeignReadLock&) = delete;
    bool locked() const { return locked_; }

private:
    std::optional<jet::oslock::Handle> handle_;
    bool locked_ = false;
};

}  // namespace guitest
