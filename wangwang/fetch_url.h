// The program's one HTTP GET operation, on libcurl.
#pragma once

#include <QByteArray>

struct FetchLimits {
    long connectTimeoutMs = 3000;
    long totalTimeoutMs = 5000;
    qsizetype maxBodyBytes = 1 << 20;  // a longer body is cut here
};

// What happened to one request; `body` holds the bytes received (partial on a
// broken transfer, capped at maxBodyBytes).
struct FetchResult {
    QByteArray body;
    long httpStatus = 0;         // 0 when no answer arrived
    bool completed = false;      // the whole answer arrived
    bool connectFailed = false;  // refused, unresolvable or timed out before connecting
};

// HTTP/1.0 GET with the program's user agent, "Accept: */*", no proxy, no
// cache, redirects followed. Everything from the first '#' is dropped. An empty
// or unparsable address sends nothing and yields an empty result.
FetchResult fetchUrlDetailed(const QByteArray& address, const FetchLimits& limits = {});
// Just the body (of any status), or no bytes.
QByteArray fetchUrl(const QByteArray& address);
