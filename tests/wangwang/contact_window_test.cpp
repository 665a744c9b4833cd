// The hidden contact browser against a local contact service whose page hands
// over to the Wangwang client's own URL scheme, the way the real service does:
// by redirect, by meta refresh or by script. The hand-off is caught with the
// desktop's URL handler. Also the profile link's address.
#include "contact_window.h"
#include "contact_browser.h"
#include "customer_links.h"
#include "default_browser.h"
#include "http_test_server.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kClientScheme = "wangwang";
// Generous bounds: WebEngine's first start takes seconds on a loaded machine.
constexpr int kHandOffTimeoutMs = 20000;
constexpr int kCloseTimeoutMs = ContactWindow::kLifetimeMs + 5000;

// Receives what the desktop would hand to the installed client.
class HandOffRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

// Counts every time the watched window is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

// The client address a page hands over to for a uid as it arrived, still escaped.
QByteArray clientAddress(const QByteArray& uid) {
    return QByteArray(kClientScheme) + ":chat?uid=" + uid;
}

HttpTestServer::Response handOffPage(const QByteArray& how, const QByteArray& uid) {
    const QByteArray target = clientAddress(uid);
    if (how == "redirect") return HttpTestServer::Response::redirect(target);
    if (how == "file") return HttpTestServer::Response::redirect("file:///etc/hostname");
    if (how == "twice")
        return HttpTestServer::Response::ok("<html><body><script>location.href='" + target +
                                                "';setTimeout(function(){location.href='" + target +
                                                "';},200);</script></body></html>",
                                            "text/html");
    if (how == "refresh")
        return HttpTestServer::Response::ok(
            "<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + target + "\"></head></html>",
            "text/html");
    return HttpTestServer::Response::ok(
        "<html><body><script>location.href='" + target + "';</script></body></html>", "text/html");
}

}  // namespace

class ContactWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void contactHandsOffToTheClientOnce_data();
    void contactHandsOffToTheClientOnce();
    void requestsWithinTheLifetimeShareOneWindow();
    void quittingDestroysALiveWindowFirst();
    void profileOpensInTheDefaultBrowserWithGbkEscapes_data();
    void profileOpensInTheDefaultBrowserWithGbkEscapes();

private:
    void waitUntilClosed();

    HttpTestServer server_;
    HandOffRecorder recorder_;
    QByteArray handOffKind_ = "redirect";
};

void ContactWindowTest::initTestCase() {
    QVERIFY(server_.isListening());
    server_.setHandler("/getcid.aw", [this](const HttpTestServer::Request& request) {
        return handOffPage(handOffKind_, request.queryValue("uid"));
    });
    qputenv("QILU_WANGWANG_URL", server_.baseUrl());
    QDesktopServices::setUrlHandler(QString::fromLatin1(kClientScheme), &recorder_, "handle");
}

void ContactWindowTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(kClientScheme));
}

void ContactWindowTest::init() {
    server_.clearRecords();
    recorder_.urls.clear();
    handOffKind_ = "redirect";
}

void ContactWindowTest::cleanup() {
    waitUntilClosed();
}

void ContactWindowTest::waitUntilClosed() {
    QTRY_VERIFY_WITH_TIMEOUT(!ContactWindow::current(), kCloseTimeoutMs);
}

void ContactWindowTest::contactHandsOffToTheClientOnce_data() {
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("uid");  // as the service must receive it
    QTest::addColumn<int>("handOffs");
    QTest::newRow("redirect, Chinese ID as UTF-8")
        << QByteArray("redirect") << u"中"_s << QByteArray("%E4%B8%AD") << 1;
    QTest::newRow("meta refresh, plain ID")
        << QByteArray("refresh") << u"shop01"_s << QByteArray("shop01") << 1;
    QTest::newRow("script, empty ID") << QByteArray("script") << QString() << QByteArray() << 1;
    QTest::newRow("page trying twice") << QByteArray("twice") << u"ab"_s << QByteArray("ab") << 1;
    QTest::newRow("redirect to a local file") << QByteArray("file") << u"ab"_s << QByteArray("ab") << 0;
}

