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
// What a status cell shows while its answer is still awaited: "…".
QString presencePendingText();

// The picture the service answers for an ID that is not online.
const QByteArray& offlineBadgeImage();
bool isOfflineBadge(const QByteArray& body);

// Whether `body` is one whole GIF picture: the signature, the screen
// descriptor, at least one image, every block whole, and the trailer as its
// last byte. A picture cut off anywhere, an HTML page or any other body is not.
bool isCompleteGif(const QByteArray& body);

// What one presence answer says. Only a completed 2xx answer whose body is a
// complete GIF counts: the exact offline picture is Offline, any other
// picture Online. Everything else (no connection, time-out, broken or capped
// body, error status, an HTML page, another kind of body) is Unknown.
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
