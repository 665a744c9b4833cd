// libFuzzer target: any bytes, read as a database file, must give a clean
// result (a Status) and never a crash, a hang or unbounded memory.
// Build with -DQILU_FUZZ=ON and clang; seed it with small database files.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "database.h"
#include "database_check.h"
#include "query.h"
#include "row_selection.h"
#include "store_session.h"
#include "table_dump.h"

namespace {

// An ostream that drops everything, so that dumps cost no memory.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto db =
        jet::Database::open(jet::makeMemoryPageFile(jet::Bytes(data, data + size)), jet::kDatabasePassword);
    if (!db) return 0;
    NullBuffer nothing;
    std::ostream out(&nothing);
    for (const auto& entry : (*db)->catalog()) {
        if (!entry.isTable()) continue;
        auto def = (*db)->tableDefAt(entry.tdefPage());
        if (!def) continue;
        (void)jet::dumpTable(**db, *def, out);
        // The list load's query, where the table has the columns for it.
        if (auto query = jet::parseQuery(entry.name + " where yn=false order by id desc")) {
            if (auto rows = jet::selectRows(**db, *query))
                (void)jet::dumpRows(**db, rows->table, rows->rows, out);
        }
    }
    (void)jet::checkDatabase(**db);
    return 0;
}
