// "导出文档" on copies of the fixtures: the file's bytes for both views against
// documents made here from the fixture's .tsv (header, TABs, quoted remarks,
// CR LF, GBK, oldest first), texts that need care (the field token inside an
// ID, quotes, line breaks and characters GBK lacks), an empty view, the save
// dialog's suggestion, cancelling, replacing a file, and the failures that
// must leave no file, or an older file untouched, and say so. The views and
// the texts that need care on both back ends.
#include "data_back_end.h"
#include "gui_test_environment.h"
#include "stored_customers.h"

#include "app_state.h"
#include "clock.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "main_window.h"
#include "save_file_dialog.h"
#include "spreadsheet_export.h"
#include "startup.h"
#include "work_progress.h"

#include <QAction>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTableView>

#include <sys/resource.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Fixture with customers in both views; guitest::expectedList gives its rows per view, and the
// expected documents are built from that list.
const QString kFixture = u"tbcust-small.db"_s;
// Fixture with no customers: the header-only cases start from it, and textsAreWrittenUnchanged
// adds its own two rows to it.
const QString kEmptyFixture = u"tbcust-empty.db"_s;

// Encodes text as the export file is expected to be encoded; on an encoding error it returns a
// marker instead of partial bytes, so a comparison with a real file fails visibly instead of
// matching a shortened text.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(text);
    return encoder.hasError() ? QByteArray("<not GBK>") : bytes;
}

// The views differ only in the fifth title: the last follow-up date for untraded customers, the
// trade date for traded ones. Like every row, the line ends in CR LF.
QByteArray headerLine(bool untraded) {
    return gbk(untraded ? u"序号\t客户旺旺\t我们的旺旺\t第一次咨询日期\t最后跟踪日期\t备注\r\n"_s
                        : u"序号\t客户旺旺\t我们的旺旺\t第一次咨询日期\t交易日期\t备注\r\n"_s);
}

// The document of a view as the fixture's .tsv implies it: rows oldest first,
// the oldest numbered n, as the list numbers them newest first; quotes inside
// a remark doubled.
QByteArray expectedDocument(const QString& fixture, bool untraded) {
    // rows come in list order, newest first, so the loop walks them backwards: with 3 rows,
    // rows[2] is written first as "3" and rows[0] last as "1".
    const auto rows = guitest::expectedList(fixture, untraded);
    QByteArray document = headerLine(untraded);
    // k-- > 0 tests before decrementing, so the unsigned index stops after 0, and an empty list
    // adds no row.
    for (size_t k = rows.size(); k-- > 0;) {
        const guitest::ExpectedRow& r = rows[k];
        // The remark is the only field written between quotes, so its own quotes are doubled: 说"好"
        // becomes 说""好"".
        const QString remark = QString(r.remark).replace(u"\""_s, u"\"\""_s);
        // The list leaves a date without a value empty; the file writes 1899-12-30.
        auto fileDate = [](const QString& listed) { return listed.isEmpty() ? u"1899-12-30"_s : listed; };
        // All other fields are written bare and separated by TABs. The whole line is encoded at
        // once, so one character that cannot be encoded turns the line into the marker.
        document +=
            gbk(QString::number(k + 1) + u'\t' + r.wang + u'\t' + r.wang2 + u'\t' + fileDate(r.firstDate) +
                u'\t' + fileDate(r.lastDate) + u"\t\""_s + remark + u"\"\r\n"_s);
    }
    return document;
}

// A missing or unreadable file gives empty bytes, which never equal an expected document, because
// that always holds at least the header.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when every byte was written; used to plant older files and obstacles before an export.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files may grow no larger than `bytes` while it lives, as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first: a write past RLIMIT_FSIZE would otherwise end the test process,
    // while ignored it makes the write fail, which the export has to handle. Only the soft limit
    // changes; the hard limit is kept from the saved values.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores only a limit this object actually set, so a refused setrlimit leaves nothing to
    // undo.
    ~FileSizeLimit() {
        if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
    }
    // Not copyable: a copy would restore the saved limit a second time when it is destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when setrlimit refused the new limit; the disk-full case checks it, so that case
    // cannot pass without the limit in force.
    bool active() const { return active_; }

private:
    // Limits in force before construction, put back by the destructor.
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace

