// Presence of a whole list at once: same results as asking one by one, in
// order; bounded concurrency; an unreachable service stops the asking; the
// answers handed over as they come, on a worker thread too, and stopping.
#include "presence_batch.h"
#include "http_test_server.h"
#include "presence.h"
#include "presence_background.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPresencePath = "/realonline.aw";

// A whole GIF that is not the offline picture.
QByteArray onlinePicture() {
    QByteArray bytes = offlineBadgeImage();
    bytes[13 + 3 * 31] = char(0x10);
    return bytes;
}

// IDs named after the answer the test service gives them ("off7", "on3",
// "err2"); answers come back in scrambled order through uneven delays.
HttpTestServer::Response answerFor(const HttpTestServer::Request& request) {
    const QByteArray uid = request.queryValue("uid");
    // The delay is 0 to 19 ms, taken from the ID's hash, so concurrent requests finish out of
    // order. Tests that compare whole result vectors therefore check that results are put back by
    // position, not by arrival.
    const int delayMs = int(qHash(uid) % 20);
    if (uid.startsWith("off")) return HttpTestServer::Response::ok(offlineBadgeImage()).delayed(delayMs);
    if (uid.startsWith("err"))
        return HttpTestServer::Response::withStatus(404, "no such page").delayed(delayMs);
    return HttpTestServer::Response::ok(onlinePicture()).delayed(delayMs);
}

QStringList mixedIds(int count) {
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        // Index (i * 7) % 4 runs 0, 3, 2, 1 and then repeats, so IDs come out as "on0", "err1",
        // "off2", "off3", "on4" and so on. Every four IDs hold one online, one error and two
        // offline answers.
        static const char* const kinds[] = {"on", "off", "off", "err"};
        ids.append(QString::fromLatin1(kinds[(i * 7) % 4]) + QString::number(i));
    }
    return ids;
}

}  // namespace

class PresenceBatchTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void matchesOneByOneInOrder();
    void keepsConcurrencyBounded_data();
    void keepsConcurrencyBounded();
    void stopsAskingUnreachableService_data();
    void stopsAskingUnreachableService();
    void stopsAskingSilentService();
    void slowServiceIsAskedForEveryId();
    void reportsProgress();
    void emptyListAsksNothing();
    void handsOverEveryAnswerOnce();
    void stopFlagEndsTheBatch();
    void backgroundCheckAnswersThenFinishes();
    void stoppedBackgroundCheckIsSilent();

private:
    // A new server is made in init() and dropped in cleanup(), so request counts and peak
    // concurrency never carry over from one test function to the next.
    std::unique_ptr<HttpTestServer> server_;
};

void PresenceBatchTest::init() {
    server_ = std::make_unique<HttpTestServer>();
    QVERIFY(server_->isListening());
    server_->setHandler(kPresencePath, answerFor);
    // Every presence call in these tests reads this variable for its base URL. Tests that need an
    // unreachable service overwrite it, and cleanup() removes it.
    qputenv("QILU_WANGWANG_URL", server_->baseUrl());
}

void PresenceBatchTest::cleanup() {
    qunsetenv("QILU_WANGWANG_URL");
    server_.reset();
}

void PresenceBatchTest::matchesOneByOneInOrder() {
    QStringList ids = mixedIds(60);
    // A non-ASCII ID, an empty ID and a mixed one are added, so the batch must treat them exactly
    // as the one-by-one calls do.
    ids.append({u"中文"_s, QString(), u"on中"_s});

    std::vector<Presence> oneByOne;
    for (const QString& id : ids) oneByOne.push_back(checkPresenceDetailed(id));
    // From mixedIds: index 0 is "on0" (online), index 1 is "err1" (a 404, so unknown) and index 2
    // is "off2" (offline).
    QCOMPARE(oneByOne[0], Presence::Online);
    QCOMPARE(oneByOne[1], Presence::Unknown);
    QCOMPARE(oneByOne[2], Presence::Offline);

    // The one-by-one pass is forgotten here, so requestCount and maxConcurrent below describe the
    // batch alone.
    server_->clearRecords();
    const std::vector<Presence> batch = checkPresenceBatch(ids);
    QCOMPARE(batch, oneByOne);
    QCOMPARE(server_->requestCount(), ids.size());
    // A peak above one shows the batch really overlaps requests instead of asking in sequence.
    QVERIFY(server_->maxConcurrent() > 1);
}

void PresenceBatchTest::keepsConcurrencyBounded_data() {
    QTest::addColumn<int>("maxParallel");
    QTest::newRow("default 16") << 16;
    QTest::newRow("4") << 4;
    QTest::newRow("1") << 1;
}

