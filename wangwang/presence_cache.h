// Presence answers of the last minute, so that the reload after a save asks
// nothing again that was just asked. Keyed by the service's base address and
// the ID, so that another service never reuses an answer.
// Only real answers are kept: "未知" is asked again next time.
//
// Used from one thread (the user interface's); not locked.
#pragma once

#include "presence.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class PresenceCache {
public:
    static constexpr qint64 kFreshForMs = 60'000;

    // The answer stored for `id` on `service` less than a minute ago, if any.
    std::optional<Presence> lookup(const QString& service, const QString& id) const;
    // Keeps Online and Offline answers; Unknown is not an answer.
    void store(const QString& service, const QString& id, Presence presence);
    // Forgets answers that are no longer fresh.
    void dropStale();
    void clear();
    qsizetype size() const { return entries_.size(); }

    // Milliseconds of a steady clock; tests replace it to age the answers.
    void setClockForTests(std::function<qint64()> clock);

private:
    struct Entry {
        Presence presence = Presence::Unknown;
        qint64 storedAtMs = 0;
    };
    qint64 now() const;
    static QString keyOf(const QString& service, const QString& id) { return service + u'\n' + id; }
    bool isFresh(const Entry& entry, qint64 nowMs) const { return nowMs - entry.storedAtMs < kFreshForMs; }

    QHash<QString, Entry> entries_;
    std::function<qint64()> clock_;
};

// The process-wide cache of the main list's presence column.
PresenceCache& presenceCache();
