// A spreadsheet as the import reads it, whatever file it came from: the rows
// of its first sheet, each with the number a spreadsheet program shows for
// it (the first row is 1), and the cells of the row from column A on.
#pragma once

#include <QString>

#include <functional>
#include <vector>

struct SheetCell {
    enum class Kind : unsigned char { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    double number = 0;  // Number: the value; Date: days since 1899-12-30, time as the fraction
    QString text;       // Text: the text
};

struct SheetRow {
    int number = 0;
    std::vector<SheetCell> cells;
};

struct SheetTable {
    std::vector<SheetRow> rows;  // rows without any cell are left out
    QString error;               // why the file could not be read; empty when it was
};

// Asked now and then while a large file is read (`done` of `total`, in a
// unit of the reader's own); false stops the reader, whose table then has
// the error "cancelled".
using SheetReadProgress = std::function<bool(qsizetype done, qsizetype total)>;

// The error text of a read the user stopped.
inline QString sheetReadCancelled() {
    return QStringLiteral("cancelled");
}