void PresenceBatchTest::keepsConcurrencyBounded() {
    QFETCH(int, maxParallel);
    // A single 40 ms delay keeps requests in flight long enough for the server to see the real
    // peak. With 24 IDs and a limit of 4, that is six rounds.
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(offlineBadgeImage()).delayed(40));
    const QStringList ids = mixedIds(24);

    const std::vector<Presence> results = checkPresenceBatch(ids, {}, maxParallel);
    QCOMPARE(results, std::vector<Presence>(ids.size(), Presence::Offline));
    QCOMPARE(server_->requestCount(), ids.size());
    QVERIFY2(server_->maxConcurrent() <= maxParallel, qPrintable(QString::number(server_->maxConcurrent())));
    // With a limit of 1 no overlap is expected. With any higher limit, some overlap must appear,
    // or the bound would be met by never running in parallel.
    if (maxParallel > 1) QVERIFY(server_->maxConcurrent() > 1);
}

void PresenceBatchTest::stopsAskingUnreachableService_data() {
    QTest::addColumn<bool>("unknownHost");
    QTest::newRow("refused") << false;
    QTest::newRow("host unknown") << true;
}

void PresenceBatchTest::stopsAskingUnreachableService() {
    QFETCH(bool, unknownHost);
    RefusingPort refusing;
    qputenv("QILU_WANGWANG_URL",
            unknownHost ? QByteArray("http://amos.qilu-test.invalid") : refusing.baseUrl());
    // With 5000 IDs, asking each one would be obvious. The batch must give up after at most two
    // windows of 16, that is 32 started requests.
    const QStringList ids = mixedIds(5000);

    // The batch is built directly rather than through checkPresenceBatch, so gaveUp() and
    // requestsStarted() can be read after run().
    PresenceBatch batch(ids, {}, 16);
    const std::vector<Presence> results = batch.run();
    QCOMPARE(results, std::vector<Presence>(ids.size(), Presence::Unknown));
    QVERIFY(batch.gaveUp());
    QVERIFY2(batch.requestsStarted() <= 2 * 16, qPrintable(QString::number(batch.requestsStarted())));
}

void PresenceBatchTest::stopsAskingSilentService() {
    // Connections are taken but never answered: as good as unreachable.
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok("never").delayed(60000));
    FetchLimits limits;
    // Each answer is delayed by 60 s against a 200 ms total limit, so every request times out.
    // Timeouts must count toward giving up, the same as refused connections.
    limits.totalTimeoutMs = 200;
    const QStringList ids = mixedIds(200);

    PresenceBatch batch(ids, {}, 16, limits);
    const std::vector<Presence> results = batch.run();
    QCOMPARE(results, std::vector<Presence>(ids.size(), Presence::Unknown));
    QVERIFY(batch.gaveUp());
    QVERIFY2(batch.requestsStarted() <= 2 * 16, qPrintable(QString::number(batch.requestsStarted())));
}

void PresenceBatchTest::slowServiceIsAskedForEveryId() {
    // Connections succeed, answers take long: a slow service is not an unreachable one.
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(onlinePicture()).delayed(300));
    const QStringList ids = mixedIds(8);

    // Eight IDs at four at a time make two rounds of 300 ms. The test expects the batch to wait
    // them out, not give up, and to start exactly 8 requests.
    PresenceBatch batch(ids, {}, 4);
    const std::vector<Presence> results = batch.run();
    QVERIFY(!batch.gaveUp());
    QCOMPARE(batch.requestsStarted(), 8);
    QCOMPARE(results, std::vector<Presence>(ids.size(), Presence::Online));
}

void PresenceBatchTest::reportsProgress() {
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(onlinePicture()).delayed(50));
    const QStringList ids = mixedIds(48);

    QList<QPair<int, int>> calls;
    // 48 IDs at 8 in parallel with 50 ms answers give six rounds, about 300 ms in all, long enough
    // for several progress calls.
    checkPresenceBatch(
        ids,
        [&calls](int done, int total) {
            calls.append({done, total});
        },
        8);

    QVERIFY(calls.size() >= 3);  // six rounds of 50 ms, reported every 30 ms or so
    // The first report comes before any answer, as (0, total); the last comes as (total, total).
    // In between, the total never changes and the done count never goes back.
    QCOMPARE(calls.first(), qMakePair(0, 48));
    QCOMPARE(calls.last(), qMakePair(48, 48));
    for (qsizetype i = 1; i < calls.size(); ++i) {
        QCOMPARE(calls[i].second, 48);
        QVERIFY(calls[i].first >= calls[i - 1].first);
    }
}

