// One HTTP GET prepared on a libcurl easy handle with the program's request
// options. fetchUrlDetailed runs one on its own; the presence batch runs many
// on one multi handle. Internal to wangwang/.
#pragma once

#include "fetch_url.h"

#include <QByteArray>

#include <curl/curl.h>

class CurlTransfer {
public:
    // Prepares the request. isValid() is false (and nothing may be sent) when
    // the address is empty, cannot be split into its parts or is not http(s).
    CurlTransfer(const QByteArray& address, const FetchLimits& limits);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    bool isValid() const { return easy_ != nullptr; }
    // Owned by this object; valid only when isValid().
    CURL* handle() const { return easy_; }

    // Collects the outcome once libcurl has reported the transfer done with
    // `code`. Hands over the body; call once.
    FetchResult finish(CURLcode code);

private:
    static size_t receiveBody(char* data, size_t size, size_t count, void* self);

    CURL* easy_ = nullptr;
    QByteArray body_;
    qsizetype maxBodyBytes_ = 0;
};

// The address up to its first '#' (the fragment is never sent), or empty when
// libcurl cannot split it or its scheme is not http or https.
QByteArray requestableAddress(const QByteArray& address);
