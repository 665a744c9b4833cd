// ServerSession: the server's back end of Session (store/contract/session.h), on a
// PostgreSQL database named by a libpq URI ("postgresql://qilu@shop/qilu").
//
// A pass works as on the file: connect, openRows on the same source texts,
// reads, writes, closeRows, disconnect. Sources and statements are parsed in
// the same language (query.h) and run as parameterised SQL: every user text
// reaches the server as a parameter. The first connect to an empty database
// makes the tables (schema.h); a database with other tables of those names is
// refused and left alone.
//
// Row sets are read whole at openRows. Each updateRow and executeStatement
// is one transaction, committed when it returns true. A change to an existing
// row is refused (FailureCause::Changed) when someone else changed the row
// since this row set read it, and said as Missing when the row is gone; a new
// customer is refused (FailureCause::Duplicate) when the table already holds
// the same customer ID for the same account, checked and stored under one
// lock so that two seats adding at once store it once.
//
// Failures: Unreachable when the server cannot be reached or the connection
// was lost (the detail names the address without its password and the
// cause), WrongPassword when authentication failed, NotDatabase for tables
// that are not ours, Refused for what the server does not take.
#pragma once

#include <memory>
#include <string>

#include "session.h"

namespace pgstore {

class ServerSession final : public jet::Session {
public:
    // `password` is the server password when the user typed one (kept in
    // memory only); empty when the address or ~/.pgpass supplies it.
    explicit ServerSession(std::string password = {});
    ~ServerSession() override;
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // `location` is the server's address; the file password is not used.
    bool connect(const std::string& location, const std::string& filePassword) override;
    bool openRows(const std::string& source) override;
    int rowCount() const override;
    std::string readText(const std::string& column) const override;
    std::int32_t readInteger(const std::string& column) const override;
    double readDate(const std::string& column) const override;
    bool nextRow() override;
    void closeRows() override;
    void disconnect() override;

    // Rows on a server are never damaged.
    bool currentRowDamaged() const override;
    int damagedRowCount() const override;
    // A server gives every row of a set or fails the read: never incomplete.
    bool rowSetIncomplete() const override;
    std::string incompleteRowSetDetail() const override;

    bool addRow() override;
    bool writeText(const std::string& column, const std::string& text) override;
    bool writeFlag(const std::string& column, bool value) override;
    bool writeDate(const std::string& column, double value) override;
    bool updateRow() override;
    bool executeStatement(const std::string& statement) override;

    // The kept rows go to the server in one transaction at commitBatch.
    void beginBatch() override;
    bool commitBatch(const std::function<bool(std::size_t placed)>& progress = {}) override;
    void cancelBatch() override;

    // Waits for row and table locks at most this long (the server's lock_timeout).
    void setLockTimeout(std::chrono::milliseconds timeout) override;

    jet::FailureCause lastFailureCause() const override;
    std::string lastFailureDetail() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pgstore
