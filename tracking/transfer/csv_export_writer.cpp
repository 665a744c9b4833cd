/*
 * Builds the whole CSV export in memory: a byte-order mark and the header line, then one line per
 * record. Text fields pass through guardedCellText before appendField quotes them. Numbers and
 * dates are written bare, since neither can hold a comma or quote.
 */
#include "csv_export_writer.h"

#include "formula_guard.h"

using namespace Qt::StringLiterals;

namespace {

// Rows between progress calls: with 5000 records the callback runs at rows 0, 2000 and 4000.
constexpr qsizetype kProgressStep = 2000;

void appendField(QString& line, const QString& text) {
    const bool quoted = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quoted) {
        line += text;
        return;
    }
    line += u'"';
    line += QString(text).replace(u'"', u"\"\""_s);
    line += u'"';
}

QString dateText(QDate date) {
    return date.isValid() ? date.toString(u"yyyy-MM-dd"_s) : QString();
}

}  // namespace

std::optional<QByteArray> csvExportBytes(const QStringList& header, const std::vector<ExportRecord>& records,
                                         const ExportProgress& progress) {
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += header.join(u',').toUtf8() + "\r\n";
    QString line;
    for (size_t i = 0; i < records.size(); ++i) {
        // A false answer drops the bytes built so far and returns nullopt.
        if (progress && i % kProgressStep == 0 && !progress(qsizetype(i))) return std::nullopt;
        const ExportRecord& r = records[i];
        line.clear();
        line += QString::number(r.number);
        line += u',';
        appendField(line, guardedCellText(r.wang));
        line += u',';
        appendField(line, guardedCellText(r.wang2));
        line += u',';
        line += dateText(r.firstDate);
        line += u',';
        line += dateText(r.lastDate);
        line += u',';
        appendField(line, guardedCellText(r.remark));
        line += u"\r\n"_s;
        bytes += line.toUtf8();
    }
    return bytes;
}
