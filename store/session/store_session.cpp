#include "store_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "batch_insert.h"
#include "database.h"
#include "file_system.h"
#include "journal.h"
#include "program_table_defs.h"
#include "query.h"
#include "read_pass.h"
#include "row_selection.h"
#include "session_writes.h"
#include "text_codec.h"
#include "value_text.h"

namespace jet {

namespace {

// The current row of a row set, decoded column by column on first read.
struct CurrentRow {
    // Forgets the row but keeps the buffers, so moving on does not allocate.
    void reset() {
        loaded = false;
        present = false;
        damaged = false;
        damageChecked = false;
        bytes.reset();
        view.reset();
        std::fill(decoded.begin(), decoded.end(), false);
    }

    bool loaded = false;
    bool present = false;        // false when the row has gone since the set was opened, or is damaged
    bool damaged = false;        // some part of the row could not be read
    bool damageChecked = false;  // every column was decoded once
    std::optional<RowBytes> bytes;
    std::optional<RowView> view;
    std::vector<Value> values;  // by descriptor index
    std::vector<bool> decoded;
};

struct RowSet {
    TableDef table;
    std::vector<RowId> rows;
    std::size_t position = 0;
    CurrentRow current;
    std::optional<int> damagedRows;  // counted on first demand
    std::string incomplete;          // what the scan could not read; empty when whole
    std::string absentTableName;     // a program table the file lacks (table is its shape at no pages)
    // The lock's counts when the rows were read: while both stay, nobody has
    // written since (file_lock.h).
    std::uint64_t changesAtRead = 0;
    std::uint64_t letGoAtRead = 0;
    // Column names as callers spelled them, resolved once: descriptor index or
    // columns.size() for "no such column".
    std::vector<std::pair<std::string, std::size_t>> resolved;
    std::size_t nextGuess = 0;  // callers read the same columns in the same order row after row

    bool hasCurrent() const { return position < rows.size(); }

    std::size_t columnIndex(const std::string& name) {
        if (nextGuess < resolved.size() && resolved[nextGuess].first == name)
            return resolved[nextGuess++].second;
        for (std::size_t i = 0; i < resolved.size(); ++i) {
            if (resolved[i].first == name) {
                nextGuess = i + 1;
                return resolved[i].second;
            }
        }
        const ColumnDef* def = table.findColumn(name);
        const std::size_t index =
            def == nullptr ? table.columns.size() : static_cast<std::size_t>(def - table.columns.data());
        resolved.emplace_back(name, index);
        nextGuess = resolved.size();
        return index;
    }
};

}  // namespace

struct StoreSession::Impl {
    std::shared_ptr<FileSystem> fs = osFileSystem();
    std::chrono::milliseconds lockTimeout = kDefaultLockTimeout;
    std::string path;
    std::string password;
    std::unique_ptr<FileLock> lock;  // while connected
    std::uint64_t seenChanges = 0;   // the lock's change count when `db` was opened
    bool lockedSinceOpen = false;    // `db` was opened under the shared lock, held ever since
    std::unique_ptr<Database> db;
    std::optional<RowSet> rowSet;
    std::optional<RowEdit> edit;  // a new row or changes to the current row, until updateRow
    std::optional<std::vector<RowEdit>> batch;  // new rows kept for commitBatch, between beginBatch and it
    // The one row the last row set selected, as it was read (its id and
    // bytes): a delete of it by that id right after (a pass's check, then
    // its delete) deletes it only as read.
    struct ReadRow {
        std::uint32_t tablePage = 0;
        RowId row;
        Bytes bytes;
        std::int32_t id = 0;
    };
    std::optional<ReadRow> lastReadRow;
    FailureCause cause = FailureCause::None;
    std::string detail;

    bool fail(const Status& status) {
        cause = failureCauseOf(status);
        if (cause == FailureCause::None) cause = FailureCause::IOError;  // a failure that gave no reason
        detail = status.message();
        return false;
    }
    bool fail(FailureCause c, std::string text) {
        cause = c;
        detail = std::move(text);
        return false;
    }
    bool succeed() {
        cause = FailureCause::None;
        detail.clear();
        return true;
    }
    // Runs one operation that keeps its cause of failure. No exception may
    // leave the store: one (memory exhausted by a hostile file, say) counts
    // as an I/O failure described by `what`.
    template <typename F>
    bool pass(F&& f, const char* what) {
        try {
            return f();
        } catch (...) {
            return fail(FailureCause::IOError, what);
        }
    }

