/*
 * Turns the change reports of the list location's ChangeWatch into the follower's two signals,
 * driven by the Qt event loop. A repeating tick first checks whether the location changed, then
 * polls the watch, then delivers waiting changes that nothing else is delivering. A socket
 * notifier on the watch's socket also polls as soon as the server has something to say. Changes
 * found by either path are merged into pendingEverything_ and pendingCustomers_, which the
 * single-shot gather timer or a later tick hands to deliver().
 */
#include "list_change_follower.h"

#include "change_watch.h"
#include "session_factory.h"

#include <QSocketNotifier>

ListChangeFollower::ListChangeFollower(std::function<QString()> location, std::function<bool()> canReload,
                                       QObject* parent)
    : QObject(parent), location_(std::move(location)), canReload_(std::move(canReload)) {
    // With a watch the tick runs every 250 ms; followLocation moves it to 1000 ms while there is
    // none.
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] {
        followLocation();
        poll();
        // Picks up deliveries that canReload() held back. While gather_ runs, deliver() is left to
        // it.
        if (hasPending() && !gather_.isActive()) deliver();
    });
    tick_.start();
    gather_.setSingleShot(true);
    gather_.setInterval(kGatherMs);
    connect(&gather_, &QTimer::timeout, this, &ListChangeFollower::deliver);
}

// watch_ is destroyed only after this body has run, so deleting the notifier here keeps it from
// outliving the socket it watches.
ListChangeFollower::~ListChangeFollower() {
    // The notifier goes before the watch closes its socket.
    delete notifier_;
    notifier_ = nullptr;
}

bool ListChangeFollower::isListening() const {
    return watch_ && watch_->listening();
}

void ListChangeFollower::followLocation() {
    const QString location = location_ ? location_() : QString();
    if (location == watchedLocation_) return;
    // Anything still pending belongs to the old location and is dropped unsaid.
    dropNotifier();
    // Without this reset, a new watch whose socket had the same number as the old one would get no
    // notifier from watchSocket().
    notifiedSocket_ = -1;
    watch_.reset();
    pendingEverything_ = false;
    pendingCustomers_.clear();
    watchedLocation_ = location;
    if (!location.isEmpty()) watch_ = makeChangeWatch(location);
    // A file has no watch: only a change of location is looked for then.
    tick_.setInterval(watch_ ? kTickMs : kRestingTickMs);
    // A watch can already have a socket when it is made, so the notifier is set up here rather
    // than at the next poll.
    watchSocket();
}

void ListChangeFollower::poll() {
    if (!watch_) return;
    const jet::ListChanges changes = watch_->poll();
    if (changes.any()) {
        if (changes.everything) pendingEverything_ = true;
        for (const std::int32_t id : changes.customers) pendingCustomers_.insert(id);
        // For example, 150 waiting ids plus 60 new ones gives 210, which is over 200, so the whole
        // list is read instead. Once everything is due, the single ids add nothing.
        if (pendingCustomers_.size() > kMostCustomersRead) pendingEverything_ = true;
        if (pendingEverything_) pendingCustomers_.clear();
        // The gather window is not restarted by later changes, so a burst is said at most 100 ms
        // after its first change.
        if (!gather_.isActive()) gather_.start();
    }
    // A poll can reconnect the watch and change its socket, so the notifier is checked afterwards.
    watchSocket();
}

void ListChangeFollower::watchSocket() {
    const int socket = watch_ ? watch_->socket() : -1;
    // A negative socket means there is nothing to watch; the old notifier is still dropped.
    if (socket == notifiedSocket_) return;
    dropNotifier();
    notifiedSocket_ = socket;
    if (socket < 0) return;
    notifier_ = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ListChangeFollower::poll);
}

void ListChangeFollower::dropNotifier() {
    if (notifier_ == nullptr) return;
    // Maybe inside the notifier's own signal: it stops now and goes later.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
}

bool ListChangeFollower::hasPending() const {
    return pendingEverything_ || !pendingCustomers_.isEmpty();
}

void ListChangeFollower::deliver() {
    if (!hasPending()) return;
    if (canReload_ && !canReload_()) return;  // the tick tries again
    // A whole reload covers any single customers, so at most one of the two signals is sent per
    // delivery.
    if (pendingEverything_) {
        pendingEverything_ = false;
        emit reloadDue();
        return;
    }
    QList<qint32> ids(pendingCustomers_.cbegin(), pendingCustomers_.cend());
    pendingCustomers_.clear();
    emit customersChanged(ids);
}
