// Start-up: the version check against a local server, the first start in an
// empty folder, a start with an existing file, and a file that cannot be
// opened.
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "skin_number_box.h"
#include "startup.h"
#include "url_encoding.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>

using namespace Qt::StringLiterals;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void newerVersion_data();
    void newerVersion();
    void versionCheckAgainstServer_data();
    void versionCheckAgainstServer();
    void versionCheckWithServerUnreachable();
    void versionMessageComesAfterTheWindow();
    void silentVersionServerHoldsNothingUp();
    void firstStartWritesTheTemplate();
    void startShowsTheUntradedCustomers_data();
    void startShowsTheUntradedCustomers();
    void unopenableFileIsReportedOnceAndLeftUntouched_data();
    void unopenableFileIsReportedOnceAndLeftUntouched();

private:
    guitest::TestEnvironment& env_ = guitest::environment();
};

// firstStartWritesTheTemplate relies on startCase leaving no database file behind.
void StartupTest::init() {
    env_.startCase();
}

// Rows for isNewerVersion, which place the current version at 3.0. A difference of 5e-8 counts as
// equal and 2e-7 as newer. Full-width digits count in both UTF-8 and GBK, a byte order mark and
// leading blanks are skipped, and a zero byte ends the text.
void StartupTest::newerVersion_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("newer");
    QTest::newRow("3.1") << QByteArray("3.1") << true;
    QTest::newRow("3.0") << QByteArray("3.0") << false;
    QTest::newRow("2.9") << QByteArray("2.9") << false;
    QTest::newRow("within 1e-7") << QByteArray("3.00000005") << false;
    QTest::newRow("just beyond 1e-7") << QByteArray("3.0000002") << true;
    QTest::newRow("letters") << QByteArray("new version!") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("blanks only") << QByteArray("   ") << false;
    QTest::newRow("leading blanks") << QByteArray("  3.5") << true;
    QTest::newRow("line break after") << QByteArray("3.5\r\n") << true;
    QTest::newRow("full-width UTF-8") << u"３.１"_s.toUtf8() << true;
    QTest::newRow("full-width GBK") << toGbk(u"３.１"_s) << true;
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF" "3.2") << true;
    // The lengths are given because QByteArray's char pointer constructor stops at the first zero
    // byte; with them, the bytes after the zero reach isNewerVersion.
    QTest::newRow("zero byte ends the text") << QByteArray("\0" "9.9", 4) << false;
    QTest::newRow("number before zero byte") << QByteArray("3.3\0" "x", 5) << true;
    QTest::newRow("negative") << QByteArray("-4") << false;
}

void StartupTest::newerVersion() {
    QFETCH(QByteArray, file);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(file), newer);
}

// A newer number counts only in a 200 answer, as the 404 page starting with 404 and the 500 answer
// of 9.9 show.
void StartupTest::versionCheckAgainstServer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("announced");
    QTest::newRow("3.1") << 200 << QByteArray("3.1") << true;
    QTest::newRow("full-width") << 200 << u"３.１"_s.toUtf8() << true;
    QTest::newRow("3.00000005") << 200 << QByteArray("3.00000005") << false;
    QTest::newRow("letters") << 200 << QByteArray("abc") << false;
    QTest::newRow("empty") << 200 << QByteArray() << false;
    QTest::newRow("error page with a number") << 404 << QByteArray("404 Not Found") << false;
    QTest::newRow("server error saying 9.9") << 500 << QByteArray("9.9") << false;
}

void StartupTest::versionCheckAgainstServer() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, announced);
    HttpTestServer server;
    server.setRoute("/hygl/var.txt", HttpTestServer::Response::withStatus(status, body));
    // The check is pointed at the local server, which serves the version file on this route.
    env_.setNetwork(server.baseUrl());

    // The call must finish the whole exchange before returning, because the request count and the
    // message history are read right after it.
    checkForNewerVersion(nullptr);

    QCOMPARE(server.requestCount("/hygl/var.txt"), 1);
    if (announced) {
        // The history entry holds the title and the text joined by |, and the announcement also
        // opens the server's root page.
        QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|请下载最新版本"_s});
        QCOMPARE(env_.openedUrls, QStringList{QString::fromLatin1(server.baseUrl()) + u"/"_s});
    } else {
        QVERIFY(AppMessageBox::history().isEmpty());
        QVERIFY(env_.openedUrls.isEmpty());
    }
}