    // Takes the lock in `mode`, rolling back or reading around a change a
    // crashed writer left half done (read_pass.h).
    Status lockAndRecover(LockMode mode, bool checkPassword) {
        return lockForReading(*fs, *lock, path, password, mode, checkPassword, lockTimeout);
    }

    // Opens the file afresh: nothing cached from before, the size as it is now.
    Status reopen() {
        lockedSinceOpen = false;
        auto file = openCommittedState(*fs, path);
        if (!file) return file.status();
        seenChanges = lock->changeCount();
        auto opened = Database::open(std::move(*file), password);
        if (!opened) return opened.status();
        db = std::move(*opened);
        lockedSinceOpen = lock->mode() != LockMode::None;
        return Status::ok();
    }

    // What `db` holds is still the file as it is: nobody can have written
    // since it was opened.
    bool current() const {
        return db && lockedSinceOpen && lock->mode() != LockMode::None && lock->changeCount() == seenChanges;
    }

    // Another connection of this process wrote since `db` was opened: what it
    // cached may be stale.
    void refreshIfChanged() {
        if (!lock || lock->changeCount() == seenChanges) return;
        if (!reopen()) db.reset();
        if (rowSet) {
            rowSet->current.reset();
            rowSet->damagedRows.reset();
        }
    }

    // The bytes of the current stored row (loading it); nullptr when there is
    // none or it cannot be read.
    const RowBytes* currentRowBytes() {
        if (!db || !rowSet || !rowSet->hasCurrent()) return nullptr;
        RowSet& set = *rowSet;
        CurrentRow& row = set.current;
        if (!row.loaded) {
            row.loaded = true;
            row.values.resize(set.table.columns.size());
            row.decoded.resize(set.table.columns.size(), false);
            auto bytes = db->readRow(set.table, set.rows[set.position]);
            if (!bytes) {
                row.damaged = true;
                damageDetail = bytes.status().message();
            } else if (*bytes) {
                row.bytes = std::move(**bytes);
                auto view = RowView::parse(row.bytes->bytes, set.table);
                if (view) {
                    row.view = *view;
                } else {
                    row.damaged = true;
                    damageDetail = view.status().message();
                }
            }
            row.present = row.view.has_value();
        }
        return row.present ? &*row.bytes : nullptr;
    }

    // Decodes every column of the current row once, to find out whether any
    // part of it is lost. False when there is no current row.
    bool checkCurrentRow() {
        if (!db || !rowSet || !rowSet->hasCurrent()) return false;
        CurrentRow& row = rowSet->current;
        if (row.damageChecked) return true;
        currentRowBytes();
        if (row.present) {
            for (std::size_t i = 0; i < rowSet->table.columns.size() && !row.damaged; ++i) {
                if (row.decoded[i]) continue;
                if (Status s = db->decode(*row.view, rowSet->table.columns[i], row.values[i]); !s) {
                    row.damaged = true;
                    damageDetail = s.message();
                } else {
                    row.decoded[i] = true;
                }
            }
        }
        row.damageChecked = true;
        return true;
    }

    bool currentRowDamaged() {
        refreshIfChanged();
        return checkCurrentRow() && rowSet->current.damaged;
    }

    // Reads every row of the set once; the current row is left as it was.
    int countDamagedRows() {
        refreshIfChanged();
        if (!db || !rowSet) return 0;
        if (rowSet->damagedRows) return *rowSet->damagedRows;
        RowSet& set = *rowSet;
        int count = 0;
        Value scratch;
        for (const RowId id : set.rows) {
            auto bytes = db->readRow(set.table, id);
            if (!bytes) {
                ++count;
                continue;
            }
            if (!*bytes) continue;  // deleted since the set was opened: not damage
            auto view = RowView::parse((*bytes)->bytes, set.table);
            bool damaged = !view;
            for (std::size_t i = 0; !damaged && i < set.table.columns.size(); ++i)
                damaged = !db->decode(*view, set.table.columns[i], scratch);
            if (damaged) ++count;
        }
        set.damagedRows = count;
        return count;
    }

