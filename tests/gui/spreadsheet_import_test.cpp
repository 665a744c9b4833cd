// "导入客户…" on copies of the empty template: every export type of each view
// read back into an empty file (the same customers, texts that need care,
// dates to the day), files that LibreOffice made from CSV written here
// (numbers, dates, GBK text), what is skipped and the report, and the import
// that changes nothing: a write that fails, a cancel.
#include "gui_test_environment.h"
#include "stored_customers.h"

#include "app_state.h"
#include "customer_list.h"
#include "import_preview_window.h"
#include "main_window.h"
#include "ole_date_time.h"
#include "open_file_dialog.h"
#include "save_file_dialog.h"
#include "startup.h"
#include "work_progress.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QStringEncoder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The empty template every case imports into; startWindow installs it again for each case.
const QString kEmptyFixture = u"tbcust-empty.db"_s;

// The date number as stored: whole days since 1899-12-30 plus a fraction of a day, so day(2014, 3,
// 5, 0.4) is 41703.4.
double day(int y, int m, int d, double fraction = 0) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + fraction;
}

// Line breaks are made uniform for comparison. CR LF is replaced before a lone CR; the other order
// would turn each CR LF into two breaks.
QString lfBreaks(QString text) {
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

// The customers the round trips carry: quotes, TAB and line breaks in a
// remark, an ID of digits, formula-like texts, emoji and characters GBK lacks.
std::vector<guitest::StoredCustomer> trickyCustomers() {
    // traded is set only on the last two customers, so the untraded view holds three of them and
    // the traded view two.
    std::vector<guitest::StoredCustomer> all(5);
    all[0].wang = u"buyer01"_s;
    all[0].wang2 = u"清风茶舍"_s;
    all[0].remark = u"说\"好\"\r\n第二行\tTAB"_s;
    // The fractions test that dates come back to the day; the time of day is not compared.
    all[0].time1 = day(2014, 3, 5, 0.4);
    all[0].time2 = day(2014, 3, 9, 0.6);
    // An ID made only of digits, which a spreadsheet could read as a number.
    all[1].wang = u"13900000006"_s;
    all[1].wang2 = u"linjian_mu"_s;
    // These texts look like formulas and must come back as texts.
    all[1].remark = u"=1+1"_s;
    all[1].time1 = day(2015, 12, 31);
    all[1].time2 = day(2016, 1, 1);
    all[2].wang = u"=HYPERLINK(\"http://x\",\"c\")"_s;
    all[2].wang2 = u"@店"_s;
    all[2].remark = u"-5"_s;
    all[2].time1 = day(2016, 2, 29);
    all[2].time2 = day(2016, 3, 1);
    all[3].wang = u"emoji😀𠀀"_s;
    all[3].wang2 = u"+86"_s;
    all[3].remark = u"€𠀀😀 行\r\n第二行,逗号"_s;
    all[3].time1 = day(2014, 12, 1);
    all[3].time2 = day(2014, 12, 2);
    // time3 is the trade date, used only for traded customers.
    all[3].time3 = day(2015, 1, 2, 0.5);
    all[3].traded = true;
    // A comma inside the ID, and no remark.
    all[4].wang = u"tb,comma"_s;
    all[4].wang2 = u"x"_s;
    all[4].time1 = day(2015, 2, 1);
    all[4].time2 = day(2015, 2, 2);
    all[4].time3 = day(2015, 2, 3);
    all[4].traded = true;
    return all;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// "wang|wang2|remark|first day|last day|traded" of each stored customer of a
// view, in the order they were added.
QStringList customersOfView(const QString& dbPath, bool untraded) {
    QStringList out;
    // yn selects the view, so customers of the other view are never listed.
    const auto rows = guitest::storedCustomers(
        dbPath, u"tbcust where yn="_s + (untraded ? u"false"_s : u"true"_s));
    for (const guitest::StoredCustomer& c : rows)
        out.append(QStringList{c.wang, c.wang2, lfBreaks(c.remark), QString::number(std::floor(c.time1)),
                               QString::number(std::floor(untraded ? c.time2 : c.time3)),
                               c.traded ? u"traded"_s : u"untraded"_s}
                       .join(u'|'));
    return out;
}

}  // namespace

class SpreadsheetImportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportsComeBackUnchanged_data();
    void exportsComeBackUnchanged();
    void filesMadeByLibreOffice_data();
    void filesMadeByLibreOffice();
    void skippedRowsAreReported();
    void importThatChangesNothing_data();
    void importThatChangesNothing();

private:
    void startWindow();
    void importFile(const QString& path, std::function<bool(ImportPreviewWindow&)> answer = {});
    QString target(const QString& name) const { return QDir(outDir_->path()).filePath(name); }
    bool convertWithLibreOffice(const QString& csv, const QString& format, QString* converted);

    guitest::TestEnvironment& env_ = guitest::environment();
    // A fresh temporary folder per case, holding the files, the converted workbooks and the
    // LibreOffice profile.
    std::unique_ptr<QTemporaryDir> outDir_;
    std::unique_ptr<MainWindow> window_;
    // Path of soffice, empty when it is not found; the LibreOffice case then skips.
    QString soffice_;
};

