// A presence batch on a worker thread of its own, so that the window stays
// usable while hundreds of thousands of IDs are asked about.
//
// Why a thread and not the event loop: the batch already drives libcurl's
// multi interface with curl_multi_poll, which wakes the moment any of its 16
// connections has data. Run on a worker it keeps the network busy at full
// speed whatever the window does, and the user-interface thread only ever
// takes finished answers, in small groups, from its own event queue. The
// worker shares nothing with the window: it owns its copy of the IDs, and its
// answers travel by queued calls to this object.
//
// Signals are emitted on the thread that made the object, and never after
// stop() or destruction: a stopped check is silent.
#pragma once

#include "fetch_url.h"
#include "presence_batch.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class BackgroundPresenceCheck : public QObject {
    Q_OBJECT
public:
    using Answer = PresenceBatch::Answer;

    explicit BackgroundPresenceCheck(QStringList ids, QObject* parent = nullptr, int maxParallel = 16,
                                     const FetchLimits& limits = {});
    // Stops the worker and waits for it (one network wait, ~20 ms at most).
    ~BackgroundPresenceCheck() override;

    // Starts asking; the presence address is read now, on the caller's thread.
    void start();
    // Asks the worker to stop; no signal arrives after this returns.
    void stop();
    bool isRunning() const { return running_; }
    int total() const { return int(ids_.size()); }

signals:
    // Answers since the last signal; `index` is the position in the IDs.
    void answered(const std::vector<BackgroundPresenceCheck::Answer>& answers);
    // Every ID has been answered, failed, or left unasked because the
    // service proved unreachable (those stay Unknown and get no answer).
    void finished();

private:
    const QStringList ids_;
    const int maxParallel_;
    const FetchLimits limits_;
    std::atomic<bool> stopFlag_{false};
    std::thread worker_;
    bool running_ = false;
    bool silenced_ = false;
};
