// The program's network addresses and their environment overrides.
#include "addresses.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each slot runs with all three override variables unset, so what the address functions return
// depends only on the built-in bases and on what the slot itself sets.
class AddressesTest : public QObject {
    Q_OBJECT

private slots:
    // Clearing before each slot keeps a variable left in the environment of the test run from
    // changing the default addresses.
    void init();
    // Clearing after each slot, and thus after each data row, keeps one row's values out of the
    // next row and out of later slots.
    void cleanup();
    void buildsDefaultAddresses();
    void takesBaseFromEnvironment_data();
    void takesBaseFromEnvironment();

private:
    static void unsetOverrides();
};

// The list must name every override the address functions read; a name left out would carry its
// value from one row into the next.
void AddressesTest::unsetOverrides() {
    for (const char* name : {"QILU_WANGWANG_URL", "QILU_TAOBAO_URL", "QILU_MAKER_URL"}) qunsetenv(name);
}

void AddressesTest::init() {
    unsetOverrides();
}

void AddressesTest::cleanup() {
    unsetOverrides();
}

void AddressesTest::buildsDefaultAddresses() {
    // The presence and profile addresses carry GBK escapes, the contact address UTF-8 escapes.
    QCOMPARE(
        presenceAddress(u"中"_s),
        QByteArray("http://amos.alicdn.com/realonline.aw?v=2&uid=%D6%D0&site=cntaobao&s=1&charset=utf-8"));
    // An empty ID still yields the uid parameter, with an empty value, rather than dropping it
    // from the query.
    QCOMPARE(presenceAddress(QString()),
             QByteArray("http://amos.alicdn.com/realonline.aw?v=2&uid=&site=cntaobao&s=1&charset=utf-8"));
    QCOMPARE(
        contactAddress(u"中"_s),
        u"http://amos.alicdn.com/getcid.aw?v=2&uid=%E4%B8%AD&site=cntaobao&s=1&groupid=0&charset=utf-8"_s);
    QCOMPARE(profileAddress(u"中"_s), u"http://member1.taobao.com/member/userProfile.jhtml?userID=%D6%D0"_s);
    // An ID made only of ASCII letters, digits and underscores goes out unescaped.
    QCOMPARE(profileAddress(u"shop_01"_s),
             u"http://member1.taobao.com/member/userProfile.jhtml?userID=shop_01"_s);

    QVERIFY(versionFileAddress().endsWith("/hygl/var.txt"));
    QVERIFY(versionFileAddress().startsWith("http://"));
    // The expected value is built from makerBaseUrl(), not from a literal, so this check holds
    // whatever the built-in maker base is, as long as no override is set.
    QCOMPARE(QString::fromLatin1(versionFileAddress()), makerBaseUrl() + u"/hygl/var.txt"_s);
    QCOMPARE(makerHomePageAddress(), makerBaseUrl() + u"/"_s);
    // The group page is only checked to lie under the maker base, with the slash between them.
    QVERIFY(makerGroupPageAddress().startsWith(makerBaseUrl() + u"/"_s));
}

void AddressesTest::takesBaseFromEnvironment_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expectedBase");

    // The rejected rows below all expect this value: a value that is not a bare scheme and host
    // falls back to the built-in base as a whole.
    const QString fallback = u"http://amos.alicdn.com"_s;
    QTest::newRow("host and port") << QByteArray("http://127.0.0.1:8080") << u"http://127.0.0.1:8080"_s;
    QTest::newRow("trailing slash dropped")
        << QByteArray("http://mirror.example/") << u"http://mirror.example"_s;
    QTest::newRow("https") << QByteArray("https://mirror.example") << u"https://mirror.example"_s;
    QTest::newRow("surrounding blanks")
        << QByteArray("  http://mirror.example  ") << u"http://mirror.example"_s;
    // An empty variable counts as unset.
    QTest::newRow("empty: default") << QByteArray("") << fallback;
    QTest::newRow("no scheme: default") << QByteArray("mirror.example") << fallback;
    QTest::newRow("other scheme: default") << QByteArray("ftp://mirror.example") << fallback;
    // Any path beyond a single trailing slash makes the whole value unusable, not just the path.
    QTest::newRow("with a path: default") << QByteArray("http://mirror.example/amos") << fallback;
    QTest::newRow("with a query: default") << QByteArray("http://mirror.example?x=1") << fallback;
    QTest::newRow("not an address: default") << QByteArray("http://") << fallback;
}

void AddressesTest::takesBaseFromEnvironment() {
    QFETCH(QByteArray, value);
    QFETCH(QString, expectedBase);
    // Every row sets a new value in the same process, so the address functions must read the
    // variable on each call.
    qputenv("QILU_WANGWANG_URL", value);
    QCOMPARE(wangwangBaseUrl(), expectedBase);
    QCOMPARE(presenceAddress(u"a"_s),
             expectedBase.toLatin1() + "/realonline.aw?v=2&uid=a&site=cntaobao&s=1&charset=utf-8");

    // Each base has its own variable.
    qputenv("QILU_TAOBAO_URL", "http://127.0.0.1:9");
    qputenv("QILU_MAKER_URL", "http://127.0.0.1:10");
    QCOMPARE(profileAddress(u"a"_s), u"http://127.0.0.1:9/member/userProfile.jhtml?userID=a"_s);
    // Here the version file address is a QByteArray, while the profile and home page addresses are
    // QStrings.
    QCOMPARE(versionFileAddress(), QByteArray("http://127.0.0.1:10/hygl/var.txt"));
    QCOMPARE(makerHomePageAddress(), u"http://127.0.0.1:10/"_s);
}

QTEST_GUILESS_MAIN(AddressesTest)
#include "addresses_test.moc"
