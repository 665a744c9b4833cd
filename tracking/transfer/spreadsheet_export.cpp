#include "spreadsheet_export.h"

#include "app_state.h"
#include "clock.h"
#include "csv_export_writer.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "export_records.h"
#include "formula_guard.h"
#include "main_list.h"
#include "message_box.h"
#include "save_file_dialog.h"
#include "url_encoding.h"
#include "work_progress.h"
#include "xlsx_export_writer.h"

#include <QDir>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringEncoder>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kToken = QString::fromUtf16(kExportFieldToken);

const QString kExportTypeKey = u"export/fileType"_s;

// The save dialog's types, in its order: the tab-separated text stays first.
const QList<AppSaveFileDialog::FileType>& exportFileTypes() {
    static const QList<AppSaveFileDialog::FileType> types{
        {u"xls"_s, u"xls"_s}, {u"Excel 工作簿"_s, u"xlsx"_s}, {u"CSV UTF-8"_s, u"csv"_s}};
    return types;
}

const AppSaveFileDialog::FileType& exportFileTypeFor(const QString& extension) {
    for (const AppSaveFileDialog::FileType& known : exportFileTypes())
        if (known.extension == extension) return known;
    return exportFileTypes().front();
}

QString exportHeader(const QString& mode) {
    return exportHeaderCells(mode).join(kToken);
}

QString noDateText() {
    return formatDate(0.0, u"%y-%m-%d");
}

bool isExportMode(const QString& mode) {
    return mode == u"a"_s || mode == u"b"_s;
}

QString notWrittenMessage(const QString& path, const QString& why) {
    return u"导出文档失败：文件“"_s + QDir::toNativeSeparators(path) + u"”没有写入。"_s + why;
}

// Written beside the target and renamed into place, so that a failure at any
// point leaves an older file of that name as it was.
bool writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Replaces every field token in GBK bytes by one TAB, in one pass, moving the
// bytes down in place. Working on the bytes is exact: the token is ASCII, and
// neither '<' nor '!' is ever the second byte of a GBK character or a byte
// inside a GB18030 four-byte one, so a match always starts on a character
// and each of its bytes is a character of its own.
void replaceTokensWithTabs(QByteArray& bytes) {
    static const QByteArray token = QStringView(kExportFieldToken).toLatin1();
    qsizetype at = bytes.indexOf(token);
    if (at < 0) return;
    char* data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype write = at;
    qsizetype read = at;
    while (at >= 0) {
        if (at > read) {
            std::memmove(data + write, data + read, size_t(at - read));
            write += at - read;
        }
        data[write++] = '\t';
        read = at + token.size();
        at = bytes.indexOf(token, read);
    }
    std::memmove(data + write, data + read, size_t(size - read));
    write += size - read;
    bytes.truncate(write);
}

// The GBK code of each character, learnt the first time it is met: the
// encoder's bytes, kept only when they decode back to the same character.
// One table lookup per character then encodes a large document quickly.
class GbkCodeTable {
public:
    // The code of `c` (one or two bytes), or an empty view when GBK has no
    // code for it, maps it one-way, or `c` is half a surrogate pair.
    QByteArrayView codeOf(QChar c) {
        Code& code = codes_[c.unicode()];
        if (code.length == kUnknown) learn(c, code);
        return code.length == kNone ? QByteArrayView() : QByteArrayView(code.bytes, code.length);
    }

private:
    static constexpr std::uint8_t kUnknown = 0xFF;
    static constexpr std::uint8_t kNone = 0;
    struct Code {
        std::uint8_t length = kUnknown;
        char bytes[2] = {};
    };

    void learn(QChar c, Code& code) {
        code.length = kNone;
        if (c.isSurrogate()) return;
        const QByteArray bytes = encoder_.encode(QStringView(&c, 1));
        if (encoder_.hasError() || bytes.isEmpty() || bytes.size() > 2 || fromGbk(bytes) != QString(c))
            return;
        std::memcpy(code.bytes, bytes.constData(), size_t(bytes.size()));
        code.length = std::uint8_t(bytes.size());
    }

    std::vector<Code> codes_ = std::vector<Code>(0x10000);
    QStringEncoder encoder_{"GBK", QStringEncoder::Flag::Stateless};
};

