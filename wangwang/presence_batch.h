// The machinery behind checkPresenceBatch and the list's background check:
// many presence requests on one libcurl multi handle, driven by whichever
// thread calls run(). The callbacks run on that thread.
#pragma once

#include "fetch_url.h"
#include "presence.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <curl/curl.h>

#include <atomic>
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

    // One answer: the position of its ID in the batch, and what it said.
    struct Answer {
        int index = 0;
        Presence presence = Presence::Unknown;
    };
    using AnswerSink = std::function<void(std::vector<Answer>)>;

    PresenceBatch(const QStringList& ids, std::function<void(int, int)> progress, int maxParallel,
                  const FetchLimits& limits = {});
    ~PresenceBatch();
    PresenceBatch(const PresenceBatch&) = delete;
    PresenceBatch& operator=(const PresenceBatch&) = delete;

    // Hands the answers over as they come, a few at a time (every ~30 ms and
    // at the end), so that a caller on another thread can show them early.
    void setAnswerSink(AnswerSink sink) { sink_ = std::move(sink); }
    // Once `*flag` turns true, run() drops the requests under way, asks no
    // more and returns within one network wait (~20 ms); the rest stay Unknown.
    void setStopFlag(const std::atomic<bool>* flag) { stop_ = flag; }

    // Runs every request (once); results in the order of the IDs.
    std::vector<Presence> run();

    int requestsStarted() const { return started_; }
    bool gaveUp() const { return gaveUp_; }
    bool wasStopped() const { return stopped_; }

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
    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }
    std::vector<Presence> finishAll();

    const QStringList ids_;
    const std::function<void(int, int)> progress_;
    const int maxParallel_;
    const FetchLimits limits_;
    const int total_;
    const QByteArray base_;
    std::vector<Presence> results_;
    AnswerSink sink_;
    std::vector<Answer> unsent_;
    const std::atomic<bool>* stop_ = nullptr;
    bool stopped_ = false;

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
