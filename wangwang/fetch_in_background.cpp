/*
 * Runs one GET on a libcurl multi handle so a stop flag can interrupt it within one poll wait.
 * BackgroundFetch runs that on its own thread and delivers the result as a queued signal on the
 * object's thread. stop() both ends the loop and silences the signal, and the destructor stops and
 * joins, so the thread never outlives the object.
 */
#include "fetch_in_background.h"

#include "curl_transfer.h"

#include <QMetaObject>

#include <memory>

namespace {

// How long one wait for network activity may last: the longest a stop waits.
constexpr int kPollWaitMs = 20;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

FetchResult fetchUrlUnlessStopped(const QByteArray& address, const std::atomic<bool>& stop,
                                  const FetchLimits& limits) {
    CurlTransfer transfer(address, limits);
    if (!transfer.isValid()) return {};
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), transfer.handle()) != CURLM_OK) return {};

    // Kept when stop ends the loop before libcurl reports done, so a stopped fetch finishes as not
    // completed.
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    bool done = false;
    while (!done && !stop.load(std::memory_order_relaxed)) {
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            code = message->data.result;
            done = true;
        }
        if (!done) curl_multi_poll(multi.get(), nullptr, 0, kPollWaitMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), transfer.handle());
    return transfer.finish(code);
}

BackgroundFetch::BackgroundFetch(QByteArray address, QObject* parent, const FetchLimits& limits)
    : QObject(parent), address_(std::move(address)), limits_(limits) {}

BackgroundFetch::~BackgroundFetch() {
    stop();
    if (worker_.joinable()) worker_.join();
}

void BackgroundFetch::start() {
    // A second start, while or after the thread ran, does nothing: the thread stays joinable until
    // the destructor joins it.
    if (worker_.joinable()) return;
    worker_ = std::thread([this] {
        FetchResult answer = fetchUrlUnlessStopped(address_, stopFlag_, limits_);
        QMetaObject::invokeMethod(
            this,
            [this, answer = std::move(answer)] {
                if (!silenced_) emit finished(answer);
            },
            Qt::QueuedConnection);
    });
}

void BackgroundFetch::stop() {
    silenced_ = true;
    stopFlag_.store(true, std::memory_order_relaxed);
}
