#include "presence.h"

#include "addresses.h"

#include <QFile>

using namespace Qt::StringLiterals;

// The resource lives in a static library, where nothing else would pull its
// registration in. Q_INIT_RESOURCE must be used outside any namespace.
static void initWangwangResource() {
    Q_INIT_RESOURCE(wangwang);
}

QString presenceText(Presence p) {
    switch (p) {
    case Presence::Online: return u"在线"_s;
    case Presence::Offline: return {};
    case Presence::Unknown: break;
    }
    return u"未知"_s;
}

const QByteArray& offlineBadgeImage() {
    static const QByteArray image = [] {
        initWangwangResource();
        QFile file(u":/wangwang/offline_badge.gif"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return image;
}

bool isOfflineBadge(const QByteArray& body) {
    const QByteArray& badge = offlineBadgeImage();
    return !badge.isEmpty() && body == badge;
}

Presence presenceFromAnswer(const FetchResult& answer) {
    if (!answer.completed || answer.httpStatus >= 400 || answer.body.isEmpty()) return Presence::Unknown;
    return isOfflineBadge(answer.body) ? Presence::Offline : Presence::Online;
}

Presence checkPresenceDetailed(const QString& wangwangId) {
    return presenceFromAnswer(fetchUrlDetailed(presenceAddress(wangwangId)));
}

QString checkPresence(const QString& wangwangId) {
    return presenceText(checkPresenceDetailed(wangwangId));
}
