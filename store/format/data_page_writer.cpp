#include "data_page_writer.h"

#include <algorithm>
#include <cstring>

#include "data_page.h"
#include "page_cache.h"

namespace jet {

namespace {

constexpr std::uint16_t kFlagBits = datapage::kOverflowFlag | datapage::kDeletedFlag;

std::uint16_t rawSlot(ByteView page, std::size_t slot) {
    return le16(page.data() + datapage::kSlotTableOffset + 2 * slot);
}
std::size_t slotOffset(ByteView page, std::size_t slot) {
    return rawSlot(page, slot) & datapage::kOffsetMask;
}

Result<std::size_t> slotCountOf(ByteView page) {
    if (page.size() != kPageSize || page[0] != pagekind::kData) return Status::corruption("not a data page");
    const std::size_t count = le16(page.data() + datapage::kSlotCountOffset);
    if (datapage::kSlotTableOffset + 2 * count > kPageSize)
        return Status::corruption("slot table runs past the page");
    return count;
}

std::size_t lowestRow(ByteView page, std::size_t count) {
    std::size_t lowest = kPageSize;
    for (std::size_t i = 0; i < count; ++i) lowest = std::min(lowest, slotOffset(page, i));
    return lowest;
}

void putFreeSpace(std::span<std::uint8_t> page, std::size_t count) {
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2 * count;
    const std::size_t lowest = lowestRow(page, count);
    putLe16(page.data() + datapage::kFreeSpaceOffset,
            static_cast<std::uint16_t>(lowest > tableEnd ? lowest - tableEnd : 0));
}

}  // namespace

bool rowsArePacked(ByteView page) {
    auto count = slotCountOf(page);
    if (!count) return false;
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2 * *count;
    std::size_t end = kPageSize;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t start = slotOffset(page, i);
        if (start > end || start < tableEnd) return false;
        end = start;
    }
    return true;
}

std::size_t dataPageFreeBytes(ByteView page) {
    auto count = slotCountOf(page);
    if (!count) return 0;
    const std::size_t tableEnd = datapage::kSlotTableOffset + 2 * *count;
    const std::size_t lowest = lowestRow(page, *count);
    return lowest > tableEnd ? lowest - tableEnd : 0;
}

Status setSlotFlags(std::span<std::uint8_t> page, std::uint16_t slot, std::uint16_t flags) {
    auto count = slotCountOf(page);
    if (!count) return count.status();
    if (slot >= *count) return Status::corruption("slot " + std::to_string(slot) + " is not on the page");
    std::uint8_t* entry = page.data() + datapage::kSlotTableOffset + 2u * slot;
    putLe16(entry, static_cast<std::uint16_t>((le16(entry) & datapage::kOffsetMask) | (flags & kFlagBits)));
    return Status::ok();
}

Status replaceRowOnPage(std::span<std::uint8_t> page, std::uint16_t slot, ByteView row, std::uint16_t flags) {
    auto count = slotCountOf(page);
    if (!count) return count.status();
    if (slot >= *count) return Status::corruption("slot " + std::to_string(slot) + " is not on the page");
    const std::size_t start = slotOffset(page, slot);
    const std::size_t end = slot == 0 ? kPageSize : slotOffset(page, slot - 1u);

    if (!rowsArePacked(page)) {
        if (start > end || end > kPageSize || end - start != row.size())
            return Status::invalidArgument("rows of the page are not packed; only a same-length row fits");
        std::memcpy(page.data() + start, row.data(), row.size());
        return setSlotFlags(page, slot, flags);
    }

    const std::size_t oldLength = end - start;
    const std::size_t lowest = lowestRow(page, *count);
    const std::size_t free = dataPageFreeBytes(page);
    if (row.size() > oldLength && row.size() - oldLength > free)
        return Status::invalidArgument("the row does not fit on its page");

    // Move the rows of the later slots, [lowest, start), by the difference.
    const std::size_t newStart = end - row.size();
    const std::size_t newLowest = lowest + newStart - start;  // wraps correctly for growth
    std::memmove(page.data() + newLowest, page.data() + lowest, start - lowest);
    if (newLowest > lowest) std::memset(page.data() + lowest, 0, newLowest - lowest);
    for (std::size_t i = slot + 1u; i < *count; ++i) {
        std::uint8_t* entry = page.data() + datapage::kSlotTableOffset + 2 * i;
        const std::uint16_t raw = le16(entry);
        const std::size_t moved = (raw & datapage::kOffsetMask) + newStart - start;
        putLe16(entry, static_cast<std::uint16_t>((raw & ~datapage::kOffsetMask) | moved));
    }
    if (!row.empty()) std::memcpy(page.data() + newStart, row.data(), row.size());
    putLe16(page.data() + datapage::kSlotTableOffset + 2u * slot,
            static_cast<std::uint16_t>(newStart | (flags & kFlagBits)));
    putFreeSpace(page, *count);
    return Status::ok();
}

Status deleteRowOnPage(std::span<std::uint8_t> page, std::uint16_t slot) {
    constexpr std::uint16_t kDeleted = datapage::kDeletedFlag | datapage::kOverflowFlag;
    if (!rowsArePacked(page)) return setSlotFlags(page, slot, kDeleted);
    return replaceRowOnPage(page, slot, ByteView{}, kDeleted);
}

}  // namespace jet
