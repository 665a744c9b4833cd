// Whether a customer's Wangwang ID is online, judged by the badge picture the
// presence service answers: its exact offline picture means "not online".
#pragma once

#include "fetch_url.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class Presence { Online, Offline, Unknown };

// "在线", "" or "未知".
QString presenceText(Presence p);

// The picture the service answers for an ID that is not online.
const QByteArray& offlineBadgeImage();
bool isOfflineBadge(const QByteArray& body);

// What one presence answer says. Only a completed answer with a body and a
// status below 400 counts: the exact offline picture is Offline, anything else
// Online. Failures (no connection, time-out, broken or capped body, error
// status, empty body) are Unknown.
Presence presenceFromAnswer(const FetchResult& answer);

// One request, waiting for its answer.
Presence checkPresenceDetailed(const QString& wangwangId);
// The status text for one ID: "在线", "" or "未知".
QString checkPresence(const QString& wangwangId);

// Asks for many IDs at once: at most `maxParallel` requests in flight, the
// FetchLimits time-outs, and once the service has proved unreachable (several
// requests without any answer, none answered) the rest are not asked and are
// Unknown.
// `progress(done, total)` is called often from the calling thread so that the
// caller can keep its window painted; results come back in input order.
std::vector<Presence> checkPresenceBatch(const QStringList& ids,
                                         const std::function<void(int, int)>& progress = {},
                                         int maxParallel = 16);