    // The value of `column` in the current row; nullptr when there is no
    // current row, no such column, or the row cannot be read. A value written
    // but not yet stored reads as written.
    const Value* currentValue(const std::string& column) {
        refreshIfChanged();
        if (!db || !rowSet) return nullptr;
        RowSet& set = *rowSet;
        const std::size_t index = set.columnIndex(column);
        if (index >= set.table.columns.size()) return nullptr;
        const ColumnDef* def = &set.table.columns[index];
        if (edit) {
            if (const Value* pending = edit->pendingValue(def->number)) return pending;
            if (edit->isNew()) {
                static const Value none;
                return &none;
            }
        }
        if (currentRowBytes() == nullptr) return nullptr;
        CurrentRow& row = set.current;
        if (!row.decoded[index]) {
            if (Status s = db->decode(*row.view, *def, row.values[index]); !s) {
                row.damaged = true;
                damageDetail = s.message();
                return nullptr;
            }
            row.decoded[index] = true;
        }
        return &row.values[index];
    }

    // The row set's column for a write, beginning an edit of the current row
    // with the first write; nullptr when there is nothing to write to.
    // nullptr (with the cause set) when there is nothing to write to, or the
    // current row is damaged: what is left of it is never written over.
    const ColumnDef* columnForWrite(const std::string& column) {
        refreshIfChanged();
        if (!rowSet) {
            fail(FailureCause::Refused, "no row set is open");
            return nullptr;
        }
        const ColumnDef* def = rowSet->table.findColumn(column);
        if (def == nullptr) {
            fail(FailureCause::Refused, "the table has no column " + column);
            return nullptr;
        }
        if (!edit) {
            if (!refuseDamagedRow()) return nullptr;
            const RowBytes* bytes = currentRowBytes();
            if (bytes == nullptr) {
                fail(rowSet->hasCurrent() ? FailureCause::Missing : FailureCause::Refused,
                     rowSet->hasCurrent() ? "the row was deleted by another program"
                                          : "there is no current row");
                return nullptr;
            }
            edit = RowEdit::existingRow(rowSet->rows[rowSet->position],
                                        Bytes(bytes->bytes.begin(), bytes->bytes.end()));
        }
        return def;
    }

    // False (cause Damaged) when the current row could not be read in full.
    bool refuseDamagedRow() {
        if (!currentRowDamaged()) return true;
        return fail(FailureCause::Damaged, "the current row could not be read in full (" + damageDetail +
                                               "); it is not written over");
    }

    std::string damageDetail;  // what the last damaged read found
};

// No exception may leave the store: a failure inside (memory exhausted by a
// hostile file, say) becomes the operation's silent default.
namespace {
template <typename F, typename R>
R guarded(F&& f, R fallback) {
    try {
        return f();
    } catch (...) {
        return fallback;
    }
}
}  // namespace

StoreSession::StoreSession() : impl_(std::make_unique<Impl>()) {}
StoreSession::StoreSession(std::shared_ptr<FileSystem> fs) : impl_(std::make_unique<Impl>()) {
    if (fs) impl_->fs = std::move(fs);
}
StoreSession::~StoreSession() {
    disconnect();
}

void StoreSession::setLockTimeout(std::chrono::milliseconds timeout) {
    impl_->lockTimeout = timeout;
}

bool StoreSession::connect(const std::string& path, const std::string& password) {
    disconnect();
    Impl& d = *impl_;
    const bool connected = d.pass(
        [&] {
            // One file, one journal: whatever symlinks lead to the file, the
            // session works on its real path.
            const std::string real = d.fs->realPath(path);
            auto lock = d.fs->openLock(real);
            if (!lock) return d.fail(lock.status());
            d.lock = std::move(*lock);
            d.path = real;
            d.password = password;
            // The pass holds the shared lock from here to disconnect.
            Status opened = d.lockAndRecover(LockMode::Shared, true);
            if (opened) opened = d.reopen();
            if (!opened) {
                disconnect();
                return d.fail(opened);
            }
            return d.succeed();
        },
        "the connection failed unexpectedly");
    if (!connected) disconnect();
    return connected;
}

bool StoreSession::openRows(const std::string& source) {
    closeRows();
    Impl& d = *impl_;
    if (!d.lock) return d.fail(FailureCause::Refused, "not connected");
    if (source.empty()) return d.fail(FailureCause::Refused, "empty source text");
    return d.pass(
        [&] {
            auto query = parseQuery(source);
            if (!query) return d.fail(FailureCause::Refused, query.status().message());
            // The file as it is now: as connect left it when the lock was held
            // ever since and nobody in this process wrote, or read afresh.
            if (!d.current()) {
                Status s = d.lockAndRecover(LockMode::Shared, false);
                if (s) s = d.reopen();
                if (!s) return d.fail(s);
            }
            // A program table the file lacks yet: no rows, and the first
            // row stored adds the table (updateRow).
            if (d.db->findTable(query->table) == nullptr) {
                if (const TableShapeFunction shape = optionalProgramTable(query->table)) {
                    RowSet set;
                    set.table = shape(UserTablePages{});
                    set.absentTableName = query->table;
                    d.rowSet = std::move(set);
                    return d.succeed();
                }
            }
            auto selection = selectRows(*d.db, *query);
            if (!selection) {
                // An unknown table or column is the text's fault, not the file's.
                if (selection.status().kind() == Status::Kind::NotFound)
                    return d.fail(FailureCause::Refused, selection.status().message());
                return d.fail(selection.status());
            }
            RowSet set;
            set.table = std::move(selection->table);
            set.rows = std::move(selection->rows);
            set.incomplete = selection->damage.describe();
            set.changesAtRead = d.lock->changeCount();
            set.letGoAtRead = d.lock->timesLetGo();
            d.rowSet = std::move(set);
            return d.succeed();
        },
        "the row set could not be read");
}

int StoreSession::rowCount() const {
    if (!impl_->rowSet) return -1;
    const std::size_t n = impl_->rowSet->rows.size() + (impl_->edit && impl_->edit->isNew() ? 1 : 0);
    return n > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                         : static_cast<int>(n);
}

std::string StoreSession::readText(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr || v->isNull()) return {};
    if (v->kind == ValueKind::Text) return v->text;
    std::string text;
    appendDumpField(*v, text);
    return text;
}

