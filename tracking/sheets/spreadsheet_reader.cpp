/*
 * Opens a file, refuses files that cannot be opened or are too large, and picks a reader from the
 * file's first bytes. One signature sends the path to the xls reader. Otherwise the whole file is
 * read and either the xlsx or the text reader is given the bytes.
 */
#include "spreadsheet_reader.h"

#include "text_table_reader.h"
#include "xls_table_reader.h"
#include "xlsx_table_reader.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Larger than any customer list; a bigger file is refused before it is read.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;

}  // namespace

SheetTable readSpreadsheet(const QString& path, const SheetReadProgress& progress) {
    SheetTable table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        table.error = u"文件无法打开："_s + file.errorString();
        return table;
    }
    // The limit is 512 << 20 bytes, which is 536,870,912.
    if (file.size() > kMaxFileBytes) {
        table.error = u"文件太大（超过 512 MB），无法导入"_s;
        return table;
    }
    // peek leaves the read position unchanged, so a later readAll still starts at the first byte.
    const QByteArray head = file.peek(8);
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        file.close();
        return readXlsTable(path, progress);
    }
    const QByteArray bytes = file.readAll();
    // A short read is reported as an error rather than parsed as a cut-off table.
    if (bytes.size() != file.size()) {
        table.error = u"文件无法完整读出："_s + file.errorString();
        return table;
    }
    if (bytes.startsWith("PK\x03\x04")) return readXlsxTable(bytes, progress);
    return readTextTable(bytes, progress);
}
