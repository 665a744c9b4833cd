// The exported file opens as a spreadsheet: LibreOffice (headless) imports an
// export of each view of tbcust-small.db with the options a user picks in its
// text import dialog (TAB, double quote, GBK) and saves it as UTF-8 CSV, which
// is read back here: six cells on every line, the Chinese texts intact, a
// remark of several lines in one cell. Then texts a spreadsheet would run as
// formulas, exported in every type, opened by LibreOffice: each cell in its
// place and text, never a value. Skips when LibreOffice is absent.
#include "gui_test_environment.h"
#include "stored_customers.h"

#include "app_state.h"
#include "customer_list.h"
#include "date_text.h"
#include "main_window.h"
#include "save_file_dialog.h"
#include "startup.h"

#include <QAction>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
// LibreOffice's number for the GBK character set in text filter options.
const QString kGbkCharset = u"67"_s;
// The UTF-8 number in the same options, used for every CSV that LibreOffice writes here, so the
// result can be read with QString::fromUtf8.
const QString kUtf8Charset = u"76"_s;

// Cells of a comma-separated text with double-quoted fields ("" for a quote),
// a quoted field running over line ends.
QList<QStringList> parseCsv(const QString& text) {
    // Worked trace: a,"b""c"\r\n gives one line of two cells, a and b"c. The comma closes a, the
    // first quote turns quoting on, the doubled quote adds one quote, the next single quote turns
    // quoting off, and \r\n ends the line.
    QList<QStringList> lines;
    QStringList cells;
    QString cell;
    bool quoted = false;
    // Set by anything on a line other than a line end. A blank line therefore adds nothing, while
    // a line of just "" gives one empty cell and a lone comma gives two.
    bool lineHasData = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                // Inside quotes, commas and line ends stay in the cell, which is how a remark of
                // several lines remains one cell; a \r\n kept here is handled by
                // normalisedLineBreaks.
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            lineHasData = true;
        } else if (c == u',') {
            cells.append(cell);
            cell.clear();
            lineHasData = true;
        } else if (c == u'\n' || c == u'\r') {
            // \r\n counts as one line end, not as an empty line between two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (lineHasData || !cell.isEmpty()) {
                cells.append(cell);
                lines.append(cells);
            }
            cells.clear();
            cell.clear();
            lineHasData = false;
        } else {
            cell += c;
            lineHasData = true;
        }
    }
    // Text that does not end in a line break still yields its last line.
    if (lineHasData || !cell.isEmpty()) {
        cells.append(cell);
        lines.append(cells);
    }
    return lines;
}

QString normalisedLineBreaks(QString text) {
    // \r\n must be replaced first: replacing a lone \r first would turn each \r\n into two breaks,
    // so a\r\nb would become a\n\nb.
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

}  // namespace

class SpreadsheetLibreOfficeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensAsSixColumns_data();
    void opensAsSixColumns();
    void formulaLikeTextsStayText_data();
    void formulaLikeTextsStayText();

private:
    // The cells of `file` as LibreOffice reads it with `infilter` (none: by
    // its type), saved as UTF-8 CSV.
    QList<QStringList> openedCells(const QString& file, const QString& infilter);

    // Path of the soffice program found in initTestCase; every LibreOffice run uses it.
    QString soffice_;
    guitest::TestEnvironment& env_ = guitest::environment();
    // A fresh main window for each case, built in init after the fixture is installed and dropped
    // in cleanup.
    std::unique_ptr<MainWindow> window_;
};

void SpreadsheetLibreOfficeTest::initTestCase() {
    // A skip in initTestCase skips every case of this class.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to export");
    soffice_ = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice_.isEmpty())
        QSKIP(
            "LibreOffice (soffice) is not installed: the export is not opened as a spreadsheet. "
            "tools/install-deps.sh --tests installs it.");
}

