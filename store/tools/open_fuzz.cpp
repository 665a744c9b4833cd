// libFuzzer target: any bytes, read as a database file, must give a clean
// result (a Status) and never a crash, a hang or unbounded memory; and the
// writes the program makes on such a file (add a customer with a long
// remark, change one, delete one) either succeed or refuse, never crash.
// Build with -DQILU_FUZZ=ON and clang; seed it with small database files:
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQILU_FUZZ=ON -DQILU_BUILD_APP=OFF
//   cmake --build build-fuzz --target store_fuzz
//   build-fuzz/store/store_fuzz -max_len=300000 -rss_limit_mb=512 CORPUS ../shared/fixtures/tbcust-*.db
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "database.h"
#include "database_check.h"
#include "faulty_file_system.h"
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

// The program's writing passes, through StoreSession, on a copy held in a
// simulated file system.
void writeThroughSession(const std::uint8_t* data, std::size_t size) {
    auto fs = std::make_shared<jet::FaultyFileSystem>();
    const std::string path = "/fuzz/tbcust.db";
    fs->putFile(path, jet::Bytes(data, data + size));
    jet::StoreSession s(fs);
    if (!s.connect(path, jet::kDatabasePassword)) return;
    if (s.openRows("tbcust where id=0") && s.addRow()) {
        (void)s.writeText("wang", "fuzz");
        (void)s.writeText("wang2", "ours");
        (void)s.writeDate("time1", 42000.5);
        (void)s.writeText("bs", std::string(5000, 'r'));  // long-value pages
        (void)s.updateRow();
    }
    if (s.openRows("tbcust where yn=false order by id desc")) {
        (void)s.damagedRowCount();
        (void)s.writeText("bs", "changed");
        (void)s.writeFlag("yn", true);
        (void)s.updateRow();
    }
    (void)s.executeStatement("delete * from tbcust where id=1");
    s.disconnect();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeThroughSession(data, size);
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
