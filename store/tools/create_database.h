// Creating the program's database from nothing: every byte comes from this
// code (no template file). The result is a Jet 4 file laid out as the Jet
// engine lays out a new database, plus our three tables (program_table_defs.h):
//
//   page  content
//   0     header: creation date, code page 1252, General sort, the password
//   1     global usage map (pages 0-28 in use, the rest of its range free)
//   2-15  the Jet system tables (see system_catalog.h)
//   16    tbcust TDEF        17 its usage maps   18 index "id"   19 index "PrimaryKey"
//   20    qilu_ww TDEF       21 its usage maps   22 index "id"   23 index "PrimaryKey"
//   24    qilu_ww rows: (1, NULL) and (3, "2")
//   25    qilu_plan TDEF     26 its usage maps   27 index "id"   28 index "PrimaryKey"
//
// tbcust and qilu_plan are empty, next id 1; qilu_ww next id 4.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "page_file.h"

namespace jet {

struct NewDatabaseOptions {
    double creationDate = 0.0;  // OLE date, local time; the tables' DateCreate too
    std::uint16_t sidBase = 0;  // seeds the file's SIDs (system_catalog.h)
    std::u16string password;    // at most 20 characters
};

// Now, a random SID base and the program's password.
NewDatabaseOptions defaultNewDatabaseOptions();

// Writes a new database into `file`, which must be empty (InvalidArgument
// otherwise), and syncs it. The whole file is built in memory first, so a
// failure leaves `file` empty or with some of the pages written; errors of
// the file pass through.
Status createDatabase(PageFile& file);
Status createDatabase(PageFile& file, const NewDatabaseOptions& options);
// The pages of a new database, built in memory.
Result<Bytes> buildNewDatabase(const NewDatabaseOptions& options);

// Writes a new database at `path`, which must not exist: the bytes go to
// "path.tmp-XXXXXXXX" beside it, are synced, and only then take the name
// `path` if it is still free (a hard link, which never replaces a file; on
// file systems without links a rename after a last check). A crash leaves at
// most a stray temporary file, never a half-written `path`. IOError when
// `path` exists (nothing is touched) or cannot be written.
// Removes first what a create of `path` killed midway left beside it: the
// temporary files of that pattern older than a minute.
Status createDatabaseFile(const std::string& path);

// Removes the "path.tmp-XXXXXXXX" files beside `path` (eight hex digits, the
// pattern createDatabaseFile writes) last written more than `olderThan` ago.
void removeCreateLeftovers(const std::string& path, std::chrono::seconds olderThan = std::chrono::seconds(60));

// The "jetdb create FILE" command: 0 on success; on failure a message on
// stderr and 1. Never overwrites an existing file.
int jetdbCreate(const std::string& path);

}  // namespace jet
