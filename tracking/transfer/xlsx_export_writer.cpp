/*
 * Builds the workbook with libxlsxwriter in a temporary folder and returns the file's bytes. The
 * library runs in constant-memory mode, which streams each row out as soon as it is written. So
 * all column widths and formats are worked out from the header and every record before the header
 * row goes out. Records then fill rows 1 onward, and progress is asked every 2,000 records. The
 * Workbook wrapper owns the library handle: close writes the file and clears the handle, and its
 * destructor closes a workbook an early return left open.
 */
#include "xlsx_export_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// Records between progress calls; the callback sees 0, 2000, 4000 and so on.
constexpr qsizetype kProgressStep = 2000;
// Column widths, in character cells, are clamped into 6..60 whatever the texts.
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;
constexpr qsizetype kMaxCellCharacters = 32767;

// Width in character cells of the longest line: wide (CJK) characters count
// twice; only the first 200 characters of a line are looked at.
double displayWidth(const QString& text) {
    double widest = 0;
    double width = 0;
    qsizetype seen = 0;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r') {
            // A line break closes a line, so the widest line wins, not the total length.
            widest = std::max(widest, width);
            width = 0;
            seen = 0;
            continue;
        }
        // Low surrogates are skipped so a surrogate pair counts once, through its high surrogate,
        // which lies above U+1100 and so counts 2.
        if (++seen > 200 || c.isLowSurrogate()) continue;
        // Every code unit at or above U+1100 counts 2: "ab中" gives 1 + 1 + 2 = 4.
        width += c.unicode() >= 0x1100 ? 2 : 1;
    }
    return std::max(widest, width);
}

// Days since 1899-12-30, the day numbering of workbooks (and of OLE dates).
double serialOf(QDate date) {
    // 2000-01-01 gives 36526.
    return double(QDate(1899, 12, 30).daysTo(date));
}

// Owns one libxlsxwriter workbook; copying is deleted so only one owner ever closes the handle.
class Workbook {
public:
    explicit Workbook(const QByteArray& path) {
        lxw_workbook_options options{};
        // In constant-memory mode the library keeps only the current row, so rows must be written
        // in increasing order, as the loop below does.
        options.constant_memory = LXW_TRUE;
        book_ = workbook_new_opt(path.constData(), &options);
    }
    ~Workbook() {
        // Reached on early returns: the file is then written but never read.
        if (book_ != nullptr) workbook_close(book_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }
    // Writes the file; false when that failed.
    bool close() {
        // The handle is cleared before closing so the destructor cannot close it a second time,
        // even when closing fails.
        lxw_workbook* book = book_;
        book_ = nullptr;
        return book != nullptr && workbook_close(book) == LXW_NO_ERROR;
    }

private:
    lxw_workbook* book_ = nullptr;
};

}  // namespace