std::int32_t StoreSession::readInteger(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr) return 0;
    double number = 0.0;
    switch (v->kind) {
        case ValueKind::Integer:
            number = static_cast<double>(v->integer);
            break;
        case ValueKind::Boolean:
            return v->integer != 0 ? -1 : 0;  // Jet's true is -1
        case ValueKind::Currency:
            number = static_cast<double>(v->integer) / 10000.0;
            break;
        case ValueKind::Single:
        case ValueKind::Double:
        case ValueKind::DateTime:
            number = v->real;
            break;
        default:
            return 0;
    }
    number = std::trunc(number);
    // A value that does not fit counts as unreadable: the default.
    if (!(number >= -2147483648.0 && number <= 2147483647.0)) return 0;
    return static_cast<std::int32_t>(number);
}

double StoreSession::readDate(const std::string& column) const {
    const Value* v = guarded([&] { return impl_->currentValue(column); }, static_cast<const Value*>(nullptr));
    if (v == nullptr) return 0.0;
    switch (v->kind) {
        case ValueKind::DateTime:
        case ValueKind::Double:
        case ValueKind::Single:
            return std::isfinite(v->real) ? v->real : 0.0;
        case ValueKind::Integer:
            return static_cast<double>(v->integer);
        default:
            return 0.0;
    }
}

bool StoreSession::nextRow() {
    if (!impl_->rowSet) return false;
    impl_->edit.reset();  // moving on drops what was written and not stored
    if (!impl_->rowSet->hasCurrent()) return false;
    ++impl_->rowSet->position;
    impl_->rowSet->current.reset();
    return true;
}

void StoreSession::closeRows() {
    Impl& d = *impl_;
    d.lastReadRow.reset();
    // Only a row whose bytes were read, untouched by this session since.
    if (d.rowSet && !d.edit && d.rowSet->rows.size() == 1 && d.rowSet->position == 0 &&
        d.rowSet->current.loaded && d.rowSet->current.present && !d.rowSet->current.damaged &&
        d.rowSet->table.findColumn("id") != nullptr) {
        const std::int32_t id = readInteger("id");
        const ByteView bytes = d.rowSet->current.bytes->bytes;
        d.lastReadRow = Impl::ReadRow{d.rowSet->table.firstPage, d.rowSet->rows[0],
                                      Bytes(bytes.begin(), bytes.end()), id};
    }
    d.edit.reset();
    d.batch.reset();
    d.rowSet.reset();
}

void StoreSession::disconnect() {
    closeRows();
    impl_->lastReadRow.reset();
    impl_->db.reset();
    impl_->lock.reset();
}

bool StoreSession::currentRowDamaged() const {
    return guarded([&] { return impl_->currentRowDamaged(); }, true);
}

int StoreSession::damagedRowCount() const {
    return guarded([&] { return impl_->countDamagedRows(); }, 0);
}

bool StoreSession::rowSetIncomplete() const {
    return impl_->rowSet && !impl_->rowSet->incomplete.empty();
}

std::string StoreSession::incompleteRowSetDetail() const {
    return impl_->rowSet ? impl_->rowSet->incomplete : std::string();
}

