#include "store_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "database.h"
#include "file_system.h"
#include "journal.h"
#include "query.h"
#include "row_selection.h"
#include "session_writes.h"
#include "table_dump.h"
#include "text_codec.h"

namespace jet {

namespace {

// The current row of a row set, decoded column by column on first read.
struct CurrentRow {
    // Forgets the row but keeps the buffers, so moving on does not allocate.
    void reset() {
        loaded = false;
        present = false;
        bytes.reset();
        view.reset();
        std::fill(decoded.begin(), decoded.end(), false);
    }

    bool loaded = false;
    bool present = false;  // false when the row has gone since the set was opened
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

    // Takes the lock in `mode` and first rolls back a change that a writer
    // which crashed left half done. With `checkPassword`, a file whose
    // password does not match is left untouched, even by that rollback.
    Status lockAndRecover(LockMode mode, bool checkPassword) {
        if (Status s = lock->set(mode, lockTimeout); !s) return s;
        auto journal = fs->readFile(journalPathFor(path));
        if (!journal) return journal.status();
        if (!*journal) return Status::ok();
        if (checkPassword) {
            auto file = fs->openPageFile(path, false);
            if (!file) return file.status();
            Bytes page0;
            if (Status s = (*file)->readPage(0, page0); !s) return s;
            auto header = readHeader(page0);
            if (!header) return header.status();
            if (!passwordAccepted(*header, utf8ToUtf16(password)))
                return Status::wrongPassword("wrong password");
        }
        Status recovered = lock->set(LockMode::Exclusive, lockTimeout);
        if (recovered) {
            auto r = recoverDatabase(*fs, path);
            recovered = r.status();
            if (r && *r == Recovery::RolledBack) lock->noteChange();
        }
        (void)lock->set(mode, lockTimeout);
        return recovered;
    }

    // Opens the file afresh: nothing cached from before, the size as it is now.
    Status reopen() {
        lockedSinceOpen = false;
        auto file = fs->openPageFile(path, false);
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
        if (rowSet) rowSet->current.reset();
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
            if (bytes && *bytes) {
                row.bytes = std::move(**bytes);
                auto view = RowView::parse(row.bytes->bytes, set.table);
                if (view) row.view = *view;
            }
            row.present = row.view.has_value();
        }
        return row.present ? &*row.bytes : nullptr;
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
            if (!db->decode(*row.view, *def, row.values[index])) return nullptr;
            row.decoded[index] = true;
        }
        return &row.values[index];
    }

    // The row set's column for a write, beginning an edit of the current row
    // with the first write; nullptr when there is nothing to write to.
    const ColumnDef* columnForWrite(const std::string& column) {
        refreshIfChanged();
        if (!rowSet) return nullptr;
        const ColumnDef* def = rowSet->table.findColumn(column);
        if (def == nullptr) return nullptr;
        if (!edit) {
            const RowBytes* bytes = currentRowBytes();
            if (bytes == nullptr) return nullptr;
            edit = RowEdit::existingRow(rowSet->rows[rowSet->position],
                                        Bytes(bytes->bytes.begin(), bytes->bytes.end()));
        }
        return def;
    }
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
    return guarded(
        [&] {
            Impl& d = *impl_;
            auto lock = d.fs->openLock(path);
            if (!lock) return false;
            d.lock = std::move(*lock);
            d.path = path;
            d.password = password;
            // The pass holds the shared lock from here to disconnect.
            const bool opened = d.lockAndRecover(LockMode::Shared, true) && d.reopen();
            if (!opened) disconnect();
            return opened;
        },
        false);
}

bool StoreSession::openRows(const std::string& source) {
    closeRows();
    if (!impl_->lock || source.empty()) return false;
    const bool opened = guarded(
        [&] {
            auto query = parseQuery(source);
            if (!query) return false;
            // The file as it is now: as connect left it when the lock was held
            // ever since and nobody in this process wrote, or read afresh.
            if (!impl_->current() && (!impl_->lockAndRecover(LockMode::Shared, false) || !impl_->reopen()))
                return false;
            auto selection = selectRows(*impl_->db, *query);
            if (!selection) return false;
            RowSet set;
            set.table = std::move(selection->table);
            set.rows = std::move(selection->rows);
            impl_->rowSet = std::move(set);
            return true;
        },
        false);
    return opened;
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
    impl_->edit.reset();
    impl_->rowSet.reset();
}

void StoreSession::disconnect() {
    closeRows();
    impl_->db.reset();
    impl_->lock.reset();
}

bool StoreSession::addRow() {
    if (!impl_->rowSet) return false;
    impl_->edit = RowEdit::newRow();
    return true;
}

bool StoreSession::writeText(const std::string& column, const std::string& text) {
    return guarded(
        [&] {
            const ColumnDef* def = impl_->columnForWrite(column);
            return def != nullptr && impl_->edit->setText(*def, text);
        },
        false);
}

bool StoreSession::writeFlag(const std::string& column, bool value) {
    return guarded(
        [&] {
            const ColumnDef* def = impl_->columnForWrite(column);
            return def != nullptr && impl_->edit->setFlag(*def, value);
        },
        false);
}

bool StoreSession::writeDate(const std::string& column, double value) {
    return guarded(
        [&] {
            const ColumnDef* def = impl_->columnForWrite(column);
            return def != nullptr && impl_->edit->setDate(*def, value);
        },
        false);
}

bool StoreSession::updateRow() {
    Impl& d = *impl_;
    if (!d.rowSet || !d.lock) return false;
    if (!d.edit) return guarded([&] { return d.currentRowBytes() != nullptr; }, false);  // nothing to store
    const RowEdit edit = std::move(*d.edit);
    d.edit.reset();  // stored or not, the edit is over
    return guarded(
        [&] {
            // Only user tables: the Jet system tables are not ours to change.
            const std::uint32_t tablePage = d.rowSet->table.firstPage;
            if (!d.db) return false;
            bool userTable = false;
            for (const CatalogEntry& e : d.db->catalog())
                if (e.isTable() && e.tdefPage() == tablePage) userTable = e.isUserTable();
            if (!userTable) return false;
            auto stored = storeRowEdit(*d.fs, *d.lock, d.path, d.password, tablePage, edit, d.lockTimeout);
            if (!stored) return false;
            if (edit.isNew()) {
                d.rowSet->rows.push_back(*stored);
                d.rowSet->position = d.rowSet->rows.size() - 1;
            }
            d.rowSet->current.reset();
            return true;
        },
        false);
}

bool StoreSession::executeStatement(const std::string& statement) {
    Impl& d = *impl_;
    if (!d.lock) return false;
    return guarded(
        [&] {
            auto parsed = parseDeleteStatement(statement);
            if (!parsed) return false;
            return runDeleteStatement(*d.fs, *d.lock, d.path, d.password, *parsed, d.lockTimeout).isOk();
        },
        false);
}

}  // namespace jet
