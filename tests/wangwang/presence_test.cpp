// One presence request against a local presence service: which answers mean
// online, offline or unknown (only a whole GIF says anything), and how the ID
// travels.
#include "presence.h"
#include "http_test_server.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPresencePath = "/realonline.aw";

// Flipping the lowest bit changes one byte but keeps the length. The 641-byte rows use it to
// differ from the badge at a single chosen place.
QByteArray withByteChanged(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// A whole GIF other than the offline badge (one palette entry differs).
QByteArray onlineBadge() {
    QByteArray bytes = offlineBadgeImage();
    // Index 13 + 3 * 31 = 106 is the first component of palette entry 31. Setting it to 0x10 makes
    // that entry non-grey while leaving the structure whole, so the result is a complete GIF that
    // is not the badge.
    bytes[13 + 3 * 31] = char(0x10);
    return bytes;
}

// The smallest whole GIF87a: a 1 by 1 picture with a local colour table.
QByteArray tinyGif87() {
    // Header and screen without a global table; an image with a two-entry
    // local table and one data sub-block; the trailer.
    return QByteArray::fromHex("474946383761010001000000002c000000000100010080000000ffffff0202440100"
                               "3b");
}

// A picture of another kind.
QByteArray pngPicture() {
    // The image has the badge's 77 by 18 size, so only its format tells it apart from the
    // service's picture.
    QImage image(77, 18, QImage::Format_Indexed8);
    image.setColorTable({qRgb(255, 128, 0), qRgb(255, 255, 255)});
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A picture, but not the kind the service answers with.
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class PresenceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offlineBadgeHasServiceLayout();
    void recognisesWholeGifs_data();
    void recognisesWholeGifs();
    void judgesAnswers_data();
    void judgesAnswers();
    void unreachableServiceIsUnknown_data();
    void unreachableServiceIsUnknown();
    void sendsIdAsGbkEscapes_data();
    void sendsIdAsGbkEscapes();

private:
    std::unique_ptr<HttpTestServer> server_;
};

void PresenceTest::init() {
    server_ = std::make_unique<HttpTestServer>();
    QVERIFY(server_->isListening());
    qputenv("QILU_WANGWANG_URL", server_->baseUrl());
}

void PresenceTest::cleanup() {
    qunsetenv("QILU_WANGWANG_URL");
    server_.reset();
}

void PresenceTest::offlineBadgeHasServiceLayout() {
    // Holds for the stand-in and must hold for the service's real picture.
    const QByteArray& badge = offlineBadgeImage();
    // The 640- and 642-byte rows in judgesAnswers_data rely on this exact length.
    QCOMPARE(badge.size(), 641);
    QCOMPARE(badge.left(13).toHex(' '), QByteArray("47 49 46 38 39 61 4d 00 12 00 c4 00 00"));
    QCOMPARE(badge.mid(109, 8).toHex(' '), QByteArray("21 f9 04 00 00 00 00 00"));
    QCOMPARE(badge.mid(117, 10).toHex(' '), QByteArray("2c 00 00 00 00 4d 00 12 00 00"));
    QCOMPARE(uchar(badge[127]), uchar(0x05));
    // Each sub-block opens with its length byte. The first holds 255, so the next length byte sits
    // at 128 + 1 + 255 = 384; the overrun row in recognisesWholeGifs_data edits that same byte.
    QCOMPARE(uchar(badge[128]), uchar(255));
    QCOMPARE(uchar(badge[128 + 1 + 255]), uchar(254));
    QCOMPARE(badge.right(2).toHex(' '), QByteArray("00 3b"));
    // onlineBadge() depends on this: making one entry non-grey is enough to tell its picture from
    // the badge.
    for (int entry = 0; entry < 32; ++entry) {
        const QByteArray rgb = badge.mid(13 + 3 * entry, 3);
        QVERIFY2(rgb[0] == rgb[1] && rgb[1] == rgb[2], "every palette entry is a grey");
    }

    QBuffer buffer;
    buffer.setData(badge);
    // Qt's own GIF reader must accept the badge, as a second opinion beside isCompleteGif.
    QImageReader reader(&buffer, "gif");
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(77, 18));
    QVERIFY(image.allGray());
}

void PresenceTest::recognisesWholeGifs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    const QByteArray badge = offlineBadgeImage();
    QTest::newRow("offline badge") << badge << true;
    QTest::newRow("GIF87a with a local colour table") << tinyGif87() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("signature only") << QByteArray("GIF89a") << false;
    QTest::newRow("every shorter prefix fails: header") << badge.left(13) << false;
    QTest::newRow("cut inside the colour table") << badge.left(60) << false;
    QTest::newRow("cut inside a sub-block") << badge.left(500) << false;
    QTest::newRow("cut before the terminator") << badge.left(639) << false;
    // 13 + 96 = 109 is the header plus 32 palette entries of three bytes. Appending ';' gives a
    // tidy ending with no image in it, which must not count as whole.
    QTest::newRow("no image, only a trailer") << badge.left(13 + 96) + ';' << false;
    QByteArray overrun = badge;
    overrun[128] = char(0xFF);
    // Byte 128 already holds 255. Raising the length byte at 384 from 254 to 255 makes that
    // sub-block reach one byte past where the body can hold it.
    overrun[128 + 256] = char(0xFF);  // the second sub-block claims more than is left
    QTest::newRow("sub-block longer than the body") << overrun << false;
    QByteArray unknownBlock = badge;
    // Byte 109 starts the block checked by the comparison at mid(109, 8). Replacing it leaves a
    // block the parser must not know.
    unknownBlock[109] = char(0x99);
    QTest::newRow("unknown block") << unknownBlock << false;
    QTest::newRow("text") << QByteArray("online") << false;
}

