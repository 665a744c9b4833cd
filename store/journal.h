// The rollback journal that makes every change of the file all-or-nothing
// (Jet itself has none). Beside "tbcust.db" lies "tbcust.db-journal" while a
// change is being written:
//
//   1. the journal is written and synced (with its directory): the original
//      content of every page about to change, the page count before, and a
//      hash of what every changed or added page will hold;
//   2. the changed and the new pages are written into the database and synced:
//      from here on the change stays;
//   3. the journal is removed.
//
// A journal found later is either one whose step 2 may have been cut off, or
// one whose removal did not reach the disk before a power cut. The hashes
// tell them apart: when every page of the change holds what the journal says
// it will (and the file has the new length), the change is complete and the
// journal is dropped; otherwise writing the old pages back and cutting the
// file to its old length restores the file as it was before the change. So
// the removal in step 3 need not wait for the disk, which saves a directory
// sync on every change. A journal that is torn (cut off during step 1) fails
// its checksum; then the database was never touched and it is dropped too.
//
// Every writer of this engine writes its journal (and syncs the directory)
// before it touches the database, which also makes the removal of the
// previous journal durable: only the journal of the last change can come
// back, and the database then holds that change.
//
// Layout (all integers little-endian):
//
//   Offset  Size          Content
//   0       8             "JetRbJn2"
//   8       4             page size (4096)
//   12      4             page count of the database before the change
//   16      4             number of old-page records n
//   20      4             page count of the database after the change
//   24      8             checksum: FNV-1a (64 bit, over LE u64 words, then the odd
//                         bytes) of bytes 0-23 and 32-39, then of everything after 40
//   32      4             number of new-page hashes m
//   36      4             0
//   40      n * 4100      old pages: page number (4), the page before the change (4096)
//   ...     m * 12        new pages: page number (4), pageHash of its new content (8)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "file_system.h"
#include "page_file.h"
#include "status.h"

namespace jet {

struct JournalImage {
    std::uint32_t originalPageCount = 0;
    std::vector<std::pair<std::uint32_t, Bytes>> pages;  // page number, content before the change
    std::uint32_t newPageCount = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> newPages;  // page number, pageHash after it
};

// "PATH-journal".
std::string journalPathFor(const std::string& databasePath);

// A 64-bit hash of one page's content.
std::uint64_t pageHash(ByteView page);

Bytes encodeJournal(const JournalImage& image);
// Corruption for anything but a complete journal whose checksum holds, whose
// old pages are whole and lie below the original page count.
Result<JournalImage> decodeJournal(ByteView bytes);

// True when `database` holds the change the journal describes in full: the
// new length, and every changed or added page with its new content.
Result<bool> changeIsComplete(PageFile& database, const JournalImage& image);

// Writes the journal's pages back into `database`, cuts it to the original
// page count and syncs it.
Status applyJournal(PageFile& database, const JournalImage& image);

// What recovery found.
enum class Recovery { NoJournal, DroppedTornJournal, DroppedCompletedJournal, RolledBack };

// Rolls back an interrupted change of the database at `databasePath`, if its
// journal says there was one. The caller holds the exclusive lock. Fails
// (touching nothing) when a valid journal is there but the database cannot be
// opened for writing; a journal that was applied or dropped is removed.
Result<Recovery> recoverDatabase(FileSystem& fs, const std::string& databasePath);

}  // namespace jet
