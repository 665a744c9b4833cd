// A PageFile that collects the page writes of one change in memory, over the
// database file, and commits them all-or-nothing through the rollback journal
// (journal.h). Until commit() the file on disk is untouched; everything the
// engine reads through the transaction sees the changes already made.
//
// Only one transaction may work on a file at a time: the caller holds the
// exclusive lock for its whole life, so pages read from the file are cached.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "file_system.h"
#include "page_file.h"

namespace jet {

class PageTransaction final : public PageFile {
public:
    explicit PageTransaction(std::unique_ptr<PageFile> base);

    Status readPage(std::uint32_t page, Bytes& out) override;
    // Keeps the page in memory; a page written back unchanged is forgotten.
    Status writePage(std::uint32_t page, ByteView data) override;
    // Durability is commit()'s business.
    Status sync() override { return Status::ok(); }
    std::uint32_t pageCount() const override { return pageCount_; }
    // The file's own size (which may end in a partial page) plus appended pages.
    std::uint64_t sizeInBytes() const override;
    // Only pages appended by this transaction can be cut off again.
    Status truncate(std::uint32_t pages) override;

    bool hasChanges() const { return !dirty_.empty() || pageCount_ != baseCount_; }
    std::size_t changedPageCount() const { return dirty_.size(); }

    // Writes the journal at `journalPath`, then the changed pages, syncs, and
    // removes the journal (journal.h). Busy when a journal is already there
    // (another program's, which is left alone). On failure the file is put back as it
    // was (from memory, or by the journal at the next open when even that
    // fails) and the transaction keeps its changes uncommitted.
    Status commit(FileSystem& fs, const std::string& journalPath);
    // Forgets every change.
    void discard();

private:
    Result<const Bytes*> original(std::uint32_t page);
    Status rollBackInPlace(const std::string& journalPath, FileSystem& fs);

    std::unique_ptr<PageFile> base_;
    std::uint32_t baseCount_;
    std::uint32_t pageCount_;
    std::map<std::uint32_t, Bytes> dirty_;      // page -> new content
    std::map<std::uint32_t, Bytes> originals_;  // pages read from the file (content on disk)
};

}  // namespace jet