// Each case gets a fresh output folder and presence server from init, opens a main window on a
// fixture, and drives the export through the window's actions, with file names queued on
// AppSaveFileDialog.
class SpreadsheetExportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesTheWholeViewOldestFirst_data();
    void writesTheWholeViewOldestFirst();
    void textsAreWrittenUnchanged_data();
    void textsAreWrittenUnchanged();
    void emptyViewWritesTheHeader();
    void cancelledDialogWritesNothing();
    void existingFileIsReplaced();
    void folderFallsBackToOneThatExists_data();
    void folderFallsBackToOneThatExists();
    void failedExportAsksAgainOnTheSameName();
    void failedExportWritesNothingAndSaysSo_data();
    void failedExportWritesNothingAndSaysSo();
    void chosenTypeIsRemembered();

private:
    // Copies fixture into place, then opens the window on it.
    void startWindow(const QString& fixture);
    // The main window on the data already in place.
    void openWindow();
    void exportTo(const QString& path);
    // Path of name inside this case's temporary folder, so no case sees files left by another.
    QString target(const QString& name) const { return QDir(outDir_->path()).filePath(name); }

    guitest::TestEnvironment& env_ = guitest::environment();
    // The data place of the back end named by the current data row; QILU_INSTALL_ON_BACK_END fills
    // it, and add stores customers into it.
    guitest::DataPlace place_;
    // Answers the window's presence queries; made anew in init for each case.
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<QTemporaryDir> outDir_;
    std::unique_ptr<MainWindow> window_;
};

// Skips the whole test when either fixture is missing, since every case needs one of them.
void SpreadsheetExportTest::initTestCase() {
    if (!guitest::haveFixture(kFixture) || !guitest::haveFixture(kEmptyFixture))
        QSKIP("the shared fixtures folder is absent; nothing to export");
}

void SpreadsheetExportTest::init() {
    env_.startCase();
    server_ = std::make_unique<HttpTestServer>();
    server_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    // The application's network calls go to this case's server.
    env_.setNetwork(server_->baseUrl());
    outDir_ = std::make_unique<QTemporaryDir>();
}

void SpreadsheetExportTest::cleanup() {
    // The window is released before the server it talks to. The clock goes back to normal, so the
    // fixed date of one case does not reach the next.
    window_.reset();
    server_.reset();
    setClockForTests({});
}

void SpreadsheetExportTest::startWindow(const QString& fixture) {
    QVERIFY(env_.installFixture(fixture));
    openWindow();
}

void SpreadsheetExportTest::openWindow() {
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    // Records and message history are cleared after startup, so each case's checks see only what
    // the case itself caused.
    server_->clearRecords();
    AppMessageBox::clearHistory();
}

void SpreadsheetExportTest::exportTo(const QString& path) {
    // The dialog stub takes the queued name instead of showing. The export has run to its end by
    // the time trigger returns, so exportMode is already empty.
    AppSaveFileDialog::setNextFileName(path);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();
    QVERIFY(appState().exportMode.isEmpty());
}

void SpreadsheetExportTest::writesTheWholeViewOldestFirst_data() {
    QTest::addColumn<bool>("untraded");
    QTest::addColumn<QString>("suggestedName");
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds) {
        // Today's date is in the suggested name without zero padding: 2014-3-5 gives 201435 and
        // 2014-10-30 gives 20141030, followed by the view.
        guitest::newRow(backEnd, "untraded") << true << u"栖鹭淘宝会员跟踪表201435_未成交"_s;
        guitest::newRow(backEnd, "traded") << false << u"栖鹭淘宝会员跟踪表20141030_已成交"_s;
    }
}