FailureCause StoreSession::lastFailureCause() const {
    return impl_->cause;
}

std::string StoreSession::lastFailureDetail() const {
    return impl_->detail;
}

bool StoreSession::addRow() {
    if (!impl_->rowSet) return impl_->fail(FailureCause::Refused, "no row set is open");
    impl_->edit = RowEdit::newRow();
    return impl_->succeed();
}

namespace {

// A customer is stored once per account of ours: a new row of tbcust with
// both IDs is refused while the table holds one with the same two (compared
// as the query language compares texts). No terms when either is missing.
std::vector<Term> customerPairTerms(const TableDef& table, const RowEdit& edit) {
    std::vector<Term> terms;
    for (const char* name : {"wang", "wang2"}) {
        const ColumnDef* def = table.findColumn(name);
        const Value* value = def == nullptr ? nullptr : edit.pendingValue(def->number);
        if (value == nullptr || value->kind != ValueKind::Text || value->text.empty()) return {};
        Term term;
        term.column = name;
        term.literal.kind = Literal::Kind::Text;
        term.literal.text = value->text;
        terms.push_back(std::move(term));
    }
    return terms;
}

// Why a value was not taken by the column (the column exists).
std::string refusalOf(const ColumnDef& def) {
    if (def.isAutoNumber()) return "column " + def.name + " is numbered by the table itself";
    return "column " + def.name + " does not take this value (wrong type, or too long)";
}

}  // namespace

bool StoreSession::writeText(const std::string& column, const std::string& text) {
    Impl& d = *impl_;
    return d.pass(
        [&] {
            const ColumnDef* def = d.columnForWrite(column);
            if (def == nullptr) return false;
            if (!d.edit->setText(*def, text)) return d.fail(FailureCause::Refused, refusalOf(*def));
            return d.succeed();
        },
        "the value could not be taken");
}

bool StoreSession::writeFlag(const std::string& column, bool value) {
    Impl& d = *impl_;
    return d.pass(
        [&] {
            const ColumnDef* def = d.columnForWrite(column);
            if (def == nullptr) return false;
            if (!d.edit->setFlag(*def, value)) return d.fail(FailureCause::Refused, refusalOf(*def));
            return d.succeed();
        },
        "the value could not be taken");
}

bool StoreSession::writeDate(const std::string& column, double value) {
    Impl& d = *impl_;
    return d.pass(
        [&] {
            const ColumnDef* def = d.columnForWrite(column);
            if (def == nullptr) return false;
            if (!d.edit->setDate(*def, value)) return d.fail(FailureCause::Refused, refusalOf(*def));
            return d.succeed();
        },
        "the value could not be taken");
}

bool StoreSession::updateRow() {
    Impl& d = *impl_;
    if (!d.rowSet || !d.lock) return d.fail(FailureCause::Refused, "no row set is open");
    if (!d.edit) {
        // Nothing to store: true when there is a whole current row.
        return d.pass(
            [&] {
                if (!d.refuseDamagedRow()) return false;
                if (d.currentRowBytes() == nullptr)
                    return d.fail(FailureCause::Refused, "there is no current row");
                return d.succeed();
            },
            "the row could not be read");
    }
    const RowEdit edit = std::move(*d.edit);
    d.edit.reset();  // stored or not, the edit is over
    if (d.batch && edit.isNew()) {
        d.batch->push_back(std::move(edit));
        return d.succeed();
    }
    if (!d.rowSet->absentTableName.empty()) {
        return d.pass(
            [&] {
                auto stored =
                    storeRowAddingTable(*d.fs, *d.lock, d.path, d.password, d.rowSet->absentTableName,
                                        d.rowSet->table, edit, d.lockTimeout);
                if (!stored) return d.fail(stored.status());
                d.rowSet->table = std::move(stored->table);
                d.rowSet->absentTableName.clear();
                d.rowSet->resolved.clear();
                d.rowSet->nextGuess = 0;
                d.rowSet->rows.push_back(stored->row);
                d.rowSet->position = d.rowSet->rows.size() - 1;
                d.rowSet->current.reset();
                return d.succeed();
            },
            "the row could not be stored");
    }
    return d.pass(
        [&] {
            if (!edit.isNew() && !d.refuseDamagedRow()) return false;
            // Only user tables: the Jet system tables are not ours to change.
            const std::uint32_t tablePage = d.rowSet->table.firstPage;
            if (!d.db) return d.fail(FailureCause::IOError, "the file could not be read again");
            bool userTable = false;
            std::string tableName;
            for (const CatalogEntry& e : d.db->catalog()) {
                if (e.isTable() && e.tdefPage() == tablePage) {
                    userTable = e.isUserTable();
                    tableName = e.name;
                }
            }
            if (!userTable) return d.fail(FailureCause::Refused, "system tables are not written");
            RowEditChecks checks;
            if (edit.isNew() && tableName == "tbcust") {
                checks.refuseWhenMatched = customerPairTerms(d.rowSet->table, edit);
                checks.readMark = RowEditChecks::ReadMark{d.rowSet->changesAtRead, d.rowSet->letGoAtRead};
            }
            auto stored = storeRowEdit(*d.fs, *d.lock, d.path, d.password, tablePage, edit, d.lockTimeout, &checks);
            if (!stored && checks.rowChanged) return d.fail(FailureCause::Changed, stored.status().message());
            if (!stored && checks.matched)
                return d.fail(FailureCause::Duplicate, "the table already holds this customer for this account");
            if (!stored) return d.fail(stored.status());
            if (edit.isNew()) {
                d.rowSet->rows.push_back(*stored);
                d.rowSet->position = d.rowSet->rows.size() - 1;
            }
            d.rowSet->current.reset();
            return d.succeed();
        },
        "the row could not be stored");
}