// Appends the GBK bytes of `text`; a character without a reversible GBK code
// goes through toGbk, which writes it in its GB18030 form.
void appendGbk(QByteArray& out, QStringView text, GbkCodeTable& table) {
    // Room for two bytes a character; only GB18030 forms can need more.
    qsizetype used = out.size();
    out.resize(used + text.size() * 2);
    auto ensureRoom = [&](qsizetype more) {
        if (used + more > out.size()) out.resize(std::max(out.size() * 3 / 2, used + more));
    };
    char* data = out.data();
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            data[used++] = char(c.unicode());
            ++i;
            continue;
        }
        const QByteArrayView code = table.codeOf(c);
        if (!code.isEmpty()) {
            std::memcpy(data + used, code.data(), size_t(code.size()));
            used += code.size();
            ++i;
            continue;
        }
        const qsizetype length =
            c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QByteArray bytes = toGbk(text.sliced(i, length).toString());
        ensureRoom(bytes.size() + (text.size() - i - length) * 2);
        data = out.data();
        std::memcpy(data + used, bytes.constData(), size_t(bytes.size()));
        used += bytes.size();
        i += length;
    }
    out.truncate(used);
}

}  // namespace

void exportCurrentView(AppState& state, const MainList& list) {
    AppSaveFileDialog::Request request;
    request.folder = proposedExportFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                          QDir::homePath());
    state.exportMode = isUntradedView(state) ? u"a"_s : u"b"_s;
    request.suggestedName = defaultExportFileName(state.exportMode, currentDateTime().date());
    request.types = exportFileTypes();
    const QString remembered = rememberedExportType();
    for (int i = 0; i < request.types.size(); ++i)
        if (request.types[i].extension == remembered) request.selectedType = i;
    const AppSaveFileDialog::Answer answer = AppSaveFileDialog::getSaveFileName(&list.window, request);
    if (answer.path.isEmpty()) {
        state.exportMode.clear();
        return;
    }
    state.exportPath = answer.path;
    state.exportType = request.types.value(answer.type).extension;
    const QString chosenType = state.exportType;
    reloadCustomerList(state, list, [&state, &list](bool listRead) {
        finishPendingExport(state, list.window, listRead, list.model.rows());
    });
    // A load refused because another one runs never reaches the export step:
    // no later load may find the mode still set.
    state.exportMode.clear();
    // Remembered once the list is loaded: writing the settings file takes a
    // moment that the load should not wait for.
    QSettings().setValue(kExportTypeKey, chosenType);
}

QString defaultExportFileName(const QString& mode, QDate today) {
    return u"栖鹭淘宝会员跟踪表"_s + formatDate(oleDateOf(today), u"%y%m%d") +
           (mode == u"a"_s ? u"_未成交"_s : u"_已成交"_s);
}

QString exportRow(int number, const CustomerListRow& row) {
    QString line;
    line.reserve(64 + row.wang.size() + row.wang2.size() + row.remark.size());
    line += QString::number(number);
    line += kToken;
    line += guardedCellText(row.wang);
    line += kToken;
    line += guardedCellText(row.wang2);
    line += kToken;
    // The list leaves a date without a value empty; the file keeps writing
    // the day such a value counts from, as it always has.
    line += row.firstDate.isEmpty() ? noDateText() : row.firstDate;
    line += kToken;
    line += row.lastDate.isEmpty() ? noDateText() : row.lastDate;
    line += kToken;
    // A quote inside the remark is doubled, so that a spreadsheet ends the
    // cell at the closing quote only; a TAB or line break in it stays in the cell.
    const QString remark = guardedCellText(row.remark);
    line += u'"';
    if (remark.contains(u'"'))
        line += QString(remark).replace(u'"', u"\"\""_s);
    else
        line += remark;
    line += u"\"\r\n"_s;
    return line;
}

ExportBody::ExportBody(const QString& mode) : active_(isExportMode(mode)) {}

void ExportBody::add(int number, const CustomerListRow& row) {
    if (active_) rowsNewestFirst_.append(exportRow(number, row));
}