void SpreadsheetExportTest::writesTheWholeViewOldestFirst() {
    QFETCH(bool, untraded);
    QFETCH(QString, suggestedName);
    // The date is fixed per row because the suggested name carries it.
    const QDate today = untraded ? QDate(2014, 3, 5) : QDate(2014, 10, 30);
    setClockForTests([today] { return QDateTime(today, QTime(9, 0)); });
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    openWindow();
    // The window opens on the untraded view; this action switches to the traded one.
    if (!untraded) window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    // A search first: the export drops it and writes the whole view.
    appState().rangeFilter = u" and time1>=#2016-2-29# and time1<=#2016-3-1#"_s;
    // Reloading applies the search, so the export starts from a narrowed list. Clearing the
    // records afterwards leaves only the requests made after the export to be counted.
    reloadCustomerList(appState(), window_->mainList());
    server_->clearRecords();

    exportTo(target(u"客户"_s));  // no extension typed: the dialog adds it
    const AppSaveFileDialog::Request request = AppSaveFileDialog::lastRequest();
    QCOMPARE(request.suggestedName, suggestedName);
    // Three types are offered, and on this first export xls is first and selected.
    QCOMPARE(request.types.size(), 3);
    QCOMPARE(request.types[0].name, u"xls"_s);
    QCOMPARE(request.types[0].extension, u"xls"_s);
    QCOMPARE(request.selectedType, 0);
    // The folder offered is what the fallback rule picks from the desktop, documents and home
    // locations, and it must be an existing folder.
    QCOMPARE(request.folder,
             proposedExportFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  QDir::homePath()));
    QVERIFY(QFileInfo(request.folder).isDir());

    const QByteArray expected = expectedDocument(kFixture, untraded);
    // The expected document is made of real bytes, so a match below means the fixture's texts all
    // encoded.
    QVERIFY(!expected.contains("<not GBK>"));
    QCOMPARE(fileBytes(target(u"客户.xls"_s)), expected);
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|导出文档成功！"_s});
    // The list shows what the file holds; presence, asked in the background
    // after the file was written, at most once per row (answers of the last
    // minute are reused).
    const int rows = window_->customerListModel().rowCount();
    // After the export the list holds the whole view again, not the searched subset.
    QCOMPARE(rows, int(guitest::expectedList(kFixture, untraded).size()));
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    // At most one presence request per row, since answers within a minute are reused.
    QVERIFY(server_->requestCount("/realonline.aw") <= rows);
    QVERIFY(appState().exportPath.isEmpty());
}

void SpreadsheetExportTest::textsAreWrittenUnchanged_data() {
    // Only the back end varies; the texts are the same on both.
    guitest::addBackEndRows();
}

void SpreadsheetExportTest::textsAreWrittenUnchanged() {
    QILU_INSTALL_ON_BACK_END(place_, kEmptyFixture, env_);
    openWindow();
    // Half a day is added; the file writes only the date, 2014-3-5, with no time.
    const double day = oleDateOf(QDate(2014, 3, 5)) + 0.5;
    guitest::StoredCustomer first;
    // The field token inside the ID: in the expected bytes it comes out as a TAB between ab and
    // cd.
    first.wang = u"ab<!qilu!>cd"_s;
    first.wang2 = u"清风茶舍"_s;
    first.remark = u"说\"好\"\r\n第二行\tTAB"_s;
    first.time1 = first.time2 = day;
    guitest::StoredCustomer second;
    second.wang = u"emoji😀"_s;
    second.wang2 = u"x"_s;
    second.remark = u"𠀀€"_s;
    // time2 is not set for this customer; the expected line writes 1899-12-30 as its last date.
    second.time1 = oleDateOf(QDate(2014, 12, 31));
    QVERIFY(place_.add(first) > 0);
    QVERIFY(place_.add(second) > 0);
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(window_->customerListModel().rowCount(), 2);

    exportTo(target(u"t.xls"_s));
    // first is older, so it is written first and numbered 2, and second gets 1. Some characters
    // are given as literal bytes, not through gbk().
    const QByteArray expected = headerLine(true) +
                                "2\tab\tcd\t\xc7\xe5\xb7\xe7\xb2\xe8\xc9\xe1\t2014-3-5\t2014-3-5\t\"" +
                                gbk(u"说\"\"好\"\"\r\n第二行\tTAB"_s) + "\"\r\n" +
                                "1\temoji\x94\x39\xfc\x36\tx\t2014-12-31\t1899-12-30\t\""
                                "\x95\x32\x82\x36\x80\"\r\n";
    QCOMPARE(fileBytes(target(u"t.xls"_s)), expected);
}

void SpreadsheetExportTest::emptyViewWritesTheHeader() {
    startWindow(kEmptyFixture);
    exportTo(target(u"empty.xls"_s));
    // With no rows the file is exactly the untraded header, and success is still reported.
    QCOMPARE(fileBytes(target(u"empty.xls"_s)), headerLine(true));
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|导出文档成功！"_s});
}

