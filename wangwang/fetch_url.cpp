/*
 * Runs one blocking CurlTransfer on the calling thread; an invalid transfer sends nothing and
 * yields an empty FetchResult.
 */
#include "fetch_url.h"

#include "curl_transfer.h"

FetchResult fetchUrlDetailed(const QByteArray& address, const FetchLimits& limits) {
    CurlTransfer transfer(address, limits);
    if (!transfer.isValid()) return {};
    return transfer.finish(curl_easy_perform(transfer.handle()));
}

QByteArray fetchUrl(const QByteArray& address) {
    return fetchUrlDetailed(address).body;
}
