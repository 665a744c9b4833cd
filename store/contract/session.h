// Session: what the customer code asks of a place that keeps customers, be it
// a database file (StoreSession, this folder) or a database server
// (ServerSession, server/). One window owns one session and makes one pass
// per handler: connect, openRows, reads or writes, closeRows, disconnect.
//
// Shared by both back ends, so it depends on nothing but the standard library
// and the failure causes: the back ends depend on it, never on each other.
// Texts cross it as UTF-8, date-times as OLE automation doubles (days since
// 1899-12-30, the time of day as the fraction), integers as int32. Sources
// and statements are in the language of query.h. No call throws or shows
// anything: failures are results only (false, -1, or the default value of a
// read: "", 0, 0.0), and lastFailureCause says why.
//
// store_session.h tells each call's contract in full; a back end keeps it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "failure_cause.h"

namespace jet {

class Session {
public:
    virtual ~Session() = default;

    // `location` is a file path or a server address, as the back end takes;
    // `password` is the database file's password (a server takes its own
    // from the address, ~/.pgpass or a prompt).
    virtual bool connect(const std::string& location, const std::string& password) = 0;
    virtual bool openRows(const std::string& source) = 0;
    virtual int rowCount() const = 0;
    virtual std::string readText(const std::string& column) const = 0;
    virtual std::int32_t readInteger(const std::string& column) const = 0;
    virtual double readDate(const std::string& column) const = 0;
    virtual bool nextRow() = 0;
    virtual void closeRows() = 0;
    virtual void disconnect() = 0;

    virtual bool currentRowDamaged() const = 0;
    virtual int damagedRowCount() const = 0;
    // True when the open row set may lack rows its table holds (a damaged
    // file); what could not be read, in plain English.
    virtual bool rowSetIncomplete() const = 0;
    virtual std::string incompleteRowSetDetail() const = 0;

    virtual bool addRow() = 0;
    virtual bool writeText(const std::string& column, const std::string& text) = 0;
    virtual bool writeFlag(const std::string& column, bool value) = 0;
    virtual bool writeDate(const std::string& column, double value) = 0;
    virtual bool updateRow() = 0;
    virtual bool executeStatement(const std::string& statement) = 0;

    // Many new rows as one all-or-nothing change: after beginBatch, updateRow
    // of a row begun with addRow keeps it; commitBatch stores every kept row
    // or none (`progress`, asked with the rows placed so far, stops it with
    // false); cancelBatch, closeRows and disconnect drop the kept rows.
    virtual void beginBatch() = 0;
    virtual bool commitBatch(const std::function<bool(std::size_t placed)>& progress = {}) = 0;
    virtual void cancelBatch() = 0;

    // How long a pass waits for a lock someone else holds before it fails.
    virtual void setLockTimeout(std::chrono::milliseconds timeout) = 0;

    virtual FailureCause lastFailureCause() const = 0;
    virtual std::string lastFailureDetail() const = 0;
};

}  // namespace jet
