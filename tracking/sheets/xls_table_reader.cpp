/*
 * Reads the first worksheet of a compound-document workbook into a SheetTable through freexl.
 * FreeXlFile owns the library handle for the whole read. readXlsTable selects sheet 0, asks for
 * its dimensions, and then fetches every cell row by row, mapping freexl's value types to Number,
 * Text or Date. freexl delivers dates as text; daysOf turns them into days counted from
 * 1899-12-30. Kept cells are placed at their column index, so the gaps before them become default
 * cells, and rows with no kept cell are dropped.
 */
#include "xls_table_reader.h"

#include <QDate>
#include <QDateTime>
#include <QFile>

#include <freexl.h>

using namespace Qt::StringLiterals;

namespace {

// Closes the handle however the read ends (freexl wants it closed even
// after a failed open).
class FreeXlFile {
public:
    explicit FreeXlFile(const QString& path) {
        // The open result is recorded separately because handle_ can be set even when the open
        // fails; the destructor closes any handle that is not null.
        opened_ = freexl_open(QFile::encodeName(path).constData(), &handle_) == FREEXL_OK;
    }
    ~FreeXlFile() {
        if (handle_ != nullptr) freexl_close(handle_);
    }
    FreeXlFile(const FreeXlFile&) = delete;
    FreeXlFile& operator=(const FreeXlFile&) = delete;
    bool opened() const { return opened_; }
    const void* handle() const { return handle_; }

private:
    const void* handle_ = nullptr;
    bool opened_ = false;
};

// The result is fractional for the time of day: 1900-01-01 12:00 gives 2.5, two whole days after
// the origin plus half a day.
double daysOf(const QDateTime& moment) {
    const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0));
    return double(origin.msecsTo(moment)) / 86'400'000.0;
}

}  // namespace

SheetTable readXlsTable(const QString& path, const SheetReadProgress& progress) {
    SheetTable table;
    FreeXlFile file(path);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (!file.opened() || freexl_select_active_worksheet(file.handle(), 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(file.handle(), &rows, &columns) != FREEXL_OK) {
        // An open failure, a missing sheet 0 and unreadable dimensions all give the same message.
        table.error = u"文件不是有效的 Excel 97-2003 工作簿，或已损坏"_s;
        return table;
    }
    for (unsigned int r = 0; r < rows; ++r) {
        // Progress is asked every 1000 rows, starting at row 0, so a refusal can come before any
        // cell is read.
        if (progress && r % 1000 == 0 && !progress(qsizetype(r), qsizetype(rows))) {
            table.rows.clear();
            table.error = sheetReadCancelled();
            return table;
        }
        SheetRow row;
        // The number is the 1-based sheet row, and it is kept even when earlier rows were dropped.
        row.number = int(r) + 1;
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            // A cell the library cannot read is skipped in the same way as an empty one.
            if (freexl_get_cell_value(file.handle(), r, c, &value) != FREEXL_OK) continue;
            SheetCell cell;
            switch (value.type) {
                case FREEXL_CELL_INT:
                    cell.kind = SheetCell::Kind::Number;
                    cell.number = value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.kind = SheetCell::Kind::Number;
                    cell.number = value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.text = QString::fromUtf8(value.value.text_value);
                    // An empty string leaves the cell Empty, so it is not stored.
                    if (!cell.text.isEmpty()) cell.kind = SheetCell::Kind::Text;
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME: {
                    const QString text = QString::fromUtf8(value.value.text_value);
                    // The full date-time format is tried first, then a bare date at midnight; text
                    // that matches neither is kept as it is.
                    QDateTime moment = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss"_s);
                    if (!moment.isValid()) moment = QDateTime(QDate::fromString(text, u"yyyy-MM-dd"_s), QTime(0, 0));
                    if (moment.isValid()) {
                        cell.kind = SheetCell::Kind::Date;
                        cell.number = daysOf(moment);
                    } else {
                        cell.kind = SheetCell::Kind::Text;
                        cell.text = text;
                    }
                    break;
                }
                // A time with no date is kept as the text freexl gives for it, not as a number.
                case FREEXL_CELL_TIME:
                    cell.kind = SheetCell::Kind::Text;
                    cell.text = QString::fromUtf8(value.value.text_value);
                    break;
                default:
                    break;
            }
            if (cell.kind == SheetCell::Kind::Empty) continue;
            // Growing the row fills any skipped columns with default, Empty cells.
            if (row.cells.size() <= c) row.cells.resize(size_t(c) + 1);
            row.cells[c] = std::move(cell);
        }
        if (!row.cells.empty()) table.rows.push_back(std::move(row));
    }
    return table;
}
