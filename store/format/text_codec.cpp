/*
 * Converts text between UTF-8, UTF-16 and the two stored forms of text values. One form is plain
 * UTF-16LE; the other is marked by the bytes FF FE, and in it each 0x00 byte switches between
 * one-byte and two-byte units. The UTF-8 conversions reject nothing: bad sequences, lone
 * surrogates and out-of-range code points each become U+FFFD, while isValidUtf8 alone gives a
 * strict answer. Decoding to UTF-8 sizes the output once and writes through a pointer, with
 * Utf8Writer pairing surrogates for compressed values and plainUtf16LeToUtf8 copying ASCII runs in
 * bulk.
 */
#include "text_codec.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Set when SSE2 intrinsics are available; it switches on the eight-unit ASCII loop in
// plainUtf16LeToUtf8.
#define QILU_HAVE_SSE2 1
#endif

namespace jet {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A code point above U+FFFF is split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
// top ten bits 0x3D and low ten bits 0x200 give D83D DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one UTF-8 sequence at s[i]; advances i by at least one byte.
char32_t nextUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte sets how many continuation bytes follow and the smallest code point that
    // length may carry. A stray continuation byte, or a lead of F8 or above, costs one byte and
    // yields U+FFFD.
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    std::size_t j = i + 1;
    // Example: E4 41 stops at 41, which after one U+FFFD is decoded on its own as 'A'.
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;  // resynchronise at the first byte that does not continue the sequence
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    // Overlong forms fail the minimum check even though their bytes are consumed: C0 80 decodes to
    // 0, which is below 0x80, and gives a single U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Writes the UTF-8 of one code point at p (which has room for 4 bytes).
inline char* putUtf8(char* p, char32_t cp) {
    // Follows the same rules as appendUtf8, but writes through a pointer, so callers can size
    // their buffer once.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Writes the UTF-8 of UTF-16 units delivered one by one, pairing surrogates.
class Utf8Writer {
public:
    explicit Utf8Writer(char* p) : p_(p) {}
    void unit(char16_t c) {
        if (c < 0x80 && pendingHigh_ == 0) {
            *p_++ = static_cast<char>(c);
            return;
        }
        if (pendingHigh_ != 0) {
            if (isLowSurrogate(c)) {
                p_ = putUtf8(p_,
                             0x10000 + ((static_cast<char32_t>(pendingHigh_) - 0xD800) << 10) + (c - 0xDC00));
                pendingHigh_ = 0;
                return;
            }
            // A high surrogate not followed by a low one becomes U+FFFD, and the current unit is
            // then handled as if nothing were pending; a lone low surrogate reaches putUtf8 and
            // also becomes U+FFFD.
            p_ = putUtf8(p_, kReplacement);
            pendingHigh_ = 0;
        }
        if (c < 0x80) {
            *p_++ = static_cast<char>(c);
        } else if (isHighSurrogate(c)) {
            pendingHigh_ = c;
        } else {
            p_ = putUtf8(p_, c);
        }
    }
    // Must be called once after the last unit, both to flush a trailing high surrogate as U+FFFD
    // and to learn where the output ended.
    char* finish() {
        if (pendingHigh_ != 0) p_ = putUtf8(p_, kReplacement);
        return p_;
    }

private:
    char* p_;
    char16_t pendingHigh_ = 0;
};

// Walks a compressed value (after the marker), calling emit(unit) per UTF-16 unit.
template <typename Emit>
void walkCompressed(ByteView v, Emit&& emit) {
    // Reading starts after the FF FE marker, in one-byte mode. Example: FF FE 41 00 3A 4E 00 42
    // gives 'A', a toggle, U+4E3A read little-endian, a toggle, then 'B'.
    bool oneByteMode = true;
    std::size_t i = 2;
    while (i < v.size()) {
        if (v[i] == 0x00) {
            oneByteMode = !oneByteMode;
            ++i;
        } else if (oneByteMode) {
            emit(static_cast<char16_t>(v[i]));
            ++i;
        } else {
            // A lone trailing byte in two-byte mode is dropped.
            if (i + 1 >= v.size()) break;
            emit(static_cast<char16_t>(le16(v.data() + i)));
            i += 2;
        }
    }
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so this reserve suffices.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) appendUtf16(out, nextUtf8(utf8, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t c = utf16[i];
        // Only a high surrogate directly followed by a low one forms a pair; any other surrogate
        // reaches appendUtf8 alone and becomes U+FFFD.
        if (isHighSurrogate(c) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::u16string utf16FromLe(ByteView bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(le16(bytes.data() + 2 * i));
    return out;
}

Bytes utf16ToLe(std::u16string_view text) {
    Bytes out(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) putLe16(out.data() + 2 * i, text[i]);
    return out;
}

bool isCompressedText(ByteView stored) {
    return stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE;
}

std::u16string decodeText(ByteView stored) {
    std::u16string out;
    decodeTextInto(stored, out);
    return out;
}

void decodeTextInto(ByteView stored, std::u16string& out) {
    out.clear();
    // Without the marker the bytes are plain UTF-16LE, and an odd final byte is ignored.
    if (!isCompressedText(stored)) {
        out.resize(stored.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char16_t>(le16(stored.data() + 2 * i));
        return;
    }
    walkCompressed(stored, [&](char16_t c) { out.push_back(c); });
}

namespace {

// UTF-16LE to UTF-8 for plain values, the bulk of all text read: runs of
// ASCII go eight or four units at a time.
char* plainUtf16LeToUtf8(const std::uint8_t* s, std::size_t units, char* p) {
    // Laid out byte by byte like four stored units, so one AND over eight bytes tests whether
    // every unit is below 0x80, whatever the host byte order.
    static const std::uint8_t kAsciiMaskBytes[8] = {0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF};
    std::uint64_t asciiMask;
    std::memcpy(&asciiMask, kAsciiMaskBytes, sizeof asciiMask);
    std::size_t i = 0;
    // The outer loop alternates bulk ASCII copying with a unit-by-unit pass that stops after one
    // ASCII character, so mixed text returns to the bulk loops whenever an ASCII run begins.
    while (i < units) {
#ifdef QILU_HAVE_SSE2
        // Eight units at a time while they are ASCII: packed to their low bytes.
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 8 <= units) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
            // A unit masked with FF80 is zero only if it is ASCII; the movemask is FFFF only when
            // all eight units are, and packus then keeps each unit's low byte.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, nonAscii), _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
            p += 8;
            i += 8;
        }
#endif
        while (i + 4 <= units) {
            std::uint64_t word;
            std::memcpy(&word, s + 2 * i, sizeof word);
            if ((word & asciiMask) != 0) break;
            p[0] = static_cast<char>(s[2 * i]);
            p[1] = static_cast<char>(s[2 * i + 2]);
            p[2] = static_cast<char>(s[2 * i + 4]);
            p[3] = static_cast<char>(s[2 * i + 6]);
            p += 4;
            i += 4;
        }
        // One by one up to and including the next ASCII character.
        while (i < units) {
            const char32_t c = le16(s + 2 * i);
            ++i;
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
                break;
            }
            if (c < 0x800) {
                *p++ = static_cast<char>(0xC0 | (c >> 6));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0xD800 || c > 0xDFFF) {
                // Chinese and the rest of the basic plane outside the surrogates.
                *p++ = static_cast<char>(0xE0 | (c >> 12));
                *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (isHighSurrogate(c) && i < units && isLowSurrogate(le16(s + 2 * i))) {
                // A valid pair consumes both units and writes four bytes.
                p = putUtf8(p, 0x10000 + ((c - 0xD800) << 10) + (le16(s + 2 * i) - 0xDC00));
                ++i;
            } else {
                p = putUtf8(p, c);  // a lone surrogate becomes U+FFFD there
            }
        }
    }
    return p;
}

}  // namespace

void appendTextAsUtf8(ByteView stored, std::string& out) {
    // At most 3 UTF-8 bytes per 2 stored bytes (plain) or 2 per stored byte
    // (compressed): size once, write through a pointer, trim.
    const std::size_t old = out.size();
    out.resize(old + 2 * stored.size() + 4);
    char* end;
    if (!isCompressedText(stored)) {
        end = plainUtf16LeToUtf8(stored.data(), stored.size() / 2, out.data() + old);
    } else {
        Utf8Writer writer(out.data() + old);
        walkCompressed(stored, [&](char16_t c) { writer.unit(c); });
        end = writer.finish();
    }
    // Trims to the bytes actually written; end is measured from out.data(), so text already in out
    // before the call is kept.
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Succeeds only if every unit is 1 to 0xFF, then writes the marker and one byte per unit without
// ever toggling, so "abc" becomes FF FE 61 62 63. A NUL unit would read as a toggle and a unit
// above 0xFF needs two-byte mode, so either returns nullopt.
std::optional<Bytes> compressText(std::u16string_view text) {
    Bytes out;
    out.reserve(text.size() + 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t c : text) {
        if (c == 0 || c > 0xFF) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

Bytes encodeText(std::u16string_view text, bool compressionAllowed) {
    // Two units or fewer stay plain: two plain units take 4 bytes, the same as the marker plus two
    // bytes, while "abc" shrinks from 6 bytes to 5.
    if (compressionAllowed && text.size() > 2) {
        if (auto compressed = compressText(text)) return std::move(*compressed);
    }
    return utf16ToLe(text);
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        // Leads C0 and C1 can only start overlong two-byte forms, and F5 and above exceed
        // U+10FFFF, so they are excluded at once; E0, F0 and F4 still need the range check below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;  // a continuation byte, an overlong lead, or past U+10FFFF
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Example: ED A0 80 decodes to D800, a surrogate, and E0 80 80 decodes to 0, below 0x800;
        // both return false.
        const char32_t smallest = length == 3 ? 0x800 : (length == 4 ? 0x10000 : 0x80);
        if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace jet
