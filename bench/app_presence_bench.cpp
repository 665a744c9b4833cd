// Presence checks of a whole list load against a local service.
//
//  1. 100,000 customers while the presence port refuses connections: the load
//     must end quickly (target under 3 s); prints the time and peak memory.
//  2. 1,000 customers, each presence answer arriving after 50 ms: prints the
//     time and its ratio to asking one by one (1,000 x 50 ms = 50 s); target at
//     most 0.1.
#include "http_test_server.h"
#include "presence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

// Builds count distinct IDs by appending the index, 0 to count minus 1; the reserve avoids growing
// the list 100,000 times.
QStringList customerIds(int count) {
    QStringList ids;
    ids.reserve(count);
    for (int i = 0; i < count; ++i) ids.append(QStringLiteral("买家%1").arg(i));
    return ids;
}

// ru_maxrss is the process's peak resident size, which Linux gives in KiB; it never falls, so a
// later reading covers everything before it.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool runRefusedLoad() {
    constexpr int kCustomers = 100'000;
    constexpr double kTargetSeconds = 3.0;
    const QStringList ids = customerIds(kCustomers);
    RefusingPort refusing;
    // The variable is set before the batch starts, and the port stays open until this function
    // returns.
    qputenv("QILU_WANGWANG_URL", refusing.baseUrl());
    // Read after the IDs are built, so the baseline already includes them.
    const long before = peakResidentKiB();

    QElapsedTimer timer;
    timer.start();
    int progressCalls = 0;
    // The callback only counts how often it is called; its two arguments are ignored.
    const std::vector<Presence> results = checkPresenceBatch(ids, [&](int, int) { ++progressCalls; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    const bool allUnknown =
        std::all_of(results.begin(), results.end(), [](Presence p) { return p == Presence::Unknown; });
    std::printf("refused port, %d customers: %.3f s (target < %.1f s), all unknown: %s, progress calls: %d\n",
                kCustomers, seconds, kTargetSeconds, allUnknown ? "yes" : "NO", progressCalls);
    std::printf("  peak memory: %ld KiB (%ld KiB before the load, IDs included)\n", peakResidentKiB(),
                before);
    // All three must hold: one result per ID, every one Unknown, and under three seconds.
    return allUnknown && results.size() == size_t(kCustomers) && seconds < kTargetSeconds;
}

bool runSlowServiceLoad() {
    constexpr int kCustomers = 1'000;
    constexpr int kAnswerDelayMs = 50;
    constexpr double kTargetRatio = 0.1;
    const QStringList ids = customerIds(kCustomers);
    HttpTestServer server;
    // Without a listening server no timing would mean anything, so this case fails at once.
    if (!server.isListening()) {
        std::printf("could not start the local presence service\n");
        return false;
    }
    // Each request is held 50 ms and then answered with the offline badge, so every result should
    // be Offline.
    server.setRoute("/realonline.aw",
                    HttpTestServer::Response::ok(offlineBadgeImage()).delayed(kAnswerDelayMs));
    // This replaces the refusing address that runRefusedLoad set earlier.
    qputenv("QILU_WANGWANG_URL", server.baseUrl());

    QElapsedTimer timer;
    timer.start();
    const std::vector<Presence> results = checkPresenceBatch(ids);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // 1,000 × 50 / 1000 = 50 s; a batch taking 2.5 s gives a ratio of 0.05, within the 0.1 target.
    const double oneByOneSeconds = kCustomers * kAnswerDelayMs / 1000.0;
    const double ratio = seconds / oneByOneSeconds;

    const bool allOffline =
        std::all_of(results.begin(), results.end(), [](Presence p) { return p == Presence::Offline; });
    std::printf("answers after %d ms, %d customers: %.3f s = %.4f x %.0f s one by one (target <= %.2f)\n",
                kAnswerDelayMs, kCustomers, seconds, ratio, oneByOneSeconds, kTargetRatio);
    // The served count and the highest number of requests at once show how far the batch asks in
    // parallel.
    std::printf("  requests served: %d, most at once: %d, all offline: %s\n", server.requestCount(),
                server.maxConcurrent(), allOffline ? "yes" : "NO");
    return allOffline && ratio <= kTargetRatio;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Both cases always run, even if the first misses its target; the slow case must come second
    // because it overrides the presence address.
    const bool refusedOk = runRefusedLoad();
    const bool slowOk = runSlowServiceLoad();
    std::printf("%s\n", refusedOk && slowOk ? "all targets met" : "TARGET MISSED");
    return refusedOk && slowOk ? 0 : 1;
}