QString ExportBody::text() const {
    // Each new row goes in front of those before it; joined once at the end
    // rather than prepended row by row, which would copy the body every time.
    qsizetype size = 0;
    for (const QString& row : rowsNewestFirst_) size += row.size();
    QString body;
    body.reserve(size);
    for (auto it = rowsNewestFirst_.crbegin(); it != rowsNewestFirst_.crend(); ++it) body += *it;
    return body;
}

QByteArray buildExportDocument(const QString& body, const QString& mode) {
    QByteArray bytes;
    bytes.reserve(body.size() * 2 + 128);
    GbkCodeTable table;
    appendGbk(bytes, exportHeader(mode) + u"\r\n"_s, table);
    appendGbk(bytes, body, table);
    replaceTokensWithTabs(bytes);
    return bytes;
}

QString rememberedExportType() {
    const QString type = QSettings().value(kExportTypeKey).toString();
    for (const AppSaveFileDialog::FileType& known : exportFileTypes())
        if (known.extension == type) return type;
    return u"xls"_s;
}

void finishPendingExport(AppState& state, QWidget& parent, bool listRead, const std::vector<CustomerListRow>& rows) {
    const QString mode = state.exportMode;
    const QString path = state.exportPath;
    const QString type = state.exportType;
    state.exportMode.clear();
    state.exportPath.clear();
    state.exportType.clear();
    if (mode.isEmpty() || path.isEmpty()) return;
    if (!listRead) {
        // Rows of an earlier load, or none, would pass for the current view.
        AppMessageBox::information(&parent,
                                   notWrittenMessage(path, u"数据库文件无法读取，未能取得要导出的客户。"_s));
        return;
    }
    std::optional<QByteArray> bytes;
    std::vector<int> cutRemarks;
    if (type == u"xlsx"_s || type == u"csv"_s) {
        const std::vector<ExportRecord> records = exportRecords(rows);
        WorkProgress progress(&parent, u"正在导出文档…"_s, qsizetype(records.size()));
        const ExportProgress step = [&](qsizetype done) { return progress.step(done); };
        const QStringList header = exportHeaderCells(mode);
        bytes = type == u"csv"_s
                    ? csvExportBytes(header, records, step)
                    : xlsxExportBytes(mode == u"a"_s ? u"未成交"_s : u"已成交"_s, header, records, step, &cutRemarks);
        if (progress.cancelled()) {
            AppMessageBox::information(&parent, notWrittenMessage(path, u"导出已取消。"_s));
            return;
        }
    } else {
        ExportBody body(mode);
        for (size_t i = 0; i < rows.size(); ++i) body.add(int(i + 1), rows[i]);
        state.exportText = body.text();
        bytes = buildExportDocument(state.exportText, mode);
    }
    if (!bytes) {
        AppMessageBox::information(&parent, notWrittenMessage(path, u"未能生成要导出的文件。"_s));
        return;
    }
    QString target = path;
    while (!writeWholeFile(target, *bytes)) {
        AppMessageBox::information(&parent,
                                   notWrittenMessage(target,
                                                     u"请检查该文件夹能否写入、磁盘空间是否足够、"
                                                     u"该文件是否正被其他程序打开。请另选一个位置。"_s));
        // The dialog again, on the same name and type, so that another place can be chosen.
        target = AppSaveFileDialog::getSaveFileName(&parent, AppSaveFileDialog::againAfterFailure(
                                                                 target, exportFileTypeFor(type)))
                     .path;
        if (target.isEmpty()) return;
    }
    if (cutRemarks.empty()) {
        AppMessageBox::congratulation(&parent, u"导出文档成功！"_s);
        return;
    }
    QStringList numbers;
    for (size_t i = 0; i < cutRemarks.size() && i < 20; ++i) numbers.append(QString::number(cutRemarks[i]));
    if (cutRemarks.size() > 20) numbers.append(u"…"_s);
    AppMessageBox::congratulation(
        &parent, u"导出文档成功！\n\n注意：有 %1 位客户（序号 %2）的备注超过 Excel 单元格能放的 32767 个字，"
                 u"工作簿中只有其前 32767 个字。数据库中的备注完整无缺；需要完整备注时请导出为 CSV 或 xls。"_s
                     .arg(cutRemarks.size())
                     .arg(numbers.join(u"、"_s)));
}