std::optional<QByteArray> xlsxExportBytes(const QString& sheetName, const QStringList& header,
                                          const std::vector<ExportRecord>& records,
                                          const ExportProgress& progress, std::vector<int>* cutRemarks) {
    // work is declared before book, so book is destroyed first: a workbook left open is closed
    // before the folder and its file are removed.
    QTemporaryDir work;
    if (!work.isValid()) return std::nullopt;
    const QString path = QDir(work.path()).filePath(u"export.xlsx"_s);
    Workbook book(QFile::encodeName(path));
    if (book.get() == nullptr) return std::nullopt;

    // A sheet name the library rejects gives a null sheet and so nullopt.
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), sheetName.toUtf8().constData());
    if (sheet == nullptr) return std::nullopt;
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    lxw_format* text = workbook_add_format(book.get());
    // "@" is the Text number format, used for the ID columns and the remarks.
    format_set_num_format(text, "@");
    lxw_format* remark = workbook_add_format(book.get());
    format_set_num_format(remark, "@");
    format_set_text_wrap(remark);
    format_set_align(remark, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* date = workbook_add_format(book.get());
    format_set_num_format(date, "yyyy-mm-dd");

    // Widths first: in constant-memory mode rows go out as they are written.
    std::array<double, 6> widths{};
    // Each width starts at its header text plus 2 cells of margin; a missing header leaves 0 until
    // the clamp raises it to 6.
    for (int c = 0; c < 6 && c < header.size(); ++c) widths[size_t(c)] = displayWidth(header[c]) + 2;
    // The date columns need at least 12 cells for yyyy-mm-dd whatever their header.
    widths[3] = std::max(widths[3], 12.0);
    widths[4] = std::max(widths[4], 12.0);
    for (const ExportRecord& r : records) {
        // Number 12345 needs 5 + 2 = 7 cells.
        widths[0] = std::max(widths[0], double(QString::number(r.number).size()) + 2);
        widths[1] = std::max(widths[1], displayWidth(r.wang) + 2);
        widths[2] = std::max(widths[2], displayWidth(r.wang2) + 2);
        widths[5] = std::max(widths[5], displayWidth(r.remark) + 2);
    }
    for (lxw_col_t c = 0; c < 6; ++c) {
        // Column 0 gets no format, 1 and 2 Text, 3 and 4 the date format, 5 the wrapped remark
        // format.
        lxw_format* columnFormat = c == 5 ? remark : (c == 1 || c == 2 ? text : nullptr);
        if (c == 3 || c == 4) columnFormat = date;
        // A remark 100 cells wide still gets 60 cells; an empty column still gets 6.
        worksheet_set_column(sheet, c, c, std::clamp(widths[c], kMinWidth, kMaxWidth), columnFormat);
    }
    // Freezes row 0 so the header stays in view while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);

    // Every header entry is written, even past the six formatted columns.
    for (lxw_col_t c = 0; c < lxw_col_t(header.size()); ++c)
        worksheet_write_string(sheet, 0, c, header[c].toUtf8().constData(), bold);
    lxw_row_t row = 1;
    for (size_t i = 0; i < records.size(); ++i, ++row) {
        // A callback returning false stops the export; the owner then closes the handle, and
        // nothing is returned.
        if (progress && i % kProgressStep == 0 && !progress(qsizetype(i))) return std::nullopt;
        const ExportRecord& r = records[i];
        worksheet_write_number(sheet, row, 0, r.number, nullptr);
        worksheet_write_string(sheet, row, 1, r.wang.toUtf8().constData(), text);
        worksheet_write_string(sheet, row, 2, r.wang2.toUtf8().constData(), text);
        // An invalid date writes no cell at all, so the cell stays empty.
        if (r.firstDate.isValid()) worksheet_write_number(sheet, row, 3, serialOf(r.firstDate), date);
        if (r.lastDate.isValid()) worksheet_write_number(sheet, row, 4, serialOf(r.lastDate), date);
        if (!r.remark.isEmpty()) {
            // A workbook cell holds at most 32,767 characters (the library
            // refuses more): a longer remark is cut there, and the caller told.
            QString text = r.remark;
            // Inside this block text names the remark string, not the Text format; sizes count
            // UTF-16 units.
            if (text.size() > kMaxCellCharacters) {
                qsizetype keep = kMaxCellCharacters;
                // If unit 32,767 is a high surrogate, cutting after it would split a pair, so the
                // cut moves back to 32,766.
                if (text[keep - 1].isHighSurrogate()) --keep;
                text.truncate(keep);
                if (cutRemarks != nullptr) cutRemarks->push_back(r.number);
            }
            // Any write error stops the export with nullopt.
            if (worksheet_write_string(sheet, row, 5, text.toUtf8().constData(), remark) != LXW_NO_ERROR)
                return std::nullopt;
        }
    }
    // Only a successful close has written the file, so only then is it read back.
    if (!book.close()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The bytes are read before the temporary folder is removed on return.
    return file.readAll();
}
