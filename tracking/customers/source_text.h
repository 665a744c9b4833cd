// Pieces of the source texts handed to the store. Every text that comes from
// the user goes into a source text through textLiteral, so that an apostrophe
// in it ("o'neil") is part of the text and never ends the literal early.
#pragma once

#include <QString>

// `text` between apostrophes, each apostrophe inside it doubled:
// o'neil gives 'o''neil'.
QString textLiteral(const QString& text);
