/*
 * Runs the import from file choice to the final report. The file is read under a cancellable
 * progress bar, and the stored keys and our accounts are read in one pass for the preview. After
 * the preview, storeCustomers opens a second pass that plans again and writes every new customer
 * inside one batch. A cancel or failed write cancels the batch and the user is told the file is
 * unchanged. On success the list reloads once if anything was added.
 */
#include "customer_import.h"

#include "account_list.h"
#include "app_state.h"
#include "clock.h"
#include "customer_list.h"
#include "import_mapping.h"
#include "import_preview_window.h"
#include "main_list.h"
#include "message_box.h"
#include "open_file_dialog.h"
#include "pass_scope.h"
#include "save_file_dialog.h"
#include "session.h"
#include "spreadsheet_reader.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "work_progress.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Every refusal below goes through this, so each message begins the same way.
QString notImportedMessage(const QString& why) {
    return u"没有导入任何客户："_s + why;
}

// The keys of every stored customer, read in the pass `session` has open.
std::optional<std::unordered_set<QString>> readStoredKeys(jet::Session& session) {
    // Reads every row of tbcust with readText and nextRow in turn; failing to open the table gives
    // nullopt, which callers report as an unreadable file.
    if (!session.openRows("tbcust")) return std::nullopt;
    std::unordered_set<QString> keys;
    const int n = session.rowCount();
    keys.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        keys.insert(customerKey(QString::fromStdString(session.readText("wang")),
                                QString::fromStdString(session.readText("wang2"))));
        session.nextRow();
    }
    session.closeRows();
    return keys;
}

// Each step runs only if the ones before it succeeded; the trade date and yn flag are written only
// for traded customers, the remark only when not empty, and updateRow stores the row.
bool writeCustomer(jet::Session& session, const ImportCustomer& c) {
    bool ok = session.addRow();
    ok = ok && session.writeText("wang", c.wang.toStdString());
    ok = ok && session.writeText("wang2", c.wang2.toStdString());
    ok = ok && session.writeDate("time1", c.time1);
    ok = ok && session.writeDate("time2", c.time2);
    if (c.traded) ok = ok && session.writeDate("time3", c.time3) && session.writeFlag("yn", true);
    if (!c.remark.isEmpty()) ok = ok && session.writeText("bs", c.remark.toStdString());
    return ok && session.updateRow();
}

enum class WriteResult { Stored, Cancelled, Failed };

struct WriteOutcome {
    WriteResult result = WriteResult::Failed;
    ImportPlan plan;  // as planned in the write pass itself
    QString failure;
};

// Plans again against the customers stored now, then stores every new one in
// one change of the file.
WriteOutcome storeCustomers(const AppState& state, jet::Session& session, const SheetTable& table,
                            const ImportMapping& mapping, WorkProgress& progress) {
    WriteOutcome out;
    if (!session.connect(state.dbPath.toStdString(), jet::kDatabasePassword)) {
        out.failure = storeFailureReason(session, state.dbPath);
        return out;
    }
    // The scope lasts until return, so each early return below still leaves from inside it.
    PassScope pass(session);
    const std::optional<std::unordered_set<QString>> keys = readStoredKeys(session);
    if (!keys || !session.openRows("tbcust where id=0")) {
        out.failure = storeFailureReason(session, state.dbPath);
        return out;
    }
    // Planning again here, rather than reusing the preview's keys, counts customers stored since
    // the preview as duplicates.
    out.plan = planImport(table, mapping, *keys);
    const qsizetype total = qsizetype(out.plan.customers.size());
    // The bar has two halves: writing rows up to total, then the commit placing rows from total to
    // total * 2.
    progress.restart(u"正在导入客户…"_s, total * 2);
    session.beginBatch();
    for (qsizetype i = 0; i < total; ++i) {
        // Checked every 1000 rows, starting at row 0; a cancel drops the batch, so nothing written
        // so far reaches the file.
        if (i % 1000 == 0 && !progress.step(i)) {
            session.cancelBatch();
            out.result = WriteResult::Cancelled;
            return out;
        }
        if (!writeCustomer(session, out.plan.customers[size_t(i)])) {
            out.failure = u"第 %1 行的客户无法写入（%2）"_s.arg(out.plan.customers[size_t(i)].row)
                              .arg(storeFailureReason(session, state.dbPath));
            session.cancelBatch();
            return out;
        }
    }
    const bool stored = session.commitBatch([&](std::size_t placed) { return progress.step(total + qsizetype(placed)); });
    // A cancel during the commit is checked before the stored result, so the user hears of a
    // cancel rather than a failure.
    if (progress.cancelled()) {
        out.result = WriteResult::Cancelled;
        return out;
    }
    if (!stored) {
        out.failure = storeFailureReason(session, state.dbPath);
        return out;
    }
    out.result = WriteResult::Stored;
    return out;
}