void StartupTest::versionCheckWithServerUnreachable() {
    checkForNewerVersion(nullptr);  // the environment refuses every connection
    QVERIFY(AppMessageBox::history().isEmpty());
    QVERIFY(env_.openedUrls.isEmpty());
}

void StartupTest::versionMessageComesAfterTheWindow() {
    HttpTestServer server;
    // The answer is held back 300 ms, long enough for the checks before it to see no message yet.
    server.setRoute("/hygl/var.txt", HttpTestServer::Response::ok("3.1\n").delayed(300));
    env_.setNetwork(server.baseUrl());
    MainWindow window;
    runStartupSequence(appState(), window);
    // The start asks nothing of the maker's server.
    QCOMPARE(server.requestCount("/hygl/var.txt"), 0);
    QCOMPARE(appState().viewFilter, u"yn=false"_s);
    QVERIFY(QFileInfo::exists(env_.databasePath()));
    showMainWindow(window);
    QVERIFY(window.isVisible());
    // showMainWindow places the window at 50,50 with a size of 860 by 600.
    QCOMPARE(window.pos(), QPoint(50, 50));
    QCOMPARE(window.size(), QSize(860, 600));

    // The check returns at once. Its answer arrives through the event loop, which QTRY_COMPARE
    // keeps running for up to five seconds.
    checkForNewerVersionInBackground(window);
    QVERIFY(AppMessageBox::history().isEmpty());  // the answer is still on its way
    QTRY_COMPARE_WITH_TIMEOUT(AppMessageBox::history(), QStringList{u"信息：|请下载最新版本"_s}, 5000);
    QVERIFY(window.isVisible());
    QCOMPARE(env_.openedUrls.size(), 1);
    QCOMPARE(server.requestCount("/hygl/var.txt"), 1);
}

