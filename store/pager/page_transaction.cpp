#include "page_transaction.h"

#include <algorithm>

#include "journal.h"

namespace jet {

PageTransaction::PageTransaction(std::unique_ptr<PageFile> base)
    : base_(std::move(base)), baseCount_(base_->pageCount()), pageCount_(baseCount_) {}

std::uint64_t PageTransaction::sizeInBytes() const {
    const std::uint64_t base = base_->sizeInBytes();
    if (pageCount_ >= baseCount_)
        return base + static_cast<std::uint64_t>(pageCount_ - baseCount_) * kPageSize;
    return static_cast<std::uint64_t>(pageCount_) * kPageSize;
}

Result<const Bytes*> PageTransaction::original(std::uint32_t page) {
    if (auto it = originals_.find(page); it != originals_.end()) return &it->second;
    Bytes bytes;
    if (Status s = base_->readPage(page, bytes); !s) return s;
    if (bytes.size() != kPageSize) return Status::corruption("short read of page " + std::to_string(page));
    return &originals_.emplace(page, std::move(bytes)).first->second;
}

Status PageTransaction::readPage(std::uint32_t page, Bytes& out) {
    if (page >= pageCount_)
        return Status::corruption("page " + std::to_string(page) + " is past the end of the file");
    if (auto it = dirty_.find(page); it != dirty_.end()) {
        out = it->second;
        return Status::ok();
    }
    if (page >= baseCount_) {
        out.assign(kPageSize, 0);  // appended, then written back as zeros
        return Status::ok();
    }
    auto bytes = original(page);
    if (!bytes) return bytes.status();
    out = **bytes;
    return Status::ok();
}

Status PageTransaction::writePage(std::uint32_t page, ByteView data) {
    if (data.size() != kPageSize) return Status::invalidArgument("a page write must be exactly one page");
    if (page > pageCount_) return Status::invalidArgument("page write would leave a gap in the file");
    if (page == pageCount_) ++pageCount_;
    if (page < baseCount_) {
        auto before = original(page);
        if (!before) return before.status();
        if (std::equal(data.begin(), data.end(), (*before)->begin())) {
            dirty_.erase(page);
            return Status::ok();
        }
    }
    dirty_[page].assign(data.begin(), data.end());
    return Status::ok();
}

Status PageTransaction::truncate(std::uint32_t pages) {
    if (pages < baseCount_ || pages > pageCount_)
        return Status::unsupported("a transaction only cuts off its own pages");
    dirty_.erase(dirty_.lower_bound(pages), dirty_.end());
    pageCount_ = pages;
    return Status::ok();
}

void PageTransaction::discard() {
    dirty_.clear();
    pageCount_ = baseCount_;
}

Status PageTransaction::commit(FileSystem& fs, const std::string& journalPath) {
    if (!hasChanges()) return Status::ok();
    auto page0 = original(0);
    if (!page0) return page0.status();
    JournalImage image;
    image.originalPageCount = baseCount_;
    image.originalSize = static_cast<std::uint64_t>(baseCount_) * kPageSize;
    image.originalPage0Hash = pageHash(**page0);
    image.newPageCount = pageCount_;
    for (const auto& [page, content] : dirty_) {
        if (page < baseCount_) image.pages.emplace_back(page, originals_.at(page));
        image.newPages.emplace_back(page, sectorHashes(content));
    }
    if (Status s = fs.writeFileAtomically(journalPath, encodeJournal(image)); !s) {
        // Another writer's journal is not ours to remove.
        if (s.kind() == Status::Kind::Busy) return s;
        // The journal may be on disk in full even though a step failed; it
        // holds only the current content, so the file is as it was either way.
        (void)fs.removeFileDurably(journalPath);
        (void)fs.removeFile(partialPathFor(journalPath));
        return s;
    }

    Status failure;
    for (const auto& [page, content] : dirty_) {
        failure = base_->writePage(page, content);
        if (!failure) break;
    }
    if (failure) failure = base_->sync();
    if (!failure) {
        (void)rollBackInPlace(journalPath, fs);
        return failure;
    }
    // Committed: should the removal not reach the disk, recovery finds the
    // change complete and drops the journal (journal.h).
    (void)fs.removeFile(journalPath);

    // The file is now the base of whatever comes next.
    for (auto& [page, content] : dirty_) originals_[page] = std::move(content);
    dirty_.clear();
    baseCount_ = pageCount_;
    return Status::ok();
}

Status PageTransaction::rollBackInPlace(const std::string& journalPath, FileSystem& fs) {
    // Same as recovery at the next open, but from memory. When this fails as
    // well, the journal stays and the next open finishes the job.
    JournalImage image;
    image.originalPageCount = baseCount_;
    for (const auto& [page, content] : dirty_)
        if (page < baseCount_) image.pages.emplace_back(page, originals_.at(page));
    if (Status s = applyJournal(*base_, image); !s) return s;
    return fs.removeFileDurably(journalPath);
}

}  // namespace jet
