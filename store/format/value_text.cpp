/*
 * Formats decoded Values as tab-separated dump fields. Numbers go through to_chars and currency
 * gets four fixed places. Dates use a hand-built fast path, binary values and GUIDs become hex,
 * and text gets escapes. Escaping finds the next byte that needs one with SSE2 where available,
 * then eight bytes at a time with bit tricks, then byte by byte, and copies each clean run in a
 * single append.
 */
#include "value_text.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "date_time.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QILU_HAVE_SSE2 1
#endif

namespace jet {

namespace {

template <typename T>
void appendNumber(T value, std::string& out) {
    char buffer[64];
    // For floating types to_chars without a precision writes the shortest text that parses back to
    // the same value. Sixty-four chars hold any int64, float or double.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void appendHex(const Bytes& bytes, std::string& out) {
    static const char digits[] = "0123456789ABCDEF";
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}

// Example: -35000 is printed as "-3.5000", and 5 as "0.0005".
void appendCurrency(std::int64_t scaled, std::string& out) {
    // Work on the magnitude as unsigned so that INT64_MIN has one too.
    const bool negative = scaled < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    out += buffer;
}

// Needs at least 16 bytes. The first three groups are printed from little-endian fields and the
// last eight bytes in stored order.
void appendGuid(const Bytes& b, std::string& out) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(le32(b.data())), static_cast<unsigned>(le16(b.data() + 4)),
                  static_cast<unsigned>(le16(b.data() + 6)), b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                  b[15]);
    out += buffer;
}

// "YYYY-MM-DD HH:MM:SS" as formatOleDate writes it, without its formatted
// printing for the usual years (a dump writes three dates per customer).
void appendDate(double ole, std::string& out) {
    const auto t = oleToCivil(ole);
    // The fast path writes exactly four year digits, so years outside 0-9999 and dates oleToCivil
    // rejects go through formatOleDate.
    if (!t || t->year < 0 || t->year > 9999) {
        out += formatOleDate(ole);
        return;
    }
    char b[19];
    const auto two = [&](int at, int v) {
        b[at] = static_cast<char>('0' + v / 10);
        b[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, t->year / 100);
    two(2, t->year % 100);
    b[4] = '-';
    two(5, t->month);
    b[7] = '-';
    two(8, t->day);
    b[10] = ' ';
    two(11, t->hour);
    b[13] = ':';
    two(14, t->minute);
    b[16] = ':';
    two(17, t->second);
    // The buffer has no terminator; exactly its 19 chars are appended.
    out.append(b, sizeof b);
}

// Whether any of the eight bytes of `word` needs an escape: one below 0x20,
// 0x7F or a backslash. Exact for "any"; it does not say which.
bool anyToEscape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto anyZero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    // Subtracting 0x20 from each byte sets the byte's high bit through a borrow only when the byte
    // is below 0x20. Masking with ~word drops bytes that already had the high bit set, so UTF-8
    // bytes of 0x80 and up never count.
    const std::uint64_t below20 = (word - kOnes * 0x20) & ~word & kHighs;
    // XOR turns each byte equal to 0x7F, or to a backslash, into zero, and anyZero applies the
    // same borrow test with a threshold of one.
    return (below20 | anyZero(word ^ (kOnes * 0x7F)) | anyZero(word ^ (kOnes * '\\'))) != 0;
}

bool needsEscape(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '\\';
}

}  // namespace

const char* firstToEscape(const char* p, const char* end) {
#ifdef QILU_HAVE_SSE2
    const __m128i controlMax = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // An unsigned byte equals its minimum with 0x1F only when it is at most 0x1F, which marks
        // the control bytes.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, controlMax), v);
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, backslash));
        const int hits = _mm_movemask_epi8(_mm_or_si128(control, other));
        // movemask sets bit i for byte p[i], so the lowest set bit is the first byte that needs an
        // escape.
        if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // A hit only says that some byte of these eight needs an escape. The byte loop below finds
        // which one, and it also handles the last seven bytes or fewer.
        if (anyToEscape(word)) break;
        p += 8;
    }
    while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
    return p;
}

void appendTsvEscaped(const std::string& text, std::string& out) {
    // Runs of bytes that need no escape go in whole: most texts are one run.
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        // Everything from run to p needs no escape and is copied in one append. If p reached end,
        // the text is finished.
        p = firstToEscape(p, end);
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const char c = *p++;
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default: {
                // Any other control character is escaped too: raw, it would
                // break the line or vanish in a terminal or another reader.
                static const char digits[] = "0123456789abcdef";
                // Example: ESC (0x1B) becomes "\x1b" with lower-case digits, while the named
                // escapes above take precedence.
                const auto byte = static_cast<unsigned char>(c);
                out += "\\x";
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0F]);
            }
        }
    }
}

void appendDumpField(const Value& value, std::string& out) {
    switch (value.kind) {
        // NULL appends nothing, which leaves an empty field between the tabs.
        case ValueKind::Null:
            return;
        case ValueKind::Boolean:
            out.push_back(value.integer != 0 ? '1' : '0');
            return;
        case ValueKind::Integer:
            appendNumber(value.integer, out);
            return;
        case ValueKind::Currency:
            appendCurrency(value.integer, out);
            return;
        case ValueKind::Single:
            // Narrowing back to float makes to_chars print the shortest text for the float, for
            // example "0.1" rather than the longer double expansion of 0.1f.
            appendNumber(static_cast<float>(value.real), out);
            return;
        case ValueKind::Double:
            appendNumber(value.real, out);
            return;
        case ValueKind::DateTime:
            appendDate(value.real, out);
            return;
        case ValueKind::Decimal:
            // Decimal text was already formatted by decimalToText and contains no characters that
            // need escaping.
            out += value.text;
            return;
        case ValueKind::Text:
            appendTsvEscaped(value.text, out);
            return;
        case ValueKind::Binary:
            appendHex(value.bytes, out);
            return;
        case ValueKind::Guid:
            appendGuid(value.bytes, out);
            return;
    }
}

}  // namespace jet
