/*
 * Keeps each Online or Offline answer with the time it was stored, keyed by service and ID, valid
 * for kFreshForMs on the cache's clock.
 */
#include "presence_cache.h"

#include <chrono>

std::optional<Presence> PresenceCache::lookup(const QString& service, const QString& id) const {
    const auto it = entries_.constFind(keyOf(service, id));
    // A stale entry is not removed here; it stays until dropStale runs or a newer store replaces
    // it.
    if (it == entries_.constEnd() || !isFresh(*it, now())) return std::nullopt;
    return it->presence;
}

void PresenceCache::store(const QString& service, const QString& id, Presence presence) {
    if (presence == Presence::Unknown) return;
    // Inserting replaces any earlier entry for the key and restarts its minute.
    entries_.insert(keyOf(service, id), Entry{presence, now()});
}

void PresenceCache::dropStale() {
    const qint64 nowMs = now();
    entries_.removeIf([&](const QHash<QString, Entry>::iterator& it) { return !isFresh(it.value(), nowMs); });
}

void PresenceCache::clear() {
    entries_.clear();
}

void PresenceCache::setClockForTests(std::function<qint64()> clock) {
    clock_ = std::move(clock);
}

qint64 PresenceCache::now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PresenceCache& presenceCache() {
    static PresenceCache cache;
    return cache;
}
