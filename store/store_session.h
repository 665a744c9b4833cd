// StoreSession: one connection to a database file plus the row set bound to it.
// Every window that touches data owns one and makes one pass per handler:
// connect, openRows, reads or writes, closeRows, disconnect.
//
// Texts cross this boundary as UTF-8; date-times as OLE automation doubles
// (days since 1899-12-30, time of day as the fraction); integers as int32.
// No operation throws or shows anything: failures are results only (false,
// -1, or the default value of a read: "", 0, 0.0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace jet {

// The password every connection of the program supplies.
inline constexpr const char* kDatabasePassword = "zyx.qrvt.ulk";
inline constexpr const char* kDatabaseFileName = "tbcust.db";

class StoreSession {
public:
    StoreSession();
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Opens the file; an open connection is closed first. False when the file
    // is missing, not a Jet 4 database, encrypted, damaged or has another
    // password. A failed connect never changes the file.
    bool connect(const std::string& path, const std::string& password);
    // Opens a row set on a source text ("tbcust where yn=false order by id desc").
    // An open row set is closed first. False when the text is outside the
    // language or the table cannot be read; the row set then stays closed.
    bool openRows(const std::string& source);
    // Rows in the open row set, or -1 when none is open.
    int rowCount() const;
    std::string readText(const std::string& column) const;
    std::int32_t readInteger(const std::string& column) const;
    double readDate(const std::string& column) const;
    bool nextRow();
    void closeRows();
    void disconnect();

    // Writing.
    bool addRow();
    bool writeText(const std::string& column, const std::string& text);
    bool writeFlag(const std::string& column, bool value);
    bool writeDate(const std::string& column, double value);
    bool updateRow();
    bool executeStatement(const std::string& statement);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes sure a database exists for the program and returns its full path.
// Uses `programDir`/tbcust.db when a file exists there or a new one can be
// written there; otherwise `fallbackDir`/tbcust.db (created with its parent
// directories when missing). An existing file is never changed. Returns the
// path chosen even when writing failed (every later connect then fails).
std::string ensureDatabaseFile(const std::string& programDir, const std::string& fallbackDir);

}  // namespace jet
