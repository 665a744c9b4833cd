/*
 * Reads the first worksheet of a zipped workbook that is held in memory. readXlsxTable opens the
 * zip over the byte buffer, and firstSheetPart finds the sheet's part name. readPart then loads
 * three parts: the sheet itself, the shared strings (an index-addressed list built by
 * sharedStrings) and the styles (one date flag per cellXfs entry, built by dateStyles). The sheet
 * XML is streamed: each row element becomes a SheetRow, and each c element becomes a SheetCell
 * stored at its column. The cell's t attribute chooses text, boolean, date or number, and a plain
 * number becomes a Date when its style index is flagged. A zip that will not open, a missing or
 * oversized sheet, an oversized strings part or broken sheet XML each give a table holding only an
 * error.
 */
#include "xlsx_table_reader.h"

#include <QDate>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// No part of a customer list comes near this; a zip that claims more is not
// inflated (it would only exhaust memory).
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(768) << 20;

// zip_discard closes the archive without writing anything back; it is only read.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct PartResult {
    std::optional<QByteArray> bytes;  // nullopt: missing or unreadable
    bool tooBig = false;
};

PartResult readPart(zip_t* zip, const QString& name) {
    PartResult result;
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A part whose size is unknown is treated as missing.
    if (zip_stat(zip, utf8.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return result;
    if (stat.size > kMaxPartBytes) {
        result.tooBig = true;
        return result;
    }
    zip_file_t* file = zip_fopen(zip, utf8.constData(), 0);
    if (file == nullptr) return result;
    // The buffer is sized from the reported size. A read that stops short leaves bytes unset, so
    // the part is reported unreadable rather than returned partly filled.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_int64_t done = 0;
    while (done < zip_int64_t(stat.size)) {
        const zip_int64_t n = zip_fread(file, bytes.data() + done, stat.size - zip_uint64_t(done));
        if (n <= 0) break;
        done += n;
    }
    zip_fclose(file);
    if (done != zip_int64_t(stat.size)) return result;
    result.bytes = std::move(bytes);
    return result;
}

// Workbooks write characters XML cannot hold as "_xHHHH_".
QString unescapedText(const QString& text) {
    // Only exactly four hex digits between "_x" and "_" are replaced: "_x000D_" becomes U+000D,
    // while "_x12G4_" is copied unchanged.
    if (!text.contains(u"_x"_s)) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text of an <si> or <is> element: every <t> in it, phonetic runs left out.
QString richText(QXmlStreamReader& xml) {
    // The element's own name is remembered so the loop stops at its matching end tag. rPh is
    // counted, so t elements inside phonetic runs are skipped even when those runs nest.
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh"_s) ++phonetic;
            else if (xml.name() == u"t"_s && phonetic == 0) text += xml.readElementText();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"rPh"_s) --phonetic;
            else if (xml.name() == end) break;
        }
    }
    return unescapedText(text);
}

// A string's position in this vector is the index that t="s" cells refer to.
std::vector<QString> sharedStrings(const QByteArray& xmlBytes) {
    std::vector<QString> strings;
    QXmlStreamReader xml(xmlBytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si"_s)
            strings.push_back(richText(xml));
    }
    return strings;
}

// A format code that shows a day, month or year (an "m" next to hours or
// seconds is minutes). Quoted text, escaped characters and [...] are skipped.
bool isDateFormatCode(const QString& code) {
    // "\\", "_" and "*" skip the character after them, so "#,##0_)" drops the ")". "[Red]0.00"
    // reduces to "0.00", which is not a date. "yyyy-mm-dd" counts as a date, and "mm:ss" does not,
    // because of the s.
    QString bare;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == u'\\' || c == u'_' || c == u'*') ++i;
        else if (c == u'[') ++bracket;
        else if (c == u']') bracket = std::max(0, bracket - 1);
        else if (bracket == 0) bare += c.toLower();
    }
    if (bare == u"general"_s) return false;
    if (bare.contains(u'y') || bare.contains(u'd')) return true;
    return bare.contains(u'm') && !bare.contains(u'h') && !bare.contains(u's');
}

// These fixed ids stand for built-in formats that have no formatCode in the styles part; this
// reader treats them as dates.
bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
           (id >= 50 && id <= 58);
}

