/*
 * Puts an apostrophe in front of cell text that starts with a formula character, and takes it off
 * again on import.
 */
#include "formula_guard.h"

namespace {

bool startsLikeFormula(QStringView text) {
    if (text.isEmpty()) return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

}  // namespace

QString guardedCellText(const QString& text) {
    // For example, "=1+1" becomes "'=1+1", while "abc" and "" are unchanged.
    return startsLikeFormula(text) ? u'\'' + text : text;
}

QString unguardedCellText(const QString& text) {
    // Only one apostrophe is removed, and only when the text after it starts like a formula.
    // "'=1+1" gives "=1+1", while "'abc" is unchanged.
    if (text.startsWith(u'\'') && startsLikeFormula(QStringView(text).sliced(1))) return text.sliced(1);
    return text;
}