void SpreadsheetImportTest::initTestCase() {
    if (!guitest::haveFixture(kEmptyFixture)) QSKIP("the shared fixtures folder is absent; nothing to import into");
    soffice_ = QStandardPaths::findExecutable(u"soffice"_s);
}

void SpreadsheetImportTest::init() {
    env_.startCase();
    outDir_ = std::make_unique<QTemporaryDir>();
    // By default the preview is accepted without changes; importFile may replace this for a case,
    // and cleanup clears it.
    ImportPreviewWindow::setTestAnswer([](ImportPreviewWindow&) { return true; });
}

void SpreadsheetImportTest::cleanup() {
    window_.reset();
    ImportPreviewWindow::setTestAnswer({});
    // Clears a cancel count left behind by a case that failed early.
    WorkProgress::cancelAfterStepsForTests(0);
}

void SpreadsheetImportTest::startWindow() {
    // Every case starts on the empty template, with the messages from startup cleared.
    QVERIFY(env_.installFixture(kEmptyFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    AppMessageBox::clearHistory();
}

void SpreadsheetImportTest::importFile(const QString& path, std::function<bool(ImportPreviewWindow&)> answer) {
    // A given answer replaces the preview answer for the rest of the case; without one, the
    // earlier answer stays.
    if (answer) ImportPreviewWindow::setTestAnswer(std::move(answer));
    AppOpenFileDialog::setNextFileName(path);
    // Cleared before each import, so the checks see only that import's messages.
    AppMessageBox::clearHistory();
    window_->findChild<QAction*>(u"importCustomersAction"_s)->trigger();
}

bool SpreadsheetImportTest::convertWithLibreOffice(const QString& csv, const QString& format, QString* converted) {
    const QString outDir = target(u"converted"_s);
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    // A profile folder inside the temporary folder keeps the conversion away from the user's own
    // LibreOffice profile.
    soffice.start(soffice_, {u"-env:UserInstallation=file://"_s + target(u"profile"_s), u"--headless"_s,
                             u"--norestore"_s, u"--infilter=Text - txt - csv (StarCalc):44,34,76,1"_s,
                             u"--convert-to"_s, format, u"--outdir"_s, outDir, csv});
    // Waits up to three minutes; a conversion that does not finish counts as a failure.
    if (!soffice.waitForFinished(180'000)) return false;
    // The extension is the part of format before the colon: xlsx:Calc MS Excel 2007 XML turns
    // shop.csv into converted/shop.xlsx.
    const QString ext = format.section(u':', 0, 0);
    *converted = QDir(outDir).filePath(QFileInfo(csv).completeBaseName() + u'.' + ext);
    // Success is judged only by the converted file existing.
    return QFile::exists(*converted);
}

void SpreadsheetImportTest::exportsComeBackUnchanged_data() {
    QTest::addColumn<bool>("untraded");
    QTest::addColumn<QString>("type");
    for (const bool untraded : {true, false})
        for (const QString& type : {u"xls"_s, u"xlsx"_s, u"csv"_s})
            QTest::newRow(qPrintable((untraded ? u"untraded "_s : u"traded "_s) + type)) << untraded << type;
}

void SpreadsheetImportTest::exportsComeBackUnchanged() {
    QFETCH(bool, untraded);
    QFETCH(QString, type);
    startWindow();
    // Stored straight into the database; the reload below lets the export see them.
    for (const guitest::StoredCustomer& c : trickyCustomers())
        QVERIFY(guitest::addStoredCustomer(env_.databasePath(), c) > 0);
    if (!untraded) window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    reloadCustomerList(appState(), window_->mainList());
    const QStringList expected = customersOfView(env_.databasePath(), untraded);
    // Three untraded customers and two traded ones.
    QCOMPARE(expected.size(), untraded ? 3 : 2);

    const QString file = target(u"export."_s + type);
    AppSaveFileDialog::setNextFileName(file);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|导出文档成功！"_s});

    // Deleting the database and installing the template again gives an empty database while the
    // window stays open.
    QVERIFY(QFile::remove(env_.databasePath()));
    QVERIFY(env_.installFixture(kEmptyFixture));
    importFile(file);
    QCOMPARE(AppMessageBox::history(),
             QStringList{u"恭喜：|导入完成：新增 %1 个客户，跳过 0 行"_s.arg(expected.size())});
    // The list was reloaded with them.
    QCOMPARE(window_->customerListModel().rowCount(), int(expected.size()));
    QCOMPARE(customersOfView(env_.databasePath(), untraded), expected);
    // The other view stays empty, so the traded flag came back too.
    QVERIFY(customersOfView(env_.databasePath(), !untraded).isEmpty());

    // The same file again adds nothing: every row is a duplicate.
    importFile(file);
    QCOMPARE(AppMessageBox::history().size(), 1);
    QVERIFY2(AppMessageBox::history()[0].contains(u"新增 0 个客户，跳过 %1 行"_s.arg(expected.size())),
             qPrintable(AppMessageBox::history()[0]));
    QCOMPARE(customersOfView(env_.databasePath(), untraded), expected);
}

void SpreadsheetImportTest::filesMadeByLibreOffice_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << u"xlsx:Calc MS Excel 2007 XML"_s;
    QTest::newRow("xls") << u"xls:MS Excel 97"_s;
}

void SpreadsheetImportTest::filesMadeByLibreOffice() {
    QFETCH(QString, format);
    if (soffice_.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: no workbooks made by it to import. "
              "tools/install-deps.sh --tests installs it.");
    startWindow();
    // Titles as shops write them; LibreOffice turns the digits into a number
    // and the dates into date cells.
    const QString csv = target(u"shop.csv"_s);
    // The titles differ from the export's. The first row has no trade date, the second has one,
    // and the third has no account.
    QVERIFY(writeFile(csv, u"客户旺旺名,客服,咨询日期,备注,成功交易日期\n"
                           u"13900000006,店小二,2014-03-05,\"第一行\n第二行\",\n"
                           u"买家😀,店小二,2015-12-31,=1+1 不是公式,2016-01-02\n"
                           u"\"tb,逗号\",,2016-02-29,,\n"_s.toUtf8()));
    QString workbook;
    QVERIFY(convertWithLibreOffice(csv, format, &workbook));
    // The account typed here fills rows that have none; the date becomes the last follow-up date
    // of rows whose file gives none.
    importFile(workbook, [](ImportPreviewWindow& preview) {
        preview.accountBox().setEditText(u"默认店"_s);
        preview.dateBox().setDate(QDate(2020, 1, 2));
        return true;
    });
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|导入完成：新增 3 个客户，跳过 0 行"_s});
    const auto rows = guitest::storedCustomers(env_.databasePath(), u"tbcust"_s);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].wang, u"13900000006"_s);
    QCOMPARE(rows[0].wang2, u"店小二"_s);
    QCOMPARE(std::floor(rows[0].time1), day(2014, 3, 5));
    // The file has no last date, so the date chosen in the preview is stored.
    QCOMPARE(std::floor(rows[0].time2), day(2020, 1, 2));
    QCOMPARE(lfBreaks(rows[0].remark), u"第一行\n第二行"_s);
    QVERIFY(!rows[0].traded);
    QCOMPARE(rows[1].wang, u"买家😀"_s);
    // A trade date makes the customer traded, with the date stored in time3.
    QVERIFY(rows[1].traded);
    QCOMPARE(std::floor(rows[1].time3), day(2016, 1, 2));
    QCOMPARE(rows[2].wang, u"tb,逗号"_s);
    // No account in the file, so the one typed in the preview is stored.
    QCOMPARE(rows[2].wang2, u"默认店"_s);
    QCOMPARE(std::floor(rows[2].time1), day(2016, 2, 29));
}

void SpreadsheetImportTest::skippedRowsAreReported() {
    startWindow();
    guitest::StoredCustomer stored;
    stored.wang = u"已有客户"_s;
    stored.wang2 = u"店A"_s;
    stored.time1 = stored.time2 = day(2014, 1, 1);
    QVERIFY(guitest::addStoredCustomer(env_.databasePath(), stored) > 0);
    // GBK text with TABs, as older programs save lists.
    const QString text =
        u"客户旺旺\t我们的旺旺\t第一次咨询日期\t备注\r\n"  // row 1
        u"新客户1\t店A\t2014-3-5\t好\r\n"                  // 2: added
        u"已有客户\t店a\t2014-3-5\t\r\n"                   // 3: stored already (case ignored)
        u" 新客户1 \t店A\t2014-3-6\t\r\n"                  // 4: repeats row 2 once cleaned
        u"\t店A\t2014-3-5\t\r\n"                           // 5: no ID
        u"%1\t店A\t2014-3-5\t\r\n"                         // 6: too long
        u"新客户2\t店A\t去年\t\r\n"                        // 7: date unreadable
        u"新客户3\t\t2014-3-5\t\r\n"                       // 8: no account, none chosen
        u"新客户4\t店B\t2014/03/07\t\r\n"_s                // 9: added
            .arg(QString(51, u'长'));
    // The whole list must encode, so a character missing from GBK stops the test here instead of
    // confusing later checks.
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(text);
    QVERIFY(!gbk.hasError());
    const QString file = target(u"list.txt"_s);
    QVERIFY(writeFile(file, bytes));

    QString summary;
    // The report's save dialog gets the name report; .txt is added, as the read below shows.
    AppSaveFileDialog::setNextFileName(target(u"report"_s));
    importFile(file, [&summary](ImportPreviewWindow& preview) {
        summary = preview.summaryText();
        // Queued inside the preview answer, so it answers the question asked after the import:
        // whether to save the report.
        AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);  // save the report
        return true;
    });
    // The preview counts rows 3 and 4 as duplicates among the six skipped.
    QCOMPARE(summary, u"将新增 2 个客户，跳过 6 行（其中重复 2 行）。"_s);
    const QStringList history = AppMessageBox::history();
    QCOMPARE(history.size(), 1);
    // With rows skipped the message opens differently from a clean import, and the details follow
    // after a blank line.
    QVERIFY2(history[0].startsWith(u"温馨提示：|导入完成：新增 2 个客户，跳过 6 行\n\n"_s), qPrintable(history[0]));
    const QByteArray reportBytes = fileBytes(target(u"report.txt"_s));
    QVERIFY(reportBytes.startsWith("\xEF\xBB\xBF"));
    // The three leading bytes are dropped before decoding. The report's lines end in CR LF, and
    // its row numbers count the title line as row 1.
    const QString report = QString::fromUtf8(reportBytes.sliced(3));
    QCOMPARE(report, u"导入完成：新增 2 个客户，跳过 6 行\r\n"
                     u"第 3 行：重复：数据库中已有这位客户\r\n"
                     u"第 4 行：重复：与第 2 行相同\r\n"
                     u"第 5 行：客户旺旺为空\r\n"
                     u"第 6 行：客户旺旺超过 50 个字\r\n"
                     u"第 7 行：第一次咨询日期无法识别：去年\r\n"
                     u"第 8 行：缺少我们的旺旺\r\n"_s);
    const auto rows = guitest::storedCustomers(env_.databasePath(), u"tbcust"_s);
    // The customer stored before, then the two added ones in file order; rows[2] shows the date
    // with slashes was read.
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[1].wang, u"新客户1"_s);
    QCOMPARE(rows[2].wang, u"新客户4"_s);
    QCOMPARE(std::floor(rows[2].time1), day(2014, 3, 7));
}

