// The rollback journal that makes every change of the file all-or-nothing
// (Jet itself has none). Beside "tbcust.db" lies "tbcust.db-journal" while a
// change is being written:
//
//   1. the journal is written to "tbcust.db-journal.part", synced, renamed to
//      "tbcust.db-journal" and its directory synced: the original content of
//      every page about to change, the page count before, and hashes of what
//      every changed or added page will hold;
//   2. the changed and the new pages are written into the database and synced:
//      from here on the change stays;
//   3. the journal is removed.
//
// Because the journal only takes its name once it is whole on disk, a
// "-journal" that cannot be read in full was damaged after it was written,
// when the database may already hold part of the change: it is never
// deleted. It is renamed to "-journal.damaged", and every pass fails as
// Corruption naming it, saying what happened and what to do, until the user
// restores a backup or removes it. A ".part" left by a pass that died while
// writing it is simply removed: the database was not touched yet.
//
// A journal found later is either one whose step 2 may have been cut off, or
// one whose removal did not reach the disk before a power cut. The hashes
// tell them apart: when every page of the change holds what the journal says
// it will (and the file has the new length), the change is complete and the
// journal is dropped (a failure to remove it fails nothing: it is judged
// complete again next time); otherwise writing the old pages back and cutting
// the file to its old length restores the file as it was before the change.
// So the removal in step 3 need not wait for the disk, which saves a
// directory sync on every change.
//
// A journal must also belong to the file beside it: a journal copied along
// with a folder, restored from a backup, left by an older change, or crafted,
// would otherwise write foreign pages into the database. So a journal names
// the state it restores (the original size, a hash of the original page 0,
// the old image and hashes of the new image of every page it touches), and
// it is applied only when the file is exactly somewhere between that state
// and the change: page 0 as it was (or as the change made it), every
// 512-byte sector of a page the journal would restore holding its old or its
// new content (a page written only in part by a power cut is exactly what the
// journal is for), every sector past the old end its new content or zeros,
// and the length between the old and the new one (a last added page may be
// cut short). Anything else leaves file and journal content alone: the
// journal is renamed aside ("-journal.foreign-N") and the pass that found it
// fails with Corruption naming it. So is a journal of an older format.
//
// Every writer of this engine writes its journal (and syncs the directory)
// before it touches the database, which also makes the removal of the
// previous journal durable: only the journal of the last change can come
// back, and the database then holds that change.
//
// A journal is opened only when it is a regular file (never through a
// symlink, never a FIFO, device or directory: those are set aside too), and
// only when it is no larger than any journal of this database can be; it is
// read piece by piece, never whole.
//
// Layout (all integers little-endian):
//
//   Offset  Size          Content
//   0       8             "JetRbJn4"
//   8       4             page size (4096)
//   12      4             page count of the database before the change
//   16      4             number of old-page records n
//   20      4             page count of the database after the change
//   24      8             checksum: CRC-64 (crc64.h) of bytes 0-23, then of
//                         everything after 32
//   32      4             number of new-page records m
//   36      4             0
//   40      8             size of the database in bytes before the change
//   48      8             CRC-64 of page 0 before the change
//   56      n * 4100      old pages: page number (4), the page before the change (4096),
//                         in ascending page order
//   ...     m * 68        new pages: page number (4), CRC-64 of each of its eight
//                         512-byte sectors after the change (8 * 8), in ascending page order
//
// "JetRbJn3" journals (one FNV hash per page, folded over 64-bit words) are
// an older format: set aside like any journal that is not ours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "file_system.h"
#include "page_file.h"
#include "status.h"

