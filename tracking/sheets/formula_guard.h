// Cells a spreadsheet would run. A text that begins with "=", "+", "-" or
// "@" is read as a formula by spreadsheet programs opening a text file (and
// a leading TAB or CR as a cell that starts with one). What a buyer typed
// must stay text: the text exports put an apostrophe in front of such a
// cell, which spreadsheets take as "text follows", and the import takes
// that apostrophe off again.
#pragma once

#include <QString>

// The cell as the text exports write it: `text` with an apostrophe in front
// when it begins with one of the characters above, else unchanged.
QString guardedCellText(const QString& text);

// The reverse: one leading apostrophe removed when what follows begins with
// one of those characters, so that our own exports come back unchanged.
QString unguardedCellText(const QString& text);
