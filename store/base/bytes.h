// Byte-order helpers for Jet 4 pages. Everything in a Jet file is little-endian
// except the page numbers and keys inside index entries, which are big-endian.
// The checked readers take a span and an offset and never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace jet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Byte 0 is the low byte, so {0x34, 0x12} gives 0x1234. None of these unchecked readers tests
// bounds: p must point at enough readable bytes.
inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Three bytes fill the low 24 bits and the top byte of the result is always zero, so {0x01, 0x02,
// 0x03} gives 0x030201.
inline std::uint32_t le24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low half comes from the first four bytes and the high half from the next four.
inline std::uint64_t le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
// The first byte is the most significant, so {0x01, 0x02, 0x03} gives 0x010203, the reverse of
// le24.
inline std::uint32_t be24(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
           static_cast<std::uint32_t>(p[2]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// The writers mirror the readers and are just as unchecked: p needs room for the full width.
inline void putLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}
// Two 16-bit writes with the low half at p; putLe64 repeats the pattern with 32-bit halves.
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
    putLe16(p, static_cast<std::uint16_t>(v));
    putLe16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void putLe64(std::uint8_t* p, std::uint64_t v) {
    putLe32(p, static_cast<std::uint32_t>(v));
    putLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void putBe24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
}
inline void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// memcpy reinterprets the stored 64 bits as a double without breaking aliasing rules;
// bitsFromDouble is its inverse.
inline double doubleFromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline std::uint64_t bitsFromDouble(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Checked reads: nullopt when [offset, offset + width) is not inside the view.
inline bool inBounds(ByteView v, std::size_t offset, std::size_t width) {
    // Width is compared with the room left rather than computing offset + width, which could wrap,
    // and the first test keeps the subtraction from underflowing. With size 10: offset 8, width 2
    // passes; offset 9, width 2 fails; offset 11 fails at the first test.
    return offset <= v.size() && width <= v.size() - offset;
}
inline std::optional<std::uint16_t> readLe16(ByteView v, std::size_t offset) {
    if (!inBounds(v, offset, 2)) return std::nullopt;
    return le16(v.data() + offset);
}
inline std::optional<std::uint32_t> readLe32(ByteView v, std::size_t offset) {
    if (!inBounds(v, offset, 4)) return std::nullopt;
    return le32(v.data() + offset);
}

}  // namespace jet
