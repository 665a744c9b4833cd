/*
 * Drives many presence requests on one libcurl multi handle from whichever thread calls run().
 * Each pass checks the stop flag, tops up the transfers in flight, lets libcurl progress, turns
 * finished transfers into results and judges reachability, then waits briefly for network
 * activity. done_ counts every settled ID, whether answered, never sent or left unasked, and
 * finishAll brings it to total_ and flushes the last answers.
 */
#include "presence_batch.h"

#include "addresses.h"
#include "curl_transfer.h"

#include <algorithm>

namespace {

// How often the caller hears about progress, and how long one wait for network
// activity may last (short, so that the caller's window stays responsive).
constexpr qint64 kProgressIntervalMs = 30;
constexpr int kPollWaitMs = 20;

}  // namespace

PresenceBatch::PresenceBatch(const QStringList& ids, std::function<void(int, int)> progress, int maxParallel,
                             const FetchLimits& limits)
    : ids_(ids),
      progress_(std::move(progress)),
      maxParallel_(std::max(1, maxParallel)),
      limits_(limits),
      total_(int(ids.size())),
      base_(wangwangBaseUrl().toLatin1()),
      results_(size_t(total_), Presence::Unknown) {}

PresenceBatch::~PresenceBatch() {
    // Easy handles leave the multi handle before either is cleaned up.
    if (multi_)
        for (Running& r : running_) curl_multi_remove_handle(multi_.get(), r.transfer->handle());
}

std::vector<Presence> PresenceBatch::run() {
    // An empty batch, or one already run, returns at once without touching the network.
    if (total_ == 0 || done_ == total_) return results_;
    reportProgress();
    multi_.reset(curl_multi_init());
    // With no multi handle nothing is asked: finishAll settles every ID as Unknown.
    if (!multi_) return finishAll();

    while (true) {
        if (stopRequested()) {
            stopped_ = true;
            break;
        }
        startMore();
        // Nothing in flight right after topping up means nothing is left to start.
        if (running_.empty()) break;
        int stillRunning = 0;
        curl_multi_perform(multi_.get(), &stillRunning);
        const bool anyFinished = collectFinished();
        judgeReachability();
        if (sinceProgress_.elapsed() >= kProgressIntervalMs) reportProgress();
        // The wait is skipped when something just finished, so the freed slots are refilled at
        // once; because it is capped at kPollWaitMs, it also bounds how late a stop is noticed.
        if (!anyFinished && !running_.empty())
            curl_multi_poll(multi_.get(), nullptr, 0, kPollWaitMs, nullptr);
    }
    return finishAll();
}

void PresenceBatch::startMore() {
    while (!gaveUp_ && next_ < total_ && int(running_.size()) < maxParallel_) {
        const int index = next_++;
        auto transfer = std::make_unique<CurlTransfer>(presenceAddressOn(base_, ids_[index]), limits_);
        if (!transfer->isValid() || curl_multi_add_handle(multi_.get(), transfer->handle()) != CURLM_OK) {
            ++done_;  // nothing could be sent: stays Unknown
            continue;
        }
        ++started_;
        running_.push_back({index, std::move(transfer)});
    }
}

bool PresenceBatch::collectFinished() {
    bool any = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* const easy = message->easy_handle;
        const CURLcode code = message->data.result;  // the message is gone once the handle is removed
        const auto it = std::find_if(running_.begin(), running_.end(),
                                     [easy](const Running& r) { return r.transfer->handle() == easy; });
        if (it == running_.end()) continue;
        curl_multi_remove_handle(multi_.get(), easy);
        const FetchResult answer = it->transfer->finish(code);
        results_[size_t(it->index)] = presenceFromAnswer(answer);
        if (sink_) unsent_.push_back({it->index, results_[size_t(it->index)]});
        // Status 0 means no answer arrived; only those requests count toward giving up.
        if (answer.httpStatus != 0)
            ++answers_;
        else
            ++unanswered_;
        running_.erase(it);
        ++done_;
        any = true;
    }
    return any;
}

void PresenceBatch::judgeReachability() {
    // One answered request rules out giving up for the rest of the batch. Example: with total_ 100
    // and next_ 19 when the third silent failure lands, done_ grows by 81.
    if (gaveUp_ || answers_ > 0 || unanswered_ < kFailuresBeforeGivingUp) return;
    // Requests already under way finish on their own; the rest are not asked
    // and stay Unknown.
    gaveUp_ = true;
    done_ += total_ - next_;
    next_ = total_;
}

void PresenceBatch::reportProgress() {
    if (sink_ && !unsent_.empty()) {
        sink_(std::move(unsent_));
        unsent_.clear();
    }
    if (progress_) progress_(done_, total_);
    sinceProgress_.start();
}

std::vector<Presence> PresenceBatch::finishAll() {
    // Transfers under way leave the multi handle before clear() destroys them, so the destructor
    // finds nothing left to remove.
    for (Running& r : running_) curl_multi_remove_handle(multi_.get(), r.transfer->handle());
    running_.clear();
    done_ = total_;
    reportProgress();
    return results_;
}

std::vector<Presence> checkPresenceBatch(const QStringList& ids,
                                         const std::function<void(int, int)>& progress, int maxParallel) {
    // Runs on the caller's thread with default limits, no answer sink and no stop flag.
    return PresenceBatch(ids, progress, maxParallel).run();
}