// Which cell styles (indexes into cellXfs) show dates.
std::vector<bool> dateStyles(const QByteArray& xmlBytes) {
    // The lookup below relies on numFmt elements coming before cellXfs, so that customDates is
    // complete when the xf entries are checked.
    std::set<int> customDates;
    std::vector<bool> styles;
    QXmlStreamReader xml(xmlBytes);
    // xf elements also appear outside cellXfs. Counting only those inside it keeps a vector index
    // equal to a cell's s attribute.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt"_s) {
                const int id = xml.attributes().value(u"numFmtId"_s).toInt();
                if (isDateFormatCode(xml.attributes().value(u"formatCode"_s).toString())) customDates.insert(id);
            } else if (xml.name() == u"cellXfs"_s) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == u"xf"_s) {
                const int id = xml.attributes().value(u"numFmtId"_s).toInt();
                styles.push_back(isBuiltInDateFormat(id) || customDates.count(id) > 0);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs"_s) {
            inCellXfs = false;
        }
    }
    return styles;
}

// The part of the first sheet: workbook.xml names it, its relations give the path.
QString firstSheetPart(zip_t* zip) {
    const QString fallback = u"xl/worksheets/sheet1.xml"_s;
    const PartResult workbook = readPart(zip, u"xl/workbook.xml"_s);
    const PartResult rels = readPart(zip, u"xl/_rels/workbook.xml.rels"_s);
    if (!workbook.bytes || !rels.bytes) return fallback;
    QString relation;
    QXmlStreamReader xml(*workbook.bytes);
    // The first sheet element in workbook order is taken. name() gives the local name, so a
    // prefixed r:id matches "id".
    while (!xml.atEnd() && relation.isEmpty()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet"_s) {
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == u"id"_s) relation = a.value().toString();
        }
    }
    QXmlStreamReader relXml(*rels.bytes);
    while (!relXml.atEnd()) {
        if (relXml.readNext() == QXmlStreamReader::StartElement && relXml.name() == u"Relationship"_s &&
            relXml.attributes().value(u"Id"_s) == relation) {
            const QString target = relXml.attributes().value(u"Target"_s).toString();
            // An absolute target only loses its slash. A relative one is resolved against xl/, so
            // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
            if (target.startsWith(u'/')) return target.sliced(1);
            return u"xl/"_s + target;
        }
    }
    return fallback;
}

// "BC12" -> column 54 (0-based); -1 when the reference has no letters.
int columnOf(QStringView reference) {
    int column = 0;
    qsizetype i = 0;
    // Reading stops at the first non-letter, so the row digits are ignored. Anything beyond column
    // 16384 is rejected with -1.
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        if (column > 16384) return -1;
    }
    return i == 0 ? -1 : column - 1;
}

SheetTable failed(const QString& why) {
    SheetTable table;
    table.error = why;
    return table;
}

}  // namespace

