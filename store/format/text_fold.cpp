/*
 * Lower-cases UTF-16 units one at a time with range arithmetic and a few single cases, and
 * compares UTF-8 texts by folding both sides. equalsIgnoreCase takes a byte-by-byte path when both
 * texts are pure ASCII; otherwise it converts both to UTF-16 (invalid UTF-8 becomes U+FFFD) and
 * compares the folded strings. Any unit outside the handled ranges, surrogates included, passes
 * through unchanged.
 */
#include "text_fold.h"

#include "text_codec.h"

namespace jet {

char16_t foldCase(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    // Latin-1 capitals À..Þ sit 0x20 below their small letters, e.g. 0xC4 Ä gives 0xE4 ä; 0xD7,
    // the multiplication sign in that range, has no pair and is skipped.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A: upper/lower pairs, aligned differently in three runs.
        if (c == 0x130) return u'i';
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return u's';
        // In these two runs the capital is odd, e.g. 0x141 Ł gives 0x142 ł; elsewhere in the block
        // the capital is even, e.g. 0x104 Ą gives 0x105 ą.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        // These three have no capital partner; without this test 0x138, being even, would wrongly
        // become 0x139.
        if (c == 0x131 || c == 0x138 || c == 0x149) return c;
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    // Greek Α..Ω add 0x20, e.g. 0x391 gives 0x3B1; 0x3A2 is skipped, so nothing folds to 0x3C2.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x386 && c <= 0x38F) {
        // 0x387, 0x38B and 0x38D fall to the default and stay as they are.
        switch (c) {
            case 0x386:
                return 0x3AC;
            case 0x388:
                return 0x3AD;
            case 0x389:
                return 0x3AE;
            case 0x38A:
                return 0x3AF;
            case 0x38C:
                return 0x3CC;
            case 0x38E:
                return 0x3CD;
            case 0x38F:
                return 0x3CE;
            default:
                return c;
        }
    }
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    // Ѐ..Џ fold to 0x450..0x45F, e.g. 0x401 Ё gives 0x451 ё.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
    return c;
}

void foldCaseInPlace(std::u16string& text) {
    for (auto& c : text) c = foldCase(c);
}

std::u16string foldCase(std::u16string_view text) {
    std::u16string out(text);
    foldCaseInPlace(out);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    const auto isAscii = [](std::string_view s) {
        for (char c : s) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        return true;
    };
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (foldCase(static_cast<char16_t>(a[i])) != foldCase(static_cast<char16_t>(b[i]))) return false;
        }
        return true;
    }
    // Byte lengths are not compared here: İ (two UTF-8 bytes) folds equal to i (one byte).
    return foldCase(utf8ToUtf16(a)) == foldCase(utf8ToUtf16(b));
}

}  // namespace jet