void SpreadsheetExportTest::cancelledDialogWritesNothing() {
    startWindow(kFixture);
    // A selected row; cancelling must keep the selection.
    window_->customerListView().selectRow(2);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();  // no file name queued: Cancel
    QVERIFY(appState().exportMode.isEmpty());
    QVERIFY(QDir(outDir_->path()).isEmpty());
    QVERIFY(AppMessageBox::history().isEmpty());
    // A cancel sends no server request at all, so the list was not reloaded.
    QCOMPARE(server_->requestCount(), 0);
    QVERIFY(!window_->customerListView().selectionModel()->selectedRows().isEmpty());
    // The next load is an ordinary one.
    reloadCustomerList(appState(), window_->mainList());
    QVERIFY(QDir(outDir_->path()).isEmpty());
    QVERIFY(AppMessageBox::history().isEmpty());
}

void SpreadsheetExportTest::existingFileIsReplaced() {
    startWindow(kEmptyFixture);
    // The older file is much larger, so an exact header-only result shows that no tail of the old
    // bytes stayed. The entry list shows that no second file, such as a backup, was left.
    QVERIFY(writeFile(target(u"old.xls"_s), QByteArray(10'000, 'x')));
    exportTo(target(u"old.xls"_s));
    QCOMPARE(fileBytes(target(u"old.xls"_s)), headerLine(true));
    QCOMPARE(QDir(outDir_->path()).entryList(QDir::Files), QStringList{u"old.xls"_s});
}

void SpreadsheetExportTest::failedExportWritesNothingAndSaysSo_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("olderFile");
    QTest::addColumn<QString>("type");
    // Each write failure is tried for every type; the database and cancel cases cover fewer types,
    // with and without an older file, for ten rows in all.
    for (const QString& type : {u"xls"_s, u"xlsx"_s, u"csv"_s}) {
        QTest::newRow(qPrintable(u"folder missing, "_s + type)) << u"folder"_s << false << type;
        QTest::newRow(qPrintable(u"disk full, older file, "_s + type)) << u"disk"_s << true << type;
    }
    QTest::newRow("database unreadable") << u"database"_s << false << u"xls"_s;
    QTest::newRow("database unreadable, older file") << u"database"_s << true << u"csv"_s;
    QTest::newRow("cancelled, older file, xlsx") << u"cancel"_s << true << u"xlsx"_s;
    QTest::newRow("cancelled, csv") << u"cancel"_s << false << u"csv"_s;
}

void SpreadsheetExportTest::failedExportWritesNothingAndSaysSo() {
    QFETCH(QString, failure);
    QFETCH(bool, olderFile);
    QFETCH(QString, type);
    startWindow(kFixture);
    // The folder case writes into a subfolder that does not exist.
    const QString path = failure == u"folder"_s ? target(u"missing/out."_s + type) : target(u"out."_s + type);
    const QByteArray older = "an older export\r\n";
    if (olderFile) QVERIFY(writeFile(path, older));
    // The data is replaced by bytes that are not a database, so reading the view fails.
    if (failure == u"database"_s) QVERIFY(env_.installBytes("not a database"));
    // Makes the export's progress cancel after its first step.
    if (failure == u"cancel"_s) WorkProgress::cancelAfterStepsForTests(1);
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (failure == u"disk"_s) {
            limit = std::make_unique<FileSizeLimit>(256);
            QVERIFY(limit->active());
        }
        exportTo(path);
    }
    // Reset before the checks: a failing QCOMPARE returns from here, and a leftover count would
    // cancel work in a later case.
    WorkProgress::cancelAfterStepsForTests(0);
    const QStringList history = AppMessageBox::history();
    QCOMPARE(history.size(), 1);
    // The message names the path with the platform's separators.
    QVERIFY2(history[0].startsWith(u"信息：|导出文档失败：文件“"_s + QDir::toNativeSeparators(path) +
                                   u"”没有写入。"_s),
             qPrintable(history[0]));
    if (olderFile) {
        QCOMPARE(fileBytes(path), older);
    } else {
        QVERIFY(!QFile::exists(path));
    }
    // Nothing else is left beside it, no temporary file either.
    QCOMPARE(QDir(outDir_->path()).entryList(QDir::Files).size(), olderFile ? 1 : 0);
}

void SpreadsheetExportTest::folderFallsBackToOneThatExists_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("expected");
    QTest::newRow("desktop") << u"Desktop"_s << u"Documents"_s << u"Desktop"_s;
    QTest::newRow("no desktop folder") << u"missing/Desktop"_s << u"Documents"_s << u"Documents"_s;
    QTest::newRow("no desktop known") << QString() << u"Documents"_s << u"Documents"_s;
    QTest::newRow("desktop is a file") << u"file"_s << u"Documents"_s << u"Documents"_s;
    QTest::newRow("neither") << u"missing/Desktop"_s << u"missing/Documents"_s << u"home"_s;
}