void ContactWindowTest::contactHandsOffToTheClientOnce() {
    QFETCH(QByteArray, how);
    QFETCH(QString, id);
    QFETCH(QByteArray, uid);
    QFETCH(int, handOffs);
    handOffKind_ = how;

    contactCustomer(id);
    ContactWindow* window = ContactWindow::current();
    QVERIFY(window);
    ShowCounter shows;
    window->installEventFilter(&shows);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->geometry(), ContactWindow::kWindowRect);
    QCOMPARE(window->browserBox().geometry(), ContactWindow::kBrowserRect);
    QVERIFY(window->windowTitle().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(server_.requestCount("/getcid.aw"), 1, kHandOffTimeoutMs);
    if (handOffs > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder_.urls.size(), 1, kHandOffTimeoutMs);
        QCOMPARE(recorder_.urls.first().toString(QUrl::FullyEncoded).toLatin1(), clientAddress(uid));
    }
    const HttpTestServer::Request request = server_.requests().first();
    QCOMPARE(request.target, "/getcid.aw?v=2&uid=" + uid + "&site=cntaobao&s=1&groupid=0&charset=utf-8");

    // Nothing more arrives while the window lives, and it never shows.
    QPointer<ContactWindow> watched(window);
    waitUntilClosed();
    QVERIFY(!watched);
    QCOMPARE(recorder_.urls.size(), handOffs);
    QCOMPARE(shows.shows, 0);
    // Only the contact address was asked for: no favicon, no background requests.
    QCOMPARE(server_.requestCount(), 1);
}

void ContactWindowTest::requestsWithinTheLifetimeShareOneWindow() {
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    contactCustomer(u"first"_s);
    QPointer<ContactWindow> window(ContactWindow::current());
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(recorder_.urls.size(), 1, kHandOffTimeoutMs);

    contactCustomer(u"second"_s);
    QCOMPARE(ContactWindow::current(), window.data());
    QTRY_COMPARE_WITH_TIMEOUT(recorder_.urls.size(), 2, kHandOffTimeoutMs);
    QCOMPARE(recorder_.urls[1].toString(QUrl::FullyEncoded).toLatin1(), clientAddress("second"));
    QVERIFY(!window->isVisible());

    // The second request did not restart the timer: the window goes 3 s after the first.
    QTRY_VERIFY_WITH_TIMEOUT(!window, kCloseTimeoutMs);
    QVERIFY2(sinceFirst.elapsed() >= ContactWindow::kLifetimeMs,
             qPrintable(QString::number(sinceFirst.elapsed())));
    QVERIFY(!ContactWindow::current());

    // The next request makes a new window.
    contactCustomer(u"third"_s);
    QVERIFY(ContactWindow::current());
    QTRY_COMPARE_WITH_TIMEOUT(recorder_.urls.size(), 3, kHandOffTimeoutMs);
    QCOMPARE(server_.requestCount("/getcid.aw"), 3);
}

void ContactWindowTest::quittingDestroysALiveWindowFirst() {
    // Its page must not outlive WebEngine, which shuts down with the application.
    contactCustomer(u"last"_s);
    QPointer<ContactWindow> window(ContactWindow::current());
    QVERIFY(window);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window);
}

void ContactWindowTest::profileOpensInTheDefaultBrowserWithGbkEscapes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("userId");
    QTest::newRow("Chinese") << u"中"_s << u"%D6%D0"_s;
    QTest::newRow("plain") << u"shop01"_s << u"shop01"_s;
    QTest::newRow("empty") << QString() << QString();
}

void ContactWindowTest::profileOpensInTheDefaultBrowserWithGbkEscapes() {
    QFETCH(QString, id);
    QFETCH(QString, userId);
    QStringList opened;
    setBrowserOpenerForTests([&opened](const QString& address) { opened.append(address); });
    openCustomerProfile(id);
    setBrowserOpenerForTests({});
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.first().endsWith(u"/member/userProfile.jhtml?userID="_s + userId),
             qPrintable(opened.first()));
    // The profile link never starts the embedded browser.
    QVERIFY(!ContactWindow::current());
}

int main(int argc, char** argv) {
    QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareContactBrowserBeforeApplication();
    QApplication app(argc, argv);
    ContactWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "contact_window_test.moc"
