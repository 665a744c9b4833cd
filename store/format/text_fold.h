// Case folding for comparisons that ignore letter case, as Jet compares texts
// in conditions and names. Simple (one unit to one unit) folding for ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin letters;
// every other character is left as it is. Folding maps to lower case.
#pragma once

#include <string>
#include <string_view>

namespace jet {

char16_t foldCase(char16_t c);
void foldCaseInPlace(std::u16string& text);
std::u16string foldCase(std::u16string_view text);
// Compares two UTF-8 texts ignoring letter case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace jet
