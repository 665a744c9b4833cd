// The machinery behind checkPresenceBatch: many presence requests on one
// libcurl multi handle, driven from the calling thread. No worker threads, so
// the progress callback may safely run the caller's event loop between rounds.
#pragma once

#include "fetch_url.h"
#include "presence.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <vector>

class CurlTransfer;

class PresenceBatch {
public:
    // Requests that got no answer at all (refused, host unknown, timed out
    // before a status line, dropped) after which, while no request has been
    // answered, the service counts as unreachable for the rest of the batch.
    // A slow service that answers within the time-out never trips it.
    static constexpr int kFailuresBeforeGivingUp = 3;

    PresenceBatch(const QStringList& ids, std::function<void(int, int)> progress, int maxParallel,
                  const FetchLimits& limits = {});
    ~PresenceBatch();
    PresenceBatch(const PresenceBatch&) = delete;
    PresenceBatch& operator=(const PresenceBatch&) = delete;

    // Runs every request (once); results in the order of the IDs.
    std::vector<Presence> run();

    int requestsStarted() const { return started_; }
    bool gaveUp() const { return gaveUp_; }

private:
    struct Running {
        int index = 0;
        std::unique_ptr<CurlTransfer> transfer;
    };
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    void startMore();
    bool collectFinished();
    void judgeReachability();
    void reportProgress();
    std::vector<Presence> finishAll();

    const QStringList ids_;
    const std::function<void(int, int)> progress_;
    const int maxParallel_;
    const FetchLimits limits_;
    const int total_;
    const QByteArray base_;
    std::vector<Presence> results_;

    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::vector<Running> running_;
    int next_ = 0;
    int done_ = 0;
    int started_ = 0;
    int answers_ = 0;
    int unanswered_ = 0;
    bool gaveUp_ = false;
    QElapsedTimer sinceProgress_;
};