void StoreSession::beginBatch() {
    impl_->batch.emplace();
}

void StoreSession::cancelBatch() {
    impl_->batch.reset();
}

bool StoreSession::commitBatch(const std::function<bool(std::size_t placed)>& progress) {
    Impl& d = *impl_;
    if (!d.batch) return d.fail(FailureCause::Refused, "no batch was begun");
    const std::vector<RowEdit> edits = std::move(*d.batch);
    d.batch.reset();
    if (!d.rowSet || !d.lock) return d.fail(FailureCause::Refused, "no row set is open");
    if (!d.rowSet->absentTableName.empty())
        return d.fail(FailureCause::Refused, "table " + d.rowSet->absentTableName +
                                                 " is not in the file yet: its first row is stored alone");
    return d.pass(
        [&] {
            const std::uint32_t tablePage = d.rowSet->table.firstPage;
            if (!d.db) return d.fail(FailureCause::IOError, "the file could not be read again");
            bool userTable = false;
            for (const CatalogEntry& e : d.db->catalog())
                if (e.isTable() && e.tdefPage() == tablePage) userTable = e.isUserTable();
            if (!userTable) return d.fail(FailureCause::Refused, "system tables are not written");
            if (edits.empty()) return d.succeed();
            auto stored = storeNewRows(*d.fs, *d.lock, d.path, d.password, tablePage, edits, d.lockTimeout, progress);
            if (!stored) return d.fail(stored.status());
            d.rowSet->current.reset();
            return d.succeed();
        },
        "the rows could not be stored");
}

bool StoreSession::executeStatement(const std::string& statement) {
    Impl& d = *impl_;
    if (!d.lock) return d.fail(FailureCause::Refused, "not connected");
    return d.pass(
        [&] {
            auto parsed = parseDeleteStatement(statement);
            if (!parsed) return d.fail(FailureCause::Refused, parsed.status().message());
            // The row just read, deleted by its id: only as it was read.
            std::optional<DeleteAsRead> asRead;
            if (const auto& read = d.lastReadRow; read && parsed->terms.size() == 1 &&
                                                  parsed->terms[0].column == "id" &&
                                                  parsed->terms[0].op == CompareOp::Equal &&
                                                  parsed->terms[0].literal.kind == Literal::Kind::Integer &&
                                                  parsed->terms[0].literal.integer == read->id)
                asRead = DeleteAsRead{read->tablePage, read->row, read->bytes};
            Status s = runDeleteStatement(*d.fs, *d.lock, d.path, d.password, *parsed, d.lockTimeout,
                                          asRead ? &*asRead : nullptr);
            if (!s && asRead && asRead->rowChanged)
                return d.fail(FailureCause::Changed, "the row was changed by someone else since it was read");
            if (!s && asRead && asRead->rowGone)
                return d.fail(FailureCause::Missing, "the row was deleted by someone else since it was read");
            if (asRead) d.lastReadRow.reset();  // deleted as read: the check is spent
            if (!s) {
                if (s.kind() == Status::Kind::NotFound) return d.fail(FailureCause::Refused, s.message());
                return d.fail(s);
            }
            return d.succeed();
        },
        "the statement could not be run");
}

}  // namespace jet