namespace jet {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kSectorsPerPage = kPageSize / kSectorSize;
// The CRC-64 of each sector of a page.
using SectorHashes = std::array<std::uint64_t, kSectorsPerPage>;

struct JournalImage {
    std::uint32_t originalPageCount = 0;
    std::uint64_t originalSize = 0;  // in bytes
    std::uint64_t originalPage0Hash = 0;
    std::vector<std::pair<std::uint32_t, Bytes>> pages;  // page number, content before the change
    std::uint32_t newPageCount = 0;
    std::vector<std::pair<std::uint32_t, SectorHashes>> newPages;  // page number, its hashes after it
};

// "PATH-journal".
std::string journalPathFor(const std::string& databasePath);
// "PATH-journal.damaged": a journal that could not be read, set aside.
std::string damagedJournalPathFor(const std::string& databasePath);

// A 64-bit hash of one page's content.
std::uint64_t pageHash(ByteView page);
SectorHashes sectorHashes(ByteView page);

// Page records are written in ascending page order whatever order `image`
// gives them in.
Bytes encodeJournal(const JournalImage& image);

// A journal on disk, checked but not read into memory: where each old page
// lies in it and what each new page will hold.
struct JournalIndex {
    std::uint32_t originalPageCount = 0;
    std::uint64_t originalSize = 0;
    std::uint64_t originalPage0Hash = 0;
    std::uint32_t newPageCount = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> oldPages;  // page number, offset of its image
    std::vector<std::pair<std::uint32_t, SectorHashes>> newPages;  // page number, hashes after it
};

// The largest journal a database of `databaseSize` bytes can have: its own
// headers, every page of the database once, and the hashes of as many pages
// as one change can add.
std::uint64_t journalSizeLimit(std::uint64_t databaseSize);

// Corruption for anything but a complete journal whose checksum holds, whose
// records are in order and lie below the page counts; NotRegularFile-free:
// the caller opened a regular file. Reads the file piece by piece.
Result<JournalIndex> readJournalIndex(ReadableFile& journal);
// The same over bytes in memory (tests).
Result<JournalIndex> readJournalIndex(ByteView journal);

// How the database stands to a journal.
enum class JournalFit {
    Complete,     // the change is on disk in full: drop the journal
    Interrupted,  // the file is between the old state and the change: roll back
    Foreign,      // the file is not in any state this journal describes
};
// `why` gets the first mismatch found when the journal is Foreign.
Result<JournalFit> judgeJournal(PageFile& database, ReadableFile& journal, const JournalIndex& index,
                                std::string* why = nullptr);

// Writes the journal's old pages back into `database`, cuts it to the
// original size and syncs it.
Status applyJournal(PageFile& database, ReadableFile& journal, const JournalIndex& index);
// The same from an image in memory (a transaction rolling back its own change).
Status applyJournal(PageFile& database, const JournalImage& image);

// The database as it was before an interrupted change, read through its
// journal without writing anything: for readers that cannot roll it back.
std::unique_ptr<PageFile> overlayJournal(std::unique_ptr<PageFile> database,
                                         std::unique_ptr<ReadableFile> journal, JournalIndex index);

// What recovery found.
enum class Recovery { NoJournal, DroppedCompletedJournal, RolledBack };

// Corruption saying what happened and what to do when a damaged journal of
// the file was set aside earlier and is still there; Ok otherwise.
Status checkNoDamagedJournal(FileSystem& fs, const std::string& databasePath);

// Rolls back an interrupted change of the database at `databasePath`, if its
// journal says there was one. The caller holds the exclusive lock. Fails
// (touching nothing) when a valid journal is there but the database cannot be
// opened for writing; a journal that was applied or dropped is removed. A
// journal that does not belong to the file (or is not a regular file) is
// renamed aside and Corruption returned: the file is not touched. A journal
// of this format that cannot be read in full is set aside as damaged
// (damagedJournalPathFor) and Corruption returned, now and by every later
// pass until the user acts. A ".part" journal left by a writer that died is
// removed.
Result<Recovery> recoverDatabase(FileSystem& fs, const std::string& databasePath);

// Opens the database as the last whole change left it, without writing:
// through the journal when an interrupted change is still there (a reader
// that could not roll it back), the file itself otherwise. Corruption when a
// damaged journal was set aside or lies there; Unsupported when the file has
// other names in its folder and a journal lies beside one of them.
Result<std::unique_ptr<PageFile>> openCommittedState(FileSystem& fs, const std::string& databasePath);

}  // namespace jet