void PresenceBatchTest::emptyListAsksNothing() {
    // An empty list must give an empty result without a single request reaching the server.
    QVERIFY(checkPresenceBatch({}).empty());
    QCOMPARE(server_->requestCount(), 0);
}

void PresenceBatchTest::handsOverEveryAnswerOnce() {
    const QStringList ids = mixedIds(50);
    PresenceBatch batch(ids, {}, 8);
    std::vector<Presence> handed(ids.size(), Presence::Unknown);
    std::vector<int> times(ids.size(), 0);
    int groups = 0;
    // The sink receives its answers by value, in groups. It records each answer at its index and
    // counts how often each index arrives.
    batch.setAnswerSink([&](std::vector<PresenceBatch::Answer> answers) {
        ++groups;
        for (const PresenceBatch::Answer& a : answers) {
            handed[size_t(a.index)] = a.presence;
            ++times[size_t(a.index)];
        }
    });
    const std::vector<Presence> results = batch.run();
    QCOMPARE(handed, results);
    // Each index is handed over exactly once, and what was handed over equals what run() returns.
    QCOMPARE(times, std::vector<int>(ids.size(), 1));
    QVERIFY(groups > 1);  // a few at a time, not all at the end
}

void PresenceBatchTest::stopFlagEndsTheBatch() {
    // No answer arrives within the test's time. The progress callback sets the stop flag on its
    // first call, which reportsProgress shows comes as (0, total) before any answer. So at most
    // the first window of 16 requests starts, and every result stays unknown.
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(offlineBadgeImage()).delayed(60'000));
    const QStringList ids = mixedIds(200);
    std::atomic<bool> stop{false};
    PresenceBatch batch(
        ids, [&stop](int, int) { stop = true; }, 16);
    batch.setStopFlag(&stop);
    const std::vector<Presence> results = batch.run();
    QVERIFY(batch.wasStopped());
    QVERIFY(batch.requestsStarted() <= 16);
    QCOMPARE(results, std::vector<Presence>(ids.size(), Presence::Unknown));
}

void PresenceBatchTest::backgroundCheckAnswersThenFinishes() {
    const QStringList ids = mixedIds(40);
    std::vector<Presence> oneByOne;
    for (const QString& id : ids) oneByOne.push_back(checkPresenceDetailed(id));

    BackgroundPresenceCheck check(ids);
    std::vector<Presence> handed(ids.size(), Presence::Unknown);
    // With this as the context object, answers emitted from another thread are delivered in the
    // test's own thread. They are run while finished.wait() spins the event loop, so handed needs
    // no lock.
    connect(&check, &BackgroundPresenceCheck::answered, this,
            [&handed](const std::vector<BackgroundPresenceCheck::Answer>& answers) {
                for (const auto& a : answers) handed[size_t(a.index)] = a.presence;
            });
    QSignalSpy finished(&check, &BackgroundPresenceCheck::finished);
    check.start();
    QVERIFY(check.isRunning());
    // 40 IDs against 0 to 19 ms answers finish far inside 10 s. The limit only keeps a hung check
    // from blocking the run.
    QVERIFY(finished.wait(10'000));
    QCOMPARE(handed, oneByOne);
    // finished must come exactly once, after all the answers.
    QCOMPARE(finished.size(), 1);
}

void PresenceBatchTest::stoppedBackgroundCheckIsSilent() {
    // Answers take 300 ms, so requests are still under way when stop() is called.
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(offlineBadgeImage()).delayed(300));
    auto check = std::make_unique<BackgroundPresenceCheck>(mixedIds(64));
    QSignalSpy answered(check.get(), &BackgroundPresenceCheck::answered);
    QSignalSpy finished(check.get(), &BackgroundPresenceCheck::finished);
    check->start();
    // The test waits for the first request to reach the server, so stop() interrupts a batch that
    // has really started.
    QVERIFY(server_->waitForRequests(1));
    check->stop();
    QTest::qWait(700);  // the answers under way arrive at the server's end
    QCOMPARE(answered.size(), 0);
    QCOMPARE(finished.size(), 0);
    // No more than one window of 16 may have been sent, so stop() ended the batch before it asked
    // any further.
    QVERIFY(server_->requestCount() <= 16);
    check.reset();  // joins the worker without waiting for the service
}

QTEST_GUILESS_MAIN(PresenceBatchTest)
#include "presence_batch_test.moc"