void PresenceTest::recognisesWholeGifs() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(isCompleteGif(bytes), whole);
    // However the body is cut short, what is left is not a whole picture.
    if (whole)
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(!isCompleteGif(bytes.left(n)), qPrintable(QString::number(n)));
}

void PresenceTest::judgesAnswers_data() {
    QTest::addColumn<HttpTestServer::Response>("answer");
    QTest::addColumn<QString>("status");

    using Response = HttpTestServer::Response;
    const QByteArray badge = offlineBadgeImage();
    const QString online = u"在线"_s;
    const QString unknown = u"未知"_s;

    // An empty string means offline, 在线 means online and 未知 means unknown: this is what
    // checkPresence returns for each case.
    QTest::newRow("offline picture") << Response::ok(badge, "image/gif") << QString();
    QTest::newRow("offline picture after a redirect")
        << Response::redirect(QByteArray(kPresencePath) + "?moved=1") << QString();
    QTest::newRow("another GIF") << Response::ok(onlineBadge(), "image/gif") << online;
    QTest::newRow("a GIF87a") << Response::ok(tinyGif87(), "image/gif") << online;
    // Byte 300 lies inside the image data, which follows the first length byte at 128. The picture
    // stays whole but is no longer the badge, so it reads as online.
    QTest::newRow("641 bytes, image data differs") << Response::ok(withByteChanged(badge, 300)) << online;
    QTest::newRow("a PNG") << Response::ok(pngPicture(), "image/png") << unknown;
    QTest::newRow("HTML maintenance page")
        << Response::ok("<html><body>系统维护中</body></html>", "text/html") << unknown;
    QTest::newRow("640 bytes: trailer missing") << Response::ok(badge.left(640)) << unknown;
    QTest::newRow("642 bytes: a byte after the trailer") << Response::ok(badge + 'x') << unknown;
    QTest::newRow("641 bytes, signature differs") << Response::ok(withByteChanged(badge, 0)) << unknown;
    QTest::newRow("641 bytes, trailer differs") << Response::ok(withByteChanged(badge, 640)) << unknown;
    QTest::newRow("404 with a body") << Response::withStatus(404, "<html>not here</html>") << unknown;
    // A 404 gives unknown even when its body is exactly the badge, so the status is judged before
    // the picture.
    QTest::newRow("404 carrying the offline picture") << Response::withStatus(404, badge) << unknown;
    QTest::newRow("500") << Response::withStatus(500, "error") << unknown;
    QTest::newRow("empty body") << Response::ok({}) << unknown;
    QTest::newRow("offline picture cut off") << Response::ok(badge).cutAfter(300) << unknown;
    Response cutWithoutLength = Response::ok(badge).cutAfter(300);
    cutWithoutLength.sendContentLength = false;  // the transfer itself looks complete
    QTest::newRow("offline picture cut off, no length") << cutWithoutLength << unknown;
    QTest::newRow("online picture cut off") << Response::ok(onlineBadge()).cutAfter(400) << unknown;
}

void PresenceTest::judgesAnswers() {
    QFETCH(HttpTestServer::Response, answer);
    QFETCH(QString, status);
    // The redirect row lands on the same path with a query: that one answers the badge.
    server_->setHandler(kPresencePath, [answer](const HttpTestServer::Request& request) {
        if (request.queryValue("moved") == "1") return HttpTestServer::Response::ok(offlineBadgeImage());
        return answer;
    });

    QCOMPARE(checkPresence(u"buyer01"_s), status);
    // The redirect row makes two requests to this path, hence at least one rather than exactly
    // one.
    QVERIFY(server_->requestCount(kPresencePath) >= 1);
}

void PresenceTest::unreachableServiceIsUnknown_data() {
    QTest::addColumn<bool>("unknownHost");
    QTest::newRow("refused") << false;
    QTest::newRow("host unknown") << true;
}

void PresenceTest::unreachableServiceIsUnknown() {
    QFETCH(bool, unknownHost);
    RefusingPort refusing;
    qputenv("QILU_WANGWANG_URL",
            unknownHost ? QByteArray("http://amos.qilu-test.invalid") : refusing.baseUrl());
    // Both the detailed value and the string form must report unknown when nothing can be reached.
    QCOMPARE(checkPresenceDetailed(u"buyer01"_s), Presence::Unknown);
    QCOMPARE(checkPresence(u"buyer01"_s), u"未知"_s);
}

void PresenceTest::sendsIdAsGbkEscapes_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("uid");

    QTest::newRow("Chinese: two escapes per character") << u"中文"_s << QByteArray("%D6%D0%CE%C4");
    QTest::newRow("trail byte with a letter's value") << u"丂"_s << QByteArray("%81%40");
    // Letters and digits go out as they are, while the space and each GBK byte become escapes.
    QTest::newRow("mixed") << u"店a 1"_s << QByteArray("%B5%EAa%201");
    // An empty ID still produces a request, with an empty uid.
    QTest::newRow("empty: still asked") << QString() << QByteArray();
}

void PresenceTest::sendsIdAsGbkEscapes() {
    QFETCH(QString, id);
    QFETCH(QByteArray, uid);
    server_->setRoute(kPresencePath, HttpTestServer::Response::ok(offlineBadgeImage()));

    QCOMPARE(checkPresence(id), QString());
    QCOMPARE(server_->requestCount(), 1);
    // The whole target is compared, so both the order of the query parameters and their fixed
    // values are checked along with the uid.
    QCOMPARE(server_->requests().first().target,
             "/realonline.aw?v=2&uid=" + uid + "&site=cntaobao&s=1&charset=utf-8");
}

QTEST_GUILESS_MAIN(PresenceTest)
#include "presence_test.moc"
