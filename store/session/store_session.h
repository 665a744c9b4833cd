// StoreSession: one connection to a database file plus the row set bound to it;
// the file's back end of Session (session.h).
// Every window that touches data owns one and makes one pass per handler:
// connect, openRows, reads or writes, closeRows, disconnect.
//
// Texts cross this boundary as UTF-8; date-times as OLE automation doubles
// (days since 1899-12-30, time of day as the fraction); integers as int32.
// No operation throws or shows anything: failures are results only (false,
// -1, or the default value of a read: "", 0, 0.0).
//
// Writing (see write_pass.h): every updateRow and executeStatement is one
// all-or-nothing change of the file. When it returns true the change is on
// disk; when it returns false the file is as it was. A rollback journal beside
// the file ("tbcust.db-journal") covers crashes and power cuts; the next
// connect or pass finishes the rollback.
//
// Locks: a pass holds an operating-system lock on the file while it works,
// shared from connect to disconnect, exclusive while updateRow or
// executeStatement writes. When another program keeps the file locked for
// longer than the lock timeout (3 s), the operation fails like any other.
// Sessions of one process share their locks (file_lock.h).
//
// Failures and damage: after any false or -1 result, lastFailureCause() says
// why, and lastFailureDetail() says it in plain English (which lock, which
// page, which column). Reads of what cannot be read (a page past the end of
// the file, a broken long-value chain, a row that cannot be decoded) give the
// default values; currentRowDamaged() and damagedRowCount() tell such rows
// apart from rows that merely hold no value, and no write is made on them.
// Where whole pages or rows of a table cannot be read, openRows still gives
// every row that can be, and rowSetIncomplete() says that some are missing;
// where the table's definition cannot be read, openRows fails (Damaged).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "failure_cause.h"
#include "session.h"

namespace jet {

class FileSystem;

// The password every connection of the program supplies.
inline constexpr const char* kDatabasePassword = "zyx.qrvt.ulk";
inline constexpr const char* kDatabaseFileName = "tbcust.db";

class StoreSession final : public Session {
public:
    StoreSession();
    // A session whose files go through `fs` (tests swap in simulated files).
    explicit StoreSession(std::shared_ptr<FileSystem> fs);
    ~StoreSession() override;
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Opens the file; an open connection is closed first. False when the file
    // is missing, not a Jet 4 database, encrypted, damaged or has another
    // password. A failed connect never changes the file. A path through a
    // symlink is followed: the session works on the real file, and its
    // journal lies beside that file.
    bool connect(const std::string& path, const std::string& password) override;
    // Opens a row set on a source text ("tbcust where yn=false order by id desc").
    // An open row set is closed first. False when the text is outside the
    // language or the table cannot be read; the row set then stays closed.
    // A program table the file may lack (qilu_plan, program_table_defs.h)
    // opens as an empty row set when the file has none; the first row stored
    // in it adds the table to the file in the same pass. Opening alone never
    // writes.
    bool openRows(const std::string& source) override;
    // Rows in the open row set, or -1 when none is open.
    int rowCount() const override;
    std::string readText(const std::string& column) const override;
    std::int32_t readInteger(const std::string& column) const override;
    double readDate(const std::string& column) const override;
    bool nextRow() override;
    void closeRows() override;
    void disconnect() override;

    // Damage. True when the current row could not be read in full: the row
    // itself or one of its values (a long text whose pages are missing or
    // broken) could not be decoded, and the reads give defaults for what was
    // lost. False when there is no current row or it is whole.
    bool currentRowDamaged() const override;
    // How many rows of the open row set could not be read in full; 0 when
    // none is damaged or no row set is open. The first call reads every row
    // of the set.
    int damagedRowCount() const override;
    // True when the open row set may lack rows of its table: some of the
    // table's pages are missing from the file or are not its data pages, rows
    // on them cannot be followed, or fewer rows were found than the table's
    // definition counts. The set holds every row that could be read (some of
    // them may be damaged rows, above). The cause is always Damaged. False
    // when the set is whole or none is open.
    bool rowSetIncomplete() const override;
    // What could not be read, in plain English: "1 page of the table could
    // not be read (first: page 40 is past the end of the file)". Empty when
    // the set is whole or none is open.
    std::string incompleteRowSetDetail() const override;

    // Writing. addRow begins a new row in the open row set, which becomes the
    // current row (its AutoNumber is given at updateRow). The writes set one
    // column of the current row: false when there is no current row, no such
    // column, or a value the column does not take (a text longer than a Text
    // column, a flag for a column that is not Yes/No, ...); the empty text
    // stores no value. A Byte, Integer or Long column (not an AutoNumber)
    // takes writeText of a decimal number in its range. updateRow stores the new row or the changes at once:
    // false, and the pending row or changes are dropped, when the store
    // refuses, the file cannot be written, or another program changed or
    // deleted the row since the first write, or (a new customer of tbcust)
    // someone else may have written since the row set was read and the
    // table now holds the same customer ID for the same account, searched
    // under the write lock (FailureCause::Duplicate): two programs that both
    // found a customer missing do not both add it. A damaged current row
    // (currentRowDamaged) is never written: its writes and updateRow fail
    // with FailureCause::Damaged, and the file stays as it was.
    bool addRow() override;
    bool writeText(const std::string& column, const std::string& text) override;
    bool writeFlag(const std::string& column, bool value) override;
    bool writeDate(const std::string& column, double value) override;
    bool updateRow() override;
    // Runs "delete * from TABLE where CONDITION" on the connection; the row
    // set is left alone. A condition that matches no row changes nothing and
    // still counts as run.
    bool executeStatement(const std::string& statement) override;

    // Batches of new rows. After beginBatch, updateRow of a row begun with
    // addRow only checks and keeps it (true, nothing written yet); commitBatch
    // then stores every kept row in one all-or-nothing pass (batch_insert.h):
    // true when all are on disk, false when none is. cancelBatch, a failed
    // commitBatch, closeRows and disconnect drop the kept rows. `progress`,
    // when given, is asked now and then with the rows placed so far; false
    // stops the pass and nothing is written.
    void beginBatch() override;
    bool commitBatch(const std::function<bool(std::size_t placed)>& progress = {}) override;
    void cancelBatch() override;

    // How long a pass waits for a lock another program holds.
    void setLockTimeout(std::chrono::milliseconds timeout) override;

    // Why the last connect, openRows, addRow, write, updateRow or
    // executeStatement failed; None after one succeeded (nextRow, the reads
    // and closing leave it as it was). InUse: another program holds the lock
    // for longer than the timeout. ReadOnlyFile / ReadOnlyFolder: the file, or
    // the folder that must take its journal, cannot be written. Damaged: the
    // file's structures are inconsistent (a write then wrote nothing), or a
    // journal that could not be read was set aside and the file may hold
    // part of a change. PermissionDenied: a file the pass must read (the
    // journal) may not be read. Refused: the
    // store does not take the value, text or statement (an over-long text, a
    // source text outside the language, no current row, a file with more
    // than one name to be written). Missing: no such
    // file, or the row was deleted by another program. Changed: another
    // program (or session) changed the row since the first write to it.
    // Duplicate: a new customer that the table already holds for its account.
    FailureCause lastFailureCause() const override;
    // The same in plain English, with what was found: "another program holds
    // a lock on the file (the write lock could not be taken)", "page 31 is
    // past the end of the file". Empty after a success.
    std::string lastFailureDetail() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace jet