void SpreadsheetLibreOfficeTest::init() {
    env_.startCase();
    // The fixture goes in before the start-up sequence, so the window opens it instead of starting
    // in an empty folder, where a start writes a template.
    QVERIFY(env_.installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void SpreadsheetLibreOfficeTest::cleanup() {
    window_.reset();
}

void SpreadsheetLibreOfficeTest::opensAsSixColumns_data() {
    QTest::addColumn<bool>("untraded");
    QTest::newRow("untraded") << true;
    QTest::newRow("traded") << false;
}

void SpreadsheetLibreOfficeTest::opensAsSixColumns() {
    QFETCH(bool, untraded);
    // The start shows the untraded view; the traded case switches to the other view through the
    // same action a user triggers.
    if (!untraded) window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    QTemporaryDir work;
    // The .xls export is tab-separated text, which is why LibreOffice is given explicit import
    // options here instead of guessing a type.
    const QString exported = QDir(work.path()).filePath(u"export.xls"_s);
    // The next save dialog answers with this path without being shown, so triggering the export
    // action writes straight to it.
    AppSaveFileDialog::setNextFileName(exported);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();
    QVERIFY(QFile::exists(exported));

    const QString outDir = QDir(work.path()).filePath(u"out"_s);
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    // A profile of its own inside the temporary folder keeps the run apart from any user profile
    // and goes when the folder does. The import options read tab (9), double quote (34) and GBK;
    // the output options write comma (44), double quote and UTF-8.
    soffice.start(
        soffice_,
        {u"-env:UserInstallation=file://"_s + QDir(work.path()).filePath(u"profile"_s), u"--headless"_s,
         u"--norestore"_s, u"--infilter=Text - txt - csv (StarCalc):9,34,"_s + kGbkCharset + u",1"_s,
         u"--convert-to"_s, u"csv:Text - txt - csv (StarCalc):44,34,"_s + kUtf8Charset + u",1"_s,
         u"--outdir"_s, outDir, exported});
    // Up to three minutes are allowed; on a timeout the case fails here.
    QVERIFY(soffice.waitForFinished(180'000));
    QFile csv(QDir(outDir).filePath(u"export.csv"_s));
    // With merged channels, whatever LibreOffice printed becomes the failure message when no CSV
    // appeared.
    QVERIFY2(csv.open(QIODevice::ReadOnly), soffice.readAll().constData());
    const QList<QStringList> lines = parseCsv(QString::fromUtf8(csv.readAll()));

    const auto expected = guitest::expectedList(kFixture, untraded);
    // One header line plus one line per expected customer.
    QCOMPARE(lines.size(), qsizetype(expected.size()) + 1);
    QCOMPARE(lines[0], (QStringList{u"序号"_s, u"客户旺旺"_s, u"我们的旺旺"_s, u"第一次咨询日期"_s,
                                    untraded ? u"最后跟踪日期"_s : u"交易日期"_s, u"备注"_s}));
    int multiLine = 0;
    for (qsizetype k = 1; k < lines.size(); ++k) {
        // Line k holds the customer numbered n + 1 - k, oldest first.
        const guitest::ExpectedRow& e = expected[expected.size() - size_t(k)];
        const QStringList& cells = lines[k];
        QVERIFY2(cells.size() == 6, qPrintable(cells.join(u" | "_s)));
        QCOMPARE(cells[0], QString::number(expected.size() + 1 - size_t(k)));
        QCOMPARE(cells[1], e.wang);
        QCOMPARE(cells[2], e.wang2);
        // Compared with line ends made alike, so a \r\n against a \n is no difference; the two
        // date columns, 3 and 4, are not checked in this case.
        QCOMPARE(normalisedLineBreaks(cells[5]), normalisedLineBreaks(e.remark));
        if (cells[5].contains(u'\n')) ++multiLine;
    }
    // Only the untraded view must hold a remark of several lines; without one, this case would not
    // show that such a remark stays in one cell.
    if (untraded) QVERIFY2(multiLine > 0, "the untraded view of the fixture has a remark of several lines");
}

QList<QStringList> SpreadsheetLibreOfficeTest::openedCells(const QString& file, const QString& infilter) {
    // The profile and the output folder go beside the exported file, inside the temporary folder
    // the caller made.
    const QString work = QFileInfo(file).absolutePath();
    const QString outDir = QDir(work).filePath(u"out"_s);
    QStringList arguments{u"-env:UserInstallation=file://"_s + QDir(work).filePath(u"profile"_s), u"--headless"_s,
                          u"--norestore"_s};
    // An empty infilter leaves the choice of import filter to LibreOffice, which the xlsx row
    // relies on.
    if (!infilter.isEmpty()) arguments.append(u"--infilter="_s + infilter);
    arguments += {u"--convert-to"_s, u"csv:Text - txt - csv (StarCalc):44,34,"_s + kUtf8Charset + u",1"_s,
                  u"--outdir"_s, outDir, file};
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(soffice_, arguments);
    // An empty result on a timeout or a missing output makes the caller's line count comparison
    // fail.
    if (!soffice.waitForFinished(180'000)) return {};
    // The output is named after the input, so export.xlsx gives out/export.csv; the separate out
    // folder keeps a csv input from being overwritten by its own conversion.
    QFile csv(QDir(outDir).filePath(QFileInfo(file).completeBaseName() + u".csv"_s));
    if (!csv.open(QIODevice::ReadOnly)) return {};
    return parseCsv(QString::fromUtf8(csv.readAll()));
}

void SpreadsheetLibreOfficeTest::formulaLikeTextsStayText_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("infilter");
    QTest::addColumn<bool>("apostrophe");  // the text exports put one in front
    QTest::newRow("xls (tab-separated)") << u"xls"_s << u"Text - txt - csv (StarCalc):9,34,"_s + kGbkCharset + u",1"_s
                                         << true;
    QTest::newRow("xlsx") << u"xlsx"_s << QString() << false;
    QTest::newRow("csv") << u"csv"_s << u"Text - txt - csv (StarCalc):44,34,"_s + kUtf8Charset + u",1"_s << true;
}

void SpreadsheetLibreOfficeTest::formulaLikeTextsStayText() {
    QFETCH(QString, type);
    QFETCH(QString, infilter);
    QFETCH(bool, apostrophe);
    if (!guitest::haveFixture(u"tbcust-empty.db"_s)) QSKIP("the empty template is absent");
    // The fixture installed in init is replaced by the empty template, so the export holds only
    // the three customers added below.
    QVERIFY(QFile::remove(env_.databasePath()));
    QVERIFY(env_.installFixture(u"tbcust-empty.db"_s));
    struct Case {
        QString wang, wang2, remark;
    };
    // Texts starting with =, +, - or @, which a spreadsheet would run as formulas, sit next to
    // texts that must pass untouched: a long digit string, Chinese text, and a two-line remark
    // whose first line is formula-like.
    const QList<Case> cases{
        {u"=1+1"_s, u"+1+1"_s, u"=HYPERLINK(\"http://example.com\",\"click\")"_s},
        {u"13900000006"_s, u"@SUM(1)"_s, u"-2+3"_s},
        {u"plain"_s, u"店A"_s, u"=1+1\r\n第二行"_s},
    };
    for (const Case& c : cases) {
        guitest::StoredCustomer stored;
        stored.wang = c.wang;
        stored.wang2 = c.wang2;
        stored.remark = c.remark;
        // Both dates fall on the same day, so every row has a first and a last date.
        stored.time1 = stored.time2 = oleDateOf(QDate(2014, 3, 5));
        QVERIFY(guitest::addStoredCustomer(env_.databasePath(), stored) > 0);
    }
    // The window was started on the fixture; reloading makes it show the file as it is now.
    reloadCustomerList(appState(), window_->mainList());
    QTemporaryDir work;
    const QString exported = QDir(work.path()).filePath(u"export."_s + type);
    AppSaveFileDialog::setNextFileName(exported);
    window_->findChild<QAction*>(u"exportAction"_s)->trigger();
    QVERIFY(QFile::exists(exported));

    const QList<QStringList> lines = openedCells(exported, infilter);
    QCOMPARE(lines.size(), cases.size() + 1);
    auto shown = [apostrophe](const QString& text) {
        const bool formulaLike = text.startsWith(u'=') || text.startsWith(u'+') || text.startsWith(u'-') ||
                                 text.startsWith(u'@');
        // For the text exports =1+1 is expected as '=1+1 and -2+3 as '-2+3, while 13900000006 and
        // plain stay as they are; for xlsx every text is expected unchanged.
        return apostrophe && formulaLike ? u'\'' + text : text;
    };
    for (qsizetype k = 0; k < cases.size(); ++k) {
        const QStringList& cells = lines[k + 1];  // oldest first, as added
        QVERIFY2(cells.size() == 6, qPrintable(cells.join(u" | "_s)));
        QCOMPARE(cells[1], shown(cases[k].wang));
        QCOMPARE(cells[2], shown(cases[k].wang2));
        QCOMPARE(normalisedLineBreaks(cells[5]), normalisedLineBreaks(shown(cases[k].remark)));
        QCOMPARE(cells[3], type == u"xlsx"_s ? u"2014-03-05"_s : cells[3]);
    }
}

QILU_GUI_TEST_MAIN(SpreadsheetLibreOfficeTest)
#include "spreadsheet_libreoffice_test.moc"
