#include "data_page.h"

namespace jet {

namespace {

// A moved row is followed only one level in every file we know; allow a few
// more and stop anything longer as a loop.
constexpr int kMaxForwardHops = 8;

std::string where(RowId id) {
    return "row " + std::to_string(id.page) + ":" + std::to_string(id.row);
}

}  // namespace

Result<std::uint16_t> dataPageSlotCount(ByteView page) {
    if (page.size() != kPageSize) return Status::corruption("data page has the wrong size");
    const std::uint16_t count = le16(page.data() + datapage::kSlotCountOffset);
    if (count > datapage::kMaxSlots || datapage::kSlotTableOffset + 2u * count > kPageSize)
        return Status::corruption("slot count " + std::to_string(count) + " does not fit the page");
    return count;
}

Result<RowSlot> dataPageSlot(ByteView page, std::uint16_t slot) {
    auto count = dataPageSlotCount(page);
    if (!count) return count.status();
    if (slot >= *count) return Status::corruption("slot " + std::to_string(slot) + " is not on the page");
    const std::uint16_t raw = le16(page.data() + datapage::kSlotTableOffset + 2u * slot);
    RowSlot s;
    s.flags = raw & (datapage::kOverflowFlag | datapage::kDeletedFlag);
    s.start = raw & datapage::kOffsetMask;
    s.end = slot == 0
                ? static_cast<std::uint16_t>(kPageSize)
                : le16(page.data() + datapage::kSlotTableOffset + 2u * (slot - 1)) & datapage::kOffsetMask;
    const std::size_t rowAreaStart = datapage::kSlotTableOffset + 2u * *count;
    s.inBounds = s.start >= rowAreaStart && s.start <= s.end && s.end <= kPageSize;
    if (s.inBounds) return s;
    if (!s.isDeleted())
        return Status::corruption("slot " + std::to_string(slot) + " points outside the row area");
    // A deleted slot may hold nothing sensible: give it an empty span inside
    // the page so that no caller can read past it.
    s.start = s.end = static_cast<std::uint16_t>(kPageSize);
    return s;
}

Status checkDataPage(ByteView page, std::uint32_t pageNumber, std::uint32_t ownerPage) {
    if (page.size() != kPageSize || page[0] != pagekind::kData)
        return Status::corruption("page " + std::to_string(pageNumber) + " is not a data page");
    const std::uint32_t owner = le32(page.data() + datapage::kOwnerOffset);
    if (owner != ownerPage)
        return Status::corruption("data page " + std::to_string(pageNumber) + " belongs to table " +
                                  std::to_string(owner) + ", not " + std::to_string(ownerPage));
    return Status::ok();
}

Result<RowBytes> readRawRow(PageCache& pages, RowId id) {
    auto page = pages.read(id.page);
    if (!page) return page.status();
    const ByteView view(**page);
    if (view[0] != pagekind::kData) return Status::corruption(where(id) + " is not on a data page");
    auto slot = dataPageSlot(view, id.row);
    if (!slot) return Status::corruption(where(id) + ": " + slot.status().message());
    if (slot->isDeleted()) return Status::corruption(where(id) + " is deleted");
    return RowBytes{*page, view.subspan(slot->start, slot->length()), id};
}

Result<std::optional<RowBytes>> readTableRow(PageCache& pages, RowId id, std::uint32_t ownerPage) {
    RowId at = id;
    for (int hop = 0; hop <= kMaxForwardHops; ++hop) {
        auto page = pages.read(at.page);
        if (!page) return page.status();
        const ByteView view(**page);
        if (Status s = checkDataPage(view, at.page, ownerPage); !s) return s;
        auto slot = dataPageSlot(view, at.row);
        if (!slot) return Status::corruption(where(at) + ": " + slot.status().message());
        const bool isTarget = hop > 0;
        if (slot->isOverflow() && (!slot->isDeleted() || isTarget)) {
            // A header slot with 0xC000 is deleted; at a pointer's target both
            // bits can only mean a further pointer that was itself deleted.
            if (slot->isDeleted())
                return Status::corruption(where(at) + ": moved row points at a deleted row");
            if (slot->length() < 4) return Status::corruption(where(at) + ": overflow pointer is truncated");
            at = RowId::fromPacked(le32(view.data() + slot->start));
            continue;
        }
        if (slot->isDeleted() && !isTarget) return std::optional<RowBytes>{};
        if (!slot->inBounds) return Status::corruption(where(at) + ": moved row lies outside the row area");
        return std::optional<RowBytes>{RowBytes{*page, view.subspan(slot->start, slot->length()), at}};
    }
    return Status::corruption(where(id) + ": overflow pointers form a loop or a chain too long");
}

}  // namespace jet