void SpreadsheetExportTest::folderFallsBackToOneThatExists() {
    QFETCH(QString, desktop);
    QFETCH(QString, documents);
    QFETCH(QString, expected);
    const QDir base(outDir_->path());
    for (const QString& folder : {u"Desktop"_s, u"Documents"_s, u"home"_s}) QVERIFY(base.mkpath(folder));
    QVERIFY(writeFile(base.filePath(u"file"_s), "x"));
    // An empty name stands for a location that is not known at all, passed as a null string.
    auto path = [&base](const QString& name) { return name.isEmpty() ? QString() : base.filePath(name); };
    // As the rows show, the desktop is chosen if it is an existing folder, then documents, then
    // home; a plain file or a missing path is passed over.
    QCOMPARE(proposedExportFolder(path(desktop), path(documents), path(u"home"_s)), path(expected));
}

void SpreadsheetExportTest::failedExportAsksAgainOnTheSameName() {
    startWindow(kFixture);
    const QString failing = target(u"missing/out.xls"_s);
    const QString second = target(u"out.xls"_s);
    // Two names are queued: the first, in a missing folder, fails, and the second answers the
    // dialog that opens again.
    AppSaveFileDialog::setNextFileName(failing);
    AppSaveFileDialog::setNextFileName(second);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();
    // Asked again, on the folder and the name that failed.
    const AppSaveFileDialog::Request again = AppSaveFileDialog::lastRequest();
    // The dialog reopens on the folder of the failed name, although that folder does not exist,
    // with the name minus its extension and only the type tried.
    QCOMPARE(again.folder, QFileInfo(failing).absolutePath());
    QCOMPARE(again.suggestedName, u"out"_s);
    QCOMPARE(again.types.size(), 1);
    QCOMPARE(again.types[0].extension, u"xls"_s);
    const QStringList history = AppMessageBox::history();
    QCOMPARE(history.size(), 2);
    QVERIFY(history[0].startsWith(u"信息：|导出文档失败："_s));
    QCOMPARE(history[1], u"恭喜：|导出文档成功！"_s);
    // The retry writes the untraded view's full document.
    QCOMPARE(fileBytes(second), expectedDocument(kFixture, true));
    QVERIFY(appState().exportMode.isEmpty());
}

// The type chosen last is offered first at the next export, also after a
// restart (the settings are the user's, not the window's).
void SpreadsheetExportTest::chosenTypeIsRemembered() {
    startWindow(kEmptyFixture);
    exportTo(target(u"a.csv"_s));
    // On the first export xls is offered first, whatever name is typed.
    QCOMPARE(AppSaveFileDialog::lastRequest().selectedType, 0);
    window_.reset();
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    // After the restart csv, at index 2, is offered first, so the name without an extension gets
    // .csv, and the file begins with the three bytes checked.
    exportTo(target(u"b"_s));  // no extension: the type offered first
    QCOMPARE(AppSaveFileDialog::lastRequest().selectedType, 2);
    QVERIFY(fileBytes(target(u"b.csv"_s)).startsWith("\xEF\xBB\xBF"));
    // Choosing xlsx makes it the next offer, index 1; d.xls is still written as the header-only
    // xls document.
    exportTo(target(u"c.xlsx"_s));
    exportTo(target(u"d.xls"_s));
    QCOMPARE(AppSaveFileDialog::lastRequest().selectedType, 1);
    QCOMPARE(fileBytes(target(u"d.xls"_s)), headerLine(true));
}

QILU_GUI_TEST_MAIN(SpreadsheetExportTest)
#include "spreadsheet_export_test.moc"