// Only the report's first line, the summary, goes into the question; the full list of skipped rows
// goes into the file.
void offerReport(QWidget& parent, const QString& sourcePath, const QString& report) {
    if (AppMessageBox::question(&parent, report.section(u'\n', 0, 0) + u"\n\n是否把跳过的行及原因保存为文本文件？"_s) !=
        AppMessageBox::Answer::Yes)
        return;
    AppSaveFileDialog::Request request;
    request.folder = QFileInfo(sourcePath).absolutePath();
    request.suggestedName = QFileInfo(sourcePath).completeBaseName() + u"_导入报告"_s;
    request.types = {{u"文本文件"_s, u"txt"_s}};
    const QString path = AppSaveFileDialog::getSaveFileName(&parent, request).path;
    if (path.isEmpty()) return;
    QSaveFile file(path);
    const QByteArray bytes = "\xEF\xBB\xBF" + QString(report).replace(u'\n', u"\r\n"_s).toUtf8() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        AppMessageBox::information(&parent, u"导入报告没有保存：文件“"_s + QDir::toNativeSeparators(path) +
                                                u"”无法写入。"_s);
}

}  // namespace

void importCustomers(AppState& state, const MainList& list) {
    QWidget& window = list.window;
    // The desktop when the platform has one, else the home folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString path = AppOpenFileDialog::getOpenFileName(
        &window, folder, u"表格文件 (*.xlsx *.xls *.csv *.txt);;所有文件 (*)"_s);
    if (path.isEmpty()) return;

    SheetTable table;
    {
        // The reading bar lives only inside this block, so it is gone before any message box
        // below.
        WorkProgress reading(&window, u"正在读取文件…"_s, 1);
        table = readSpreadsheet(path, [&](qsizetype done, qsizetype total) {
            reading.restart(u"正在读取文件…"_s, total);
            return reading.step(done);
        });
    }
    if (table.error == sheetReadCancelled()) return;
    if (!table.error.isEmpty()) {
        AppMessageBox::information(&window, notImportedMessage(u"文件“"_s + QDir::toNativeSeparators(path) +
                                                               u"”无法读取："_s + table.error));
        return;
    }
    // The first row is the header, so fewer than two rows means no customers.
    if (table.rows.size() < 2) {
        AppMessageBox::information(&window, notImportedMessage(u"文件中除标题行外没有任何行。"_s));
        return;
    }

    // What is stored already, and our accounts, for the preview.
    jet::Session& session = list.session;
    std::optional<std::unordered_set<QString>> keys;
    QStringList accounts;
    // A failed connect leaves keys empty, which the check below reports as an unreadable file;
    // accounts may stay empty without stopping the import.
    if (session.connect(state.dbPath.toStdString(), jet::kDatabasePassword)) {
        PassScope pass(session);
        keys = readStoredKeys(session);
        session.closeRows();
        if (const std::optional<QString> stored = readOurAccounts(state, session)) accounts = accountItems(*stored);
    }
    if (!keys) {
        AppMessageBox::information(&window, notImportedMessage(u"数据库文件无法读取。"_s));
        return;
    }

    ImportPreviewWindow preview(&window, QFileInfo(path).fileName(), table, *keys, accounts,
                                currentDateTime().date());
    if (!preview.ask()) return;
    const ImportMapping mapping = preview.mapping();
    // Without a customer column every row would be skipped as empty, so the import stops here.
    if (mapping.columns[WangField] < 0) {
        AppMessageBox::information(&window, notImportedMessage(u"请先选择“客户旺旺”所在的列。"_s));
        return;
    }

    WorkProgress writing(&window, u"正在导入客户…"_s, 1);
    const WriteOutcome outcome = storeCustomers(state, session, table, mapping, writing);
    if (outcome.result == WriteResult::Cancelled) {
        AppMessageBox::information(&window, notImportedMessage(u"导入已取消，数据库没有任何改动。"_s));
        return;
    }
    if (outcome.result == WriteResult::Failed) {
        AppMessageBox::information(&window,
                                   notImportedMessage(outcome.failure + u"。数据库没有任何改动。"_s));
        return;
    }
    const qsizetype added = qsizetype(outcome.plan.customers.size());
    // Reloading only when something was added leaves the list as it was otherwise.
    if (added > 0) reloadCustomerList(state, list);
    const QString report = importReportText(outcome.plan, added);
    // With nothing skipped the report is just shown; otherwise the user may save the skipped rows.
    if (outcome.plan.skipped.empty())
        AppMessageBox::congratulation(&window, report);
    else
        offerReport(window, path, report);
}
