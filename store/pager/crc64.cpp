/*
 * A reflected, table-driven CRC-64. The table holds the CRC of each byte value and is built at
 * compile time. crc64 inverts its value before and after, so a result can be passed back in to
 * continue over more bytes.
 */
#include "crc64.h"

#include <array>

namespace jet {

namespace {

constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ull;

constexpr std::array<std::uint64_t, 256> makeTable() {
    std::array<std::uint64_t, 256> table{};
    for (std::uint64_t i = 0; i < 256; ++i) {
        std::uint64_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> kTable = makeTable();

}  // namespace

std::uint64_t crc64(std::uint64_t crc, ByteView bytes) {
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace jet
