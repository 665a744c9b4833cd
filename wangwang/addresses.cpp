#include "addresses.h"

#include "url_encoding.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Our own site. A made-up host under the reserved .example domain until the
// real one is settled; QILU_MAKER_URL points the program elsewhere.
constexpr auto kDefaultMakerBase = "http://www.qilusoft.example";
constexpr auto kDefaultWangwangBase = "http://amos.alicdn.com";
constexpr auto kDefaultTaobaoBase = "http://member1.taobao.com";

// A usable base address: http or https, a host, an optional port and nothing
// after them but an optional "/". Anything else in the variable is ignored,
// so that a typo cannot send requests to a half-built address.
QString baseFromEnvironment(const char* variable, const char* fallback) {
    QString value = qEnvironmentVariable(variable).trimmed();
    while (value.endsWith(u'/')) value.chop(1);
    if (!value.isEmpty()) {
        const QUrl url(value, QUrl::StrictMode);
        const bool webScheme = url.scheme() == u"http"_s || url.scheme() == u"https"_s;
        if (url.isValid() && webScheme && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
            !url.hasFragment() && url.userInfo().isEmpty())
            return value;
    }
    return QString::fromLatin1(fallback);
}

QByteArray ascii(const QString& text) {
    return text.toLatin1();  // base addresses are checked URLs, hence ASCII
}

}  // namespace

QString wangwangBaseUrl() {
    return baseFromEnvironment("QILU_WANGWANG_URL", kDefaultWangwangBase);
}

QString taobaoBaseUrl() {
    return baseFromEnvironment("QILU_TAOBAO_URL", kDefaultTaobaoBase);
}

QString makerBaseUrl() {
    return baseFromEnvironment("QILU_MAKER_URL", kDefaultMakerBase);
}

QByteArray presenceAddressOn(const QByteArray& base, const QString& wangwangId) {
    // "charset=utf-8" is what the service expects to see, although the uid
    // carries the GBK bytes.
    return base + QByteArrayLiteral("/realonline.aw?v=2&uid=") + encodeForWangwangUrl(toGbk(wangwangId)) +
           QByteArrayLiteral("&site=cntaobao&s=1&charset=utf-8");
}

QByteArray presenceAddress(const QString& wangwangId) {
    return presenceAddressOn(ascii(wangwangBaseUrl()), wangwangId);
}

QString contactAddress(const QString& wangwangId) {
    // Unlike presence and profile, the contact service takes the ID as UTF-8.
    const QByteArray uid = encodeForWangwangUrl(wangwangId.toUtf8());
    return wangwangBaseUrl() + u"/getcid.aw?v=2&uid="_s + QString::fromLatin1(uid) +
           u"&site=cntaobao&s=1&groupid=0&charset=utf-8"_s;
}

QString profileAddress(const QString& wangwangId) {
    const QByteArray userId = encodeForWangwangUrl(toGbk(wangwangId));
    return taobaoBaseUrl() + u"/member/userProfile.jhtml?userID="_s + QString::fromLatin1(userId);
}

QByteArray versionFileAddress() {
    return ascii(makerBaseUrl()) + QByteArrayLiteral("/hygl/var.txt");
}

QString makerHomePageAddress() {
    return makerBaseUrl() + u"/"_s;
}

QString makerGroupPageAddress() {
    return makerBaseUrl() + u"/group/join.html"_s;
}
