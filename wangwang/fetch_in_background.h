// One fetchUrl request on a worker thread, for requests whose answer may take
// its time (the version file at start-up) while the window stays usable. The
// answer arrives by the finished() signal on the thread that made the object;
// stop() or destruction ends the request within one short network wait
// (~20 ms), so closing the program never waits for a silent server.
#pragma once

#include "fetch_url.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <thread>

class BackgroundFetch : public QObject {
    Q_OBJECT
public:
    explicit BackgroundFetch(QByteArray address, QObject* parent = nullptr, const FetchLimits& limits = {});
    ~BackgroundFetch() override;

    void start();
    // No signal arrives after this returns.
    void stop();

signals:
    void finished(const FetchResult& answer);

private:
    const QByteArray address_;
    const FetchLimits limits_;
    std::atomic<bool> stopFlag_{false};
    std::thread worker_;
    bool silenced_ = false;
};

// fetchUrlDetailed that gives up as soon as `stop` turns true (the result is
// then what had arrived, not completed). Runs on the calling thread.
FetchResult fetchUrlUnlessStopped(const QByteArray& address, const std::atomic<bool>& stop,
                                  const FetchLimits& limits = {});