void StartupTest::silentVersionServerHoldsNothingUp() {
    HttpTestServer server;
    // The answer is held back a full minute, far beyond the one second that closing may take.
    server.setRoute("/hygl/var.txt", HttpTestServer::Response::ok("3.1").delayed(60'000));
    env_.setNetwork(server.baseUrl());
    auto window = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window);
    showMainWindow(*window);
    checkForNewerVersionInBackground(*window);
    // Waiting for the request makes sure it is in flight before the window goes.
    QVERIFY(server.waitForRequests(1));
    // The window works meanwhile, and closing it drops the request at once.
    QVERIFY(window->findChild<QObject*>(u"versionCheck"_s));
    QElapsedTimer closing;
    closing.start();
    window.reset();
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    // A short wait lets any late event run; a message appearing now would mean the dropped request
    // still reported.
    QTest::qWait(50);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void StartupTest::firstStartWritesTheTemplate() {
    QVERIFY(!QFileInfo::exists(env_.databasePath()));
    MainWindow window;
    QCOMPARE(window.skinNumberBox().text(), u"8"_s);  // the design state, before the start
    runStartupSequence(appState(), window);

    QCOMPARE(appState().dbPath, env_.databasePath());
    // The template written on the first start is a non-empty file at the environment's database
    // path.
    QVERIFY(QFileInfo(env_.databasePath()).size() > 0);
    QCOMPARE(appState().viewFilter, u"yn=false"_s);
    QVERIFY(appState().rangeFilter.isEmpty());
    QCOMPARE(window.windowTitle(), u"栖鹭淘宝客户管理系统 V3.0"_s);
    QCOMPARE(window.trayIcon().toolTip(), u"栖鹭淘宝客户管理系统"_s);
    QCOMPARE(window.statusText(0), u"未成交，正在跟踪的客户。"_s);
    QCOMPARE(window.statusText(1), u"欢迎使用《栖鹭淘宝客户管理系统》，我们绝不放弃任何一个客户！"_s);
    QCOMPARE(window.skinNumberBox().text(), u"2"_s);
    QCOMPARE(window.customerListModel().rowCount(), 0);
    QCOMPARE(window.customerListModel().headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(),
             u"最后跟踪日期"_s);
    QVERIFY(AppMessageBox::history().isEmpty());

    // The second start uses the file it wrote, unchanged.
    const QByteArray written = env_.databaseBytes();
    MainWindow again;
    runStartupSequence(appState(), again);
    // Byte for byte the same: opening the written file again does not rewrite it.
    QCOMPARE(env_.databaseBytes(), written);
    QCOMPARE(again.skinNumberBox().text(), u"2"_s);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void StartupTest::startShowsTheUntradedCustomers_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("without password") << u"tbcust-small.db"_s;
    // Both files are checked against the expected list of tbcust-small.db, so the password fixture
    // must hold the same customers.
    QTest::newRow("with the program's password") << u"tbcust-password.db"_s;
}

void StartupTest::startShowsTheUntradedCustomers() {
    QFETCH(QString, fixture);
    if (!guitest::haveFixture(fixture)) QSKIP("the shared fixtures folder is absent");
    QVERIFY(env_.installFixture(fixture));
    const QByteArray before = env_.databaseBytes();
    MainWindow window;
    runStartupSequence(appState(), window);
    // The rows are waited for before any cell is read.
    QVERIFY(guitest::waitForPresence(window.customerListModel()));

    const auto expected = guitest::expectedList(u"tbcust-small.db"_s, true);
    const CustomerListModel& model = window.customerListModel();
    QVERIFY(!expected.empty());
    QCOMPARE(model.rowCount(), int(expected.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const guitest::ExpectedRow& e = expected[size_t(row)];
        // Expected cells in column order: record id, row number counted from 1, 未知, the two names,
        // the two dates and the remark. Row r of the model matches expected[r].
        const QStringList cells = {QString::number(e.id), QString::number(row + 1), u"未知"_s, e.wang,
                                   e.wang2, e.firstDate, e.lastDate, e.remark};
        for (int column = 0; column < CustomerListModel::ColumnCount; ++column)
            QCOMPARE(model.cellText(row, column), cells[column]);
    }
    QCOMPARE(window.skinNumberBox().text(), u"2"_s);
    QVERIFY(AppMessageBox::history().isEmpty());
    // The start only reads: the file keeps every byte, with a password or without.
    QCOMPARE(env_.databaseBytes(), before);
}

void StartupTest::unopenableFileIsReportedOnceAndLeftUntouched_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("bytes");
    // With no fixture named, bytes is written as the database file; with a fixture, bytes is empty
    // or a truncate:N marker.
    QTest::newRow("not a database") << QString() << QByteArray("customer list\r\nxy\t清风茶舍\r\n");
    QTest::newRow("empty file") << QString() << QByteArray();
    QTest::newRow("another password") << u"jet4/password-ucanaccess.mdb"_s << QByteArray();
    QTest::newRow("encrypted") << u"jet4/encrypted/db-enc.mdb"_s << QByteArray();
    QTest::newRow("header cut off") << u"tbcust-small.db"_s << QByteArray("truncate:100");
}

void StartupTest::unopenableFileIsReportedOnceAndLeftUntouched() {
    QFETCH(QString, fixture);
    QFETCH(QByteArray, bytes);
    if (!fixture.isEmpty()) {
        if (!guitest::haveFixture(fixture)) QSKIP("the shared fixtures folder is absent");
        QVERIFY(env_.installFixture(fixture));
        // mid(9) skips the nine characters of truncate:, so truncate:100 cuts the fixture down to
        // its first 100 bytes.
        if (bytes.startsWith("truncate:")) QVERIFY(QFile::resize(env_.databasePath(), bytes.mid(9).toLongLong()));
    } else {
        QVERIFY(env_.installBytes(bytes));
    }
    const QByteArray before = env_.databaseBytes();

    MainWindow window;
    runStartupSequence(appState(), window);

    const QStringList messages = AppMessageBox::history();
    // Exactly one message for the whole start.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(AppMessageBox::lastTitle(), u"信息："_s);
    // The message names the file with the platform's native separators.
    QVERIFY2(AppMessageBox::lastText().contains(QDir::toNativeSeparators(env_.databasePath())),
             qPrintable(AppMessageBox::lastText()));
    QVERIFY(AppMessageBox::lastText().contains(u"没有作任何改动"_s));
    QCOMPARE(env_.databaseBytes(), before);
    QCOMPARE(window.customerListModel().rowCount(), 0);
    // The skin number box is left empty when no file could be read, unlike the 2 shown after a
    // good start.
    QCOMPARE(window.skinNumberBox().text(), QString());

    // Later loads stay silent.
    reloadCustomerList(appState(), window.mainList());
    QCOMPARE(AppMessageBox::history().size(), 1);
}

QILU_GUI_TEST_MAIN(StartupTest)
#include "startup_test.moc"