SheetTable readXlsxTable(const QByteArray& fileBytes, const SheetReadProgress& progress) {
    zip_error_t error;
    zip_error_init(&error);
    // Flag 0 leaves the bytes owned by fileBytes, which outlives the zip in this function.
    zip_source_t* source = zip_source_buffer_create(fileBytes.constData(), zip_uint64_t(fileBytes.size()), 0, &error);
    if (source == nullptr) return failed(u"文件无法读取"_s);
    ZipPtr zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!zip) {
        // Once zip_open_from_source succeeds the zip owns the source; it must be freed here only
        // because the open failed.
        zip_source_free(source);
        return failed(u"文件不是有效的 Excel 工作簿（无法作为压缩包打开）"_s);
    }
    const QString sheetName = firstSheetPart(zip.get());
    const PartResult sheet = readPart(zip.get(), sheetName);
    if (sheet.tooBig) return failed(u"工作表太大，无法读入"_s);
    if (!sheet.bytes) return failed(u"文件不是有效的 Excel 工作簿（找不到工作表）"_s);
    const PartResult stringsPart = readPart(zip.get(), u"xl/sharedStrings.xml"_s);
    if (stringsPart.tooBig) return failed(u"工作簿的文字表太大，无法读入"_s);
    // When this part is missing, the list is empty and every t="s" cell stays Empty.
    const std::vector<QString> strings = stringsPart.bytes ? sharedStrings(*stringsPart.bytes) : std::vector<QString>();
    const PartResult stylesPart = readPart(zip.get(), u"xl/styles.xml"_s);
    // When the styles part is missing or oversized, no style counts as a date and numbers stay
    // Number.
    const std::vector<bool> dates = stylesPart.bytes ? dateStyles(*stylesPart.bytes) : std::vector<bool>();

    SheetTable table;
    QXmlStreamReader xml(*sheet.bytes);
    SheetRow row;
    bool inRow = false;
    int lastRow = 0;
    int nextColumn = 0;
    qsizetype sinceReport = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == u"row"_s) {
            if (progress && ++sinceReport >= 1000) {
                sinceReport = 0;
                // The position reported is the reader's offset in the sheet XML, measured against
                // the part's size.
                if (!progress(qsizetype(xml.characterOffset()), sheet.bytes->size())) return failed(sheetReadCancelled());
            }
            bool ok = false;
            const int number = xml.attributes().value(u"r"_s).toInt(&ok);
            row = SheetRow();
            // Row numbers are forced to rise. A missing, unparsable or non-increasing r takes the
            // previous number plus one, so r="5" after row 7 becomes 8.
            row.number = ok && number > lastRow ? number : lastRow + 1;
            lastRow = row.number;
            inRow = true;
            nextColumn = 0;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row"_s) {
            if (inRow && !row.cells.empty()) table.rows.push_back(std::move(row));
            inRow = false;
        } else if (token == QXmlStreamReader::StartElement && xml.name() == u"c"_s && inRow) {
            const QXmlStreamAttributes attributes = xml.attributes();
            int column = columnOf(attributes.value(u"r"_s));
            // A cell with no usable reference goes in the column after the previous cell in the
            // same row.
            if (column < 0) column = nextColumn;
            nextColumn = column + 1;
            const QString type = attributes.value(u"t"_s).toString();
            // A missing s attribute parses as 0, so such a cell uses style 0.
            const int style = attributes.value(u"s"_s).toInt();
            QString value;
            QString inlineText;
            bool hasInline = false;
            // This consumes the cell's children up to its end tag. Elements other than v and is,
            // such as a formula, are skipped whole.
            while (!xml.atEnd()) {
                const auto t = xml.readNext();
                if (t == QXmlStreamReader::StartElement && xml.name() == u"v"_s) {
                    value = xml.readElementText();
                } else if (t == QXmlStreamReader::StartElement && xml.name() == u"is"_s) {
                    inlineText = richText(xml);
                    hasInline = true;
                } else if (t == QXmlStreamReader::StartElement) {
                    xml.skipCurrentElement();
                } else if (t == QXmlStreamReader::EndElement && xml.name() == u"c"_s) {
                    break;
                }
            }
            SheetCell cell;
            if (type == u"s"_s) {
                bool ok = false;
                const qsizetype index = value.toLongLong(&ok);
                // An index that fails to parse or is out of range leaves the cell Empty instead of
                // failing the read.
                if (ok && index >= 0 && size_t(index) < strings.size()) {
                    cell.kind = SheetCell::Kind::Text;
                    cell.text = strings[size_t(index)];
                }
            } else if (type == u"inlineStr"_s || hasInline) {
                cell.kind = SheetCell::Kind::Text;
                cell.text = inlineText;
            } else if (type == u"str"_s || type == u"e"_s) {
                cell.kind = SheetCell::Kind::Text;
                cell.text = unescapedText(value);
            } else if (type == u"b"_s) {
                cell.kind = SheetCell::Kind::Text;
                // Any value other than "1" reads as FALSE.
                cell.text = value == u"1"_s ? u"TRUE"_s : u"FALSE"_s;
            } else if (type == u"d"_s) {
                // Only the date part is kept, counted in days from 1899-12-30: 1900-01-01 gives 2,
                // and the time is dropped.
                const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
                if (date.isValid()) {
                    cell.kind = SheetCell::Kind::Date;
                    cell.number = double(QDate(1899, 12, 30).daysTo(date));
                }
            } else if (!value.isEmpty()) {
                bool ok = false;
                // An untyped or numeric cell that does not parse as a number keeps its raw text.
                cell.number = value.toDouble(&ok);
                if (ok) {
                    const bool isDate = style >= 0 && size_t(style) < dates.size() && dates[size_t(style)];
                    cell.kind = isDate ? SheetCell::Kind::Date : SheetCell::Kind::Number;
                } else {
                    cell.kind = SheetCell::Kind::Text;
                    cell.text = value;
                }
            }
            // Text that came out empty is treated like an empty cell and not stored.
            if (cell.kind == SheetCell::Kind::Text && cell.text.isEmpty()) cell.kind = SheetCell::Kind::Empty;
            if (cell.kind != SheetCell::Kind::Empty) {
                if (row.cells.size() <= size_t(column)) row.cells.resize(size_t(column) + 1);
                row.cells[size_t(column)] = std::move(cell);
            }
        }
    }
    // A parse error anywhere discards all rows gathered so far.
    if (xml.hasError()) return failed(u"工作表的内容无法解析（"_s + xml.errorString() + u"）"_s);
    return table;
}
