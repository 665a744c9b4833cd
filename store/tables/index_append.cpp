#include "index_append.h"

#include <algorithm>

#include "index_page_reader.h"

namespace jet {

namespace {

constexpr int kMaxDepth = 16;
constexpr std::uint8_t kNode = 0x03;
constexpr std::uint8_t kLeaf = 0x04;

bool bitSet(ByteView page, std::size_t end) {
    return (page[indexpage::kBitmapOffset + end / 8] & (1u << (end % 8))) != 0;
}

}  // namespace

Result<AppendOutcome> appendAtIndexEnd(PageFile& file, std::uint32_t rootPage, ByteView entry,
                                       std::size_t keySize, bool unique) {
    const AppendOutcome leaveIt;
    Bytes page;
    std::uint32_t pageNumber = rootPage;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) return Status::corruption("index tree is deeper than any real one");
        if (Status s = file.readPage(pageNumber, page); !s) return s;
        if (page[0] == kLeaf) break;
        if (page[0] != kNode)
            return Status::corruption("index page " + std::to_string(pageNumber) + " is no index page");
        const std::uint32_t tail = le32(page.data() + indexpage::kTailOffset);
        if (tail == 0) return leaveIt;  // a node with one child stores an entry for it
        pageNumber = tail;
    }
    if (le32(page.data() + indexpage::kNextOffset) != 0) return leaveIt;  // not the rightmost leaf

    const std::uint16_t free = le16(page.data() + indexpage::kFreeSpaceOffset);
    if (free > indexpage::kMaxEntryBytes)
        return Status::corruption("index free space is larger than the entry area");
    const std::size_t stored = indexpage::kMaxEntryBytes - free;
    const std::size_t prefix = le16(page.data() + indexpage::kPrefixOffset);
    if (stored == 0) return leaveIt;  // an empty leaf: IndexTree writes its first entry

    // The first entry ends at the first bit, the last one starts at the
    // bit before the end.
    std::size_t firstEnd = 0, lastStart = 0;
    for (std::size_t end = 1; end <= stored; ++end) {
        if (!bitSet(page, end)) continue;
        if (firstEnd == 0) firstEnd = end;
        if (end != stored) lastStart = end;
    }
    if (firstEnd == 0 || !bitSet(page, stored) || prefix > firstEnd)
        return Status::corruption("index entry bitmap does not match the stored entries");
    const std::uint8_t* entries = page.data() + indexpage::kEntriesOffset;
    const ByteView first(entries, firstEnd);
    Bytes last;
    if (lastStart == 0) {
        last.assign(first.begin(), first.end());
    } else {
        last.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefix));
        last.insert(last.end(), entries + lastStart, entries + stored);
    }

    if (!std::lexicographical_compare(last.begin(), last.end(), entry.begin(), entry.end())) return leaveIt;
    const bool sameKey =
        last.size() == entry.size() &&
        std::equal(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(keySize), last.begin());
    if (sameKey && unique) return leaveIt;
    // A leaf that holds one entry (a split leaves the new tail so) takes the
    // prefix the two entries share: no stored entry but the first exists yet.
    std::size_t prefixLength = prefix;
    if (lastStart == 0) {
        prefixLength = 0;
        while (prefixLength < first.size() && prefixLength + 1 < entry.size() &&
               first[prefixLength] == entry[prefixLength])
            ++prefixLength;
    }
    // Otherwise the new entry must keep the page's prefix and add at least one byte.
    if (entry.size() <= prefixLength ||
        !std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefixLength), entry.begin()))
        return leaveIt;
    const std::size_t added = entry.size() - prefixLength;
    if (stored + added > indexpage::kMaxEntryBytes) return leaveIt;  // full: IndexTree splits

    std::copy(entry.begin() + static_cast<std::ptrdiff_t>(prefixLength), entry.end(),
              page.begin() + static_cast<std::ptrdiff_t>(indexpage::kEntriesOffset + stored));
    const std::size_t end = stored + added;
    // Bits past the stored entries mean nothing to a reader but would cut
    // the new entry in two: clear them first.
    for (std::size_t bit = stored + 1; bit < end; ++bit)
        page[indexpage::kBitmapOffset + bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
    page[indexpage::kBitmapOffset + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
    putLe16(page.data() + indexpage::kFreeSpaceOffset,
            static_cast<std::uint16_t>(indexpage::kMaxEntryBytes - end));
    putLe16(page.data() + indexpage::kPrefixOffset, static_cast<std::uint16_t>(prefixLength));
    if (Status s = file.writePage(pageNumber, page); !s) return s;
    return AppendOutcome{true, !sameKey};
}

}  // namespace jet
