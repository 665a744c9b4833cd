/*
 * Quotes user text as a literal, doubling every inner apostrophe.
 */
#include "source_text.h"

using namespace Qt::StringLiterals;

QString textLiteral(const QString& text) {
    QString literal = text;
    literal.replace(u'\'', u"''"_s);
    return u'\'' + literal + u'\'';
}
