#include "curl_transfer.h"

#include <algorithm>
#include <memory>

namespace {

constexpr auto kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr auto kWebProtocols = "http,https";
constexpr long kMaxRedirects = 10;

void initCurlOnce() {
    // Thread-safe once per process; libcurl's global state is never torn down
    // because requests may run until the process ends.
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
}

// The request headers every transfer shares. Read-only once built, so one list
// serves all handles for the life of the process.
curl_slist* requestHeaders() {
    static curl_slist* const headers = [] {
        curl_slist* list = nullptr;
        list = curl_slist_append(list, "Accept: */*");
        list = curl_slist_append(list, "Pragma: no-cache");
        list = curl_slist_append(list, "Cache-Control: no-cache");
        return list;
    }();
    return headers;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

bool isConnectFailure(CURL* easy, CURLcode code) {
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT) return true;
    if (code != CURLE_OPERATION_TIMEDOUT) return false;
    // A time-out counts as a connect failure only when no connection was made.
    curl_off_t connectMicros = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectMicros);
    return connectMicros == 0;
}

}  // namespace

QByteArray requestableAddress(const QByteArray& address) {
    const qsizetype hash = address.indexOf('#');
    QByteArray request = hash < 0 ? address : address.left(hash);
    if (request.isEmpty()) return {};

    initCurlOnce();
    const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, request.constData(), 0) != CURLUE_OK) return {};
    char* rawScheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK) return {};
    const std::unique_ptr<char, CurlTextDeleter> scheme(rawScheme);
    const QByteArray schemeText(scheme.get());
    if (schemeText != "http" && schemeText != "https") return {};
    return request;
}

CurlTransfer::CurlTransfer(const QByteArray& address, const FetchLimits& limits)
    : maxBodyBytes_(std::max<qsizetype>(0, limits.maxBodyBytes)) {
    const QByteArray request = requestableAddress(address);
    if (request.isEmpty()) return;
    easy_ = curl_easy_init();
    if (!easy_) return;

    // CURLOPT_URL copies the text; the address goes out as given, unescaped.
    curl_easy_setopt(easy_, CURLOPT_URL, request.constData());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");  // direct, whatever the environment says
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders());
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // On a time-out during name resolution, leave the resolver thread behind
    // instead of waiting for it: a silent DNS server must not stretch the wait.
    curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::receiveBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

CurlTransfer::~CurlTransfer() {
    if (easy_) curl_easy_cleanup(easy_);
}

size_t CurlTransfer::receiveBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<CurlTransfer*>(self);
    const size_t offered = size * count;
    const auto room = size_t(transfer->maxBodyBytes_ - transfer->body_.size());
    const size_t kept = std::min(offered, room);
    transfer->body_.append(data, qsizetype(kept));
    // Taking less than offered makes libcurl stop the transfer: the body is
    // cut at the cap instead of growing with whatever the server sends.
    return kept;
}

FetchResult CurlTransfer::finish(CURLcode code) {
    FetchResult result;
    if (!easy_) return result;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = status;
    result.completed = code == CURLE_OK;
    result.connectFailed = isConnectFailure(easy_, code);
    result.body = std::move(body_);
    body_.clear();
    return result;
}
