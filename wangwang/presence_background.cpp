#include "presence_background.h"

#include <QMetaObject>

BackgroundPresenceCheck::BackgroundPresenceCheck(QStringList ids, QObject* parent, int maxParallel,
                                                 const FetchLimits& limits)
    : QObject(parent), ids_(std::move(ids)), maxParallel_(maxParallel), limits_(limits) {}

BackgroundPresenceCheck::~BackgroundPresenceCheck() {
    stop();
    // The worker posts only to this object; once it has ended, Qt drops the
    // calls still queued for it together with the object.
    if (worker_.joinable()) worker_.join();
}

void BackgroundPresenceCheck::start() {
    if (running_ || worker_.joinable()) return;
    running_ = true;
    // Made here so that the service address is read on this thread.
    auto batch =
        std::make_shared<PresenceBatch>(ids_, std::function<void(int, int)>(), maxParallel_, limits_);
    batch->setStopFlag(&stopFlag_);
    batch->setAnswerSink([this](std::vector<Answer> answers) {
        QMetaObject::invokeMethod(
            this,
            [this, answers = std::move(answers)] {
                if (!silenced_) emit answered(answers);
            },
            Qt::QueuedConnection);
    });
    worker_ = std::thread([this, batch] {
        batch->run();
        const bool stopped = batch->wasStopped();
        QMetaObject::invokeMethod(
            this,
            [this, stopped] {
                running_ = false;
                if (!silenced_ && !stopped) emit finished();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundPresenceCheck::stop() {
    silenced_ = true;
    stopFlag_.store(true, std::memory_order_relaxed);
}