void SpreadsheetImportTest::importThatChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("file locked by another program") << u"locked"_s << u"数据库没有任何改动"_s;
    QTest::newRow("cancelled while storing") << u"cancel"_s << u"导入已取消，数据库没有任何改动。"_s;
    QTest::newRow("cancelled in the preview") << u"preview"_s << QString();
    QTest::newRow("not a spreadsheet") << u"garbage"_s << u"无法读取"_s;
}

void SpreadsheetImportTest::importThatChangesNothing() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    startWindow();
    QString text = u"客户旺旺,我们的旺旺\r\n"_s;
    // 3000 rows; anything stored before a cancel would show in the database bytes.
    for (int i = 0; i < 3000; ++i) text += u"buyer%1,店A\r\n"_s.arg(i);
    const QString file = target(how == u"garbage"_s ? u"bad.xlsx"_s : u"many.csv"_s);
    QByteArray bytes = text.toUtf8();
    // Under an .xlsx name the file holds a short fixed prefix and 300 filler bytes, not a readable
    // workbook.
    if (how == u"garbage"_s) bytes = QByteArray("PK\x03\x04", 4) + QByteArray(300, '\x7f');
    QVERIFY(writeFile(file, bytes));
    // The database's bytes before the import; each row must leave them exactly the same.
    const QByteArray before = env_.databaseBytes();

    std::unique_ptr<guitest::ForeignReadLock> lock;
    if (how == u"locked"_s) {
        // Another reader holds a lock on the database file, so the import's write fails.
        lock = std::make_unique<guitest::ForeignReadLock>(env_.databasePath());
        QVERIFY(lock->locked());
    }
    if (how == u"cancel"_s) WorkProgress::cancelAfterStepsForTests(2);
    // Only the preview row declines the preview; the others accept it.
    importFile(file, [&how](ImportPreviewWindow&) { return how != u"preview"_s; });
    // The lock is released before the checks read the database.
    lock.reset();

    const QStringList history = AppMessageBox::history();
    if (message.isEmpty()) {
        // A declined preview shows no message at all.
        QVERIFY(history.isEmpty());
    } else {
        QCOMPARE(history.size(), 1);
        QVERIFY2(history[0].startsWith(u"信息：|没有导入任何客户："_s) && history[0].contains(message),
                 qPrintable(history[0]));
    }
    QCOMPARE(env_.databaseBytes(), before);
    // No journal file is left beside the database.
    QVERIFY(!QFile::exists(env_.databasePath() + u"-journal"_s));
}

QILU_GUI_TEST_MAIN(SpreadsheetImportTest)
#include "spreadsheet_import_test.moc"
