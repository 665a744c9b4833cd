/*
 * Turns a byte buffer into a SheetTable whose cells are all text. decodedText picks the encoding
 * from the bytes: a byte-order mark first, then strict UTF-8, and otherwise GB18030 after the euro
 * byte has been rewritten. separatorOf chooses tab or comma from the first line, and readTextTable
 * then walks the decoded text one character at a time. The endCell and endRow lambdas share the
 * current cell, row and line counter, so a row that holds no non-empty cell is dropped but still
 * keeps the next row's number right.
 */
#include "text_table_reader.h"

#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Progress is reported once per this many decoded characters (1,048,576), not per byte of the
// file.
constexpr qsizetype kProgressStep = 1 << 20;

// GBK as Windows writes it (and our tab-separated export) has the euro sign
// as the single byte 0x80, which GB18030 writes as A2 E3 and does not read.
// Lead bytes are 0x81-0xFE, so a 0x80 outside a character is that euro sign.
QByteArray withGb18030Euro(const QByteArray& bytes) {
    if (!bytes.contains('\x80')) return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 16);
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x80) {
            out += "\xA2\xE3";
            ++i;
            continue;
        }
        qsizetype length = 1;
        // A second byte of 0x30-0x39 marks a four-byte sequence, and anything else marks a
        // two-byte one. The whole character is copied as a unit, so a trailing 0x80, as in B0 80,
        // is left alone and not taken for the euro sign.
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            length = next >= 0x30 && next <= 0x39 ? 4 : 2;
        }
        // A lead byte at the very end of the buffer gets a length of 1, so sliced never reads past
        // the data.
        length = std::min(length, bytes.size() - i);
        out += bytes.sliced(i, length);
        i += length;
    }
    return out;
}

QString decodedText(const QByteArray& bytes) {
    // The UTF-8 byte-order mark is cut off so it does not become the first character of the first
    // cell.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);  // follows the byte-order mark
        return utf16.decode(bytes);
    }
    // The whole buffer is decoded in one call, so hasError tells whether any sequence was invalid
    // UTF-8; only then is GB18030 tried.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder gb18030("GB18030");
    return gb18030.decode(withGb18030Euro(bytes));
}

// The separator the first line holds more of, outside quoted fields.
QChar separatorOf(QStringView text) {
    qsizetype tabs = 0;
    qsizetype commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        // A line break inside quotes does not end the count, so a quoted first cell that spans
        // lines is passed over whole.
        if (c == u'\n' || c == u'\r') break;
        if (c == u'\t') ++tabs;
        if (c == u',') ++commas;
    }
    // A tie, including a first line with neither separator, gives a comma.
    return tabs > commas ? QChar(u'\t') : QChar(u',');
}

}  // namespace

SheetTable readTextTable(const QByteArray& bytes, const SheetReadProgress& progress) {
    SheetTable table;
    const QString text = decodedText(bytes);
    const QChar separator = separatorOf(text);
    SheetRow row;
    row.number = 1;
    QString cell;
    bool cellStarted = false;  // anything of the current cell was read
    // A blank field stays Kind::Empty but is still pushed, so later cells keep their column
    // positions.
    auto endCell = [&] {
        SheetCell c;
        if (!cell.isEmpty()) {
            c.kind = SheetCell::Kind::Text;
            c.text = cell;
        }
        row.cells.push_back(std::move(c));
        cell.clear();
        cellStarted = false;
    };
    // A row is kept only if some cell has a kind other than Empty; for example ",,\n" adds nothing
    // to the table.
    auto endRow = [&] {
        endCell();
        bool any = false;
        for (const SheetCell& c : row.cells) any = any || c.kind != SheetCell::Kind::Empty;
        if (any) table.rows.push_back(std::move(row));
        row = SheetRow();
    };
    int number = 1;
    const qsizetype size = text.size();
    qsizetype nextReport = kProgressStep;
    for (qsizetype i = 0; i < size;) {
        // When progress refuses, the rows already read are discarded, so a cancelled read never
        // returns a partial table.
        if (progress && i >= nextReport && !progress(i, size)) {
            table.rows.clear();
            table.error = sheetReadCancelled();
            return table;
        }
        // The next report is measured from i, because a long quoted field can jump past several
        // steps at once.
        if (i >= nextReport) nextReport = i + kProgressStep;
        const QChar c = text[i];
        // Only a quote at the very start of a cell opens a quoted field. cellStarted then stays
        // true, so text after the closing quote is appended: "ab"cd gives abcd, and x"y keeps its
        // quote.
        if (c == u'"' && !cellStarted) {
            // A quoted field: to the closing quote, "" standing for one quote.
            cellStarted = true;
            ++i;
            while (i < size) {
                if (text[i] == u'"') {
                    if (i + 1 < size && text[i + 1] == u'"') {
                        cell += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            continue;
        }
        if (c == separator) {
            endCell();
            ++i;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            endRow();
            // CR LF counts as one line break, and a lone CR or a lone LF each count as one.
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ++i;
            ++i;
            // number counts line breaks outside quoted fields. A skipped empty line still advances
            // it, and a quoted field that spans lines does not.
            row.number = ++number;
            continue;
        }
        cell += c;
        cellStarted = true;
        ++i;
    }
    // After "a,b\n" the row has just been reset and holds nothing, so no extra empty row is closed
    // at the end.
    if (cellStarted || !row.cells.empty()) endRow();
    return table;
}
