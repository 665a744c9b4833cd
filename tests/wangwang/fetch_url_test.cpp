// fetchUrl against a local server: what goes on the wire, and what comes back
// from answers that are odd, broken, too long or missing.
#include "fetch_url.h"
#include "http_test_server.h"

#include <QTest>

// init gives each slot a new server, so routes, request records and counts start empty in every
// test and every data row.
class FetchUrlTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsHttp10GetWithProgramHeaders();
    void ignoresProxySettings();
    void returnsBodyOfAnyStatus();
    void followsRedirects();
    void keepsPartialBody();
    void capsLongBody();
    void dropsFragment();
    void sendsNothingForUnusableAddress_data();
    void sendsNothingForUnusableAddress();
    void failsToConnect_data();
    void failsToConnect();
    void givesUpOnSilentServer();

private:
    // Holding the server by pointer lets cleanup destroy it. That stops its thread and closes
    // connections still held open, such as the one the delayed route keeps.
    std::unique_ptr<HttpTestServer> server_;
};

void FetchUrlTest::init() {
    server_ = std::make_unique<HttpTestServer>();
    QVERIFY(server_->isListening());
}

void FetchUrlTest::cleanup() {
    server_.reset();
}

void FetchUrlTest::sendsHttp10GetWithProgramHeaders() {
    // The route is set for the path alone, so it also answers the request below, which carries a
    // query.
    server_->setRoute("/hygl/var.txt", HttpTestServer::Response::ok("3.1", "text/plain"));
    // Already-escaped query text goes out unchanged.
    QCOMPARE(fetchUrl(server_->url("/hygl/var.txt?uid=%D6%D0&a=b")), QByteArray("3.1"));

    // Exactly one request arrives: fetchUrl neither retries nor sends a request ahead of the GET.
    QCOMPARE(server_->requestCount(), 1);
    const HttpTestServer::Request request = server_->requests().first();
    QCOMPARE(request.requestLine, QByteArray("GET /hygl/var.txt?uid=%D6%D0&a=b HTTP/1.0"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"));
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
    QCOMPARE(request.header("Pragma"), QByteArray("no-cache"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
    // The port is part of Host because the server does not listen on port 80.
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server_->port()));
}

void FetchUrlTest::ignoresProxySettings() {
    // A proxy that refuses everything: the request must go to the host directly.
    RefusingPort proxy;
    const QByteArray proxyAddress = proxy.baseUrl();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qputenv(name, proxyAddress);
    server_->setRoute("/x", HttpTestServer::Response::ok("direct"));
    const QByteArray body = fetchUrl(server_->url("/x"));
    // The variables are unset before the comparison, because a failing QCOMPARE returns at once
    // and would leave them set for later tests.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) qunsetenv(name);
    QCOMPARE(body, QByteArray("direct"));
}

void FetchUrlTest::returnsBodyOfAnyStatus() {
    server_->setRoute("/missing", HttpTestServer::Response::withStatus(404, "<html>gone</html>"));
    server_->setRoute("/broken", HttpTestServer::Response::withStatus(500, "oops"));

    QCOMPARE(fetchUrl(server_->url("/missing")), QByteArray("<html>gone</html>"));
    // completed is true here even though the status is 500: completed tells whether the body
    // arrived whole, not whether the status means success.
    const FetchResult result = fetchUrlDetailed(server_->url("/broken"));
    QCOMPARE(result.body, QByteArray("oops"));
    QCOMPARE(result.httpStatus, 500L);
    QVERIFY(result.completed);
    QVERIFY(!result.connectFailed);
}

void FetchUrlTest::followsRedirects() {
    server_->setRoute("/old", HttpTestServer::Response::redirect("/middle", 301));
    // /old gives a relative location with 301, and /middle an absolute one with the default 302,
    // so both kinds of Location are followed.
    server_->setRoute("/middle", HttpTestServer::Response::redirect(server_->url("/new")));
    server_->setRoute("/new", HttpTestServer::Response::ok("moved here"));
    server_->setRoute("/loop", HttpTestServer::Response::redirect("/loop"));

    const FetchResult result = fetchUrlDetailed(server_->url("/old"));
    QCOMPARE(result.body, QByteArray("moved here"));
    QCOMPARE(result.httpStatus, 200L);
    // Three requests, one each for /old, /middle and /new.
    QCOMPARE(server_->requestCount(), 3);

    // An endless chain of redirects ends, as a failed request.
    const FetchResult loop = fetchUrlDetailed(server_->url("/loop"));
    QVERIFY(!loop.completed);
    // The test fixes no exact redirect limit, only that the chain stops well short of twenty
    // requests.
    QVERIFY(server_->requestCount("/loop") < 20);
}

void FetchUrlTest::keepsPartialBody() {
    const QByteArray whole(100, 'p');
    // Content-Length announces 100 bytes, but the server sends only 40 and then closes.
    server_->setRoute("/cut", HttpTestServer::Response::ok(whole).cutAfter(40));

    const FetchResult result = fetchUrlDetailed(server_->url("/cut"));
    QCOMPARE(result.body, whole.left(40));
    // The head arrived whole, so the status is known, but fewer bytes came than announced, so
    // completed is false.
    QVERIFY(!result.completed);
    QCOMPARE(result.httpStatus, 200L);
    // fetchUrl hands back the same partial body rather than nothing.
    QCOMPARE(fetchUrl(server_->url("/cut")), whole.left(40));
}

void FetchUrlTest::capsLongBody() {
    QByteArray huge(3 * 1024 * 1024, 'h');
    // A distinct first byte means a body that lost its start would not compare equal to the
    // expected prefix.
    huge[0] = 'H';
    server_->setRoute("/huge", HttpTestServer::Response::ok(huge));
    auto endless = HttpTestServer::Response::ok(huge);
    // Without Content-Length, the body ends only when the connection closes, so the size cap is
    // all that stops the read.
    endless.sendContentLength = false;
    server_->setRoute("/endless", endless);

    // left() returns the whole array when the default cap is larger than the body, so this check
    // holds whichever is bigger.
    QCOMPARE(fetchUrl(server_->url("/huge")), huge.left(FetchLimits{}.maxBodyBytes));

    FetchLimits small;
    small.maxBodyBytes = 1000;
    const FetchResult capped = fetchUrlDetailed(server_->url("/endless"), small);
    // With a cap of 1000, the first 1000 bytes are kept. completed is false because more bytes
    // were coming.
    QCOMPARE(capped.body, huge.left(1000));
    QVERIFY(!capped.completed);

    // A body exactly at the cap is whole.
    server_->setRoute("/exact", HttpTestServer::Response::ok(huge.left(1000)));
    const FetchResult exact = fetchUrlDetailed(server_->url("/exact"), small);
    QCOMPARE(exact.body.size(), 1000);
    // A body of exactly 1000 bytes, announced by Content-Length, reaches the cap without passing
    // it and still counts as whole.
    QVERIFY(exact.completed);
}

void FetchUrlTest::dropsFragment() {
    server_->setRoute("/page", HttpTestServer::Response::ok("page"));
    // Everything from the first '#' is dropped, including the "?x=1" after it, so only "uid=a"
    // remains as the query.
    QCOMPARE(fetchUrl(server_->url("/page?uid=a#section?x=1")), QByteArray("page"));
    QCOMPARE(server_->requests().first().target, QByteArray("/page?uid=a"));
}

void FetchUrlTest::sendsNothingForUnusableAddress_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only a fragment") << QByteArray("#http://127.0.0.1/");
    QTest::newRow("no scheme") << QByteArray("127.0.0.1/hygl/var.txt");
    QTest::newRow("no host") << QByteArray("http:///hygl/var.txt");
    QTest::newRow("not a web scheme") << QByteArray("file:///etc/hostname");
    QTest::newRow("space in the address") << QByteArray("http://127.0.0.1/a b");
    QTest::newRow("port out of range") << QByteArray("http://127.0.0.1:99999/");
}

void FetchUrlTest::sendsNothingForUnusableAddress() {
    QFETCH(QByteArray, address);
    address.replace("127.0.0.1", "127.0.0.1:" + QByteArray::number(server_->port()));
    const FetchResult result = fetchUrlDetailed(address);
    QVERIFY(result.body.isEmpty());
    QCOMPARE(result.httpStatus, 0L);
    QVERIFY(!result.completed);
    // No request reached the server, so the address was rejected before any connection was made.
    QCOMPARE(server_->requestCount(), 0);
}

void FetchUrlTest::failsToConnect_data() {
    QTest::addColumn<bool>("unknownHost");
    QTest::newRow("refused") << false;
    QTest::newRow("host unknown") << true;
}

void FetchUrlTest::failsToConnect() {
    QFETCH(bool, unknownHost);
    // The refusing port is created in both rows, but only the "refused" row uses its address.
    RefusingPort refusing;
    // The .invalid top-level name is reserved and never resolves, so this row fails at name lookup
    // without relying on the network.
    const QByteArray address = unknownHost ? QByteArray("http://qilu-presence-test.invalid/realonline.aw")
                                           : refusing.baseUrl() + "/realonline.aw";
    const FetchResult result = fetchUrlDetailed(address);
    QVERIFY(result.body.isEmpty());
    // A refused connection and an unknown host both set connectFailed, with no status and no body.
    QVERIFY(result.connectFailed);
    QVERIFY(!result.completed);
    QCOMPARE(result.httpStatus, 0L);
    QVERIFY(fetchUrl(address).isEmpty());
}

void FetchUrlTest::givesUpOnSilentServer() {
    // The server takes the connection but answers far too late.
    server_->setRoute("/slow", HttpTestServer::Response::ok("late").delayed(30000));
    FetchLimits limits;
    limits.totalTimeoutMs = 300;
    const FetchResult result = fetchUrlDetailed(server_->url("/slow"), limits);
    QVERIFY(result.body.isEmpty());
    QVERIFY(!result.completed);
    // The time-out came after the connection was made, so connectFailed stays false, which tells
    // it apart from the cases above.
    QVERIFY(!result.connectFailed);  // it did connect
    // The request is recorded on arrival, before the delay, so it counts even though it was never
    // answered.
    QCOMPARE(server_->requestCount(), 1);
}

QTEST_GUILESS_MAIN(FetchUrlTest)
#include "fetch_url_test.moc"
