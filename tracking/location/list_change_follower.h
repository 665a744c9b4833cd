// Keeps the main list up to date with what other seats store: drives the
// ChangeWatch of the list's location (session_factory.h) from the event
// loop, with a socket notifier for the server's word and a short timer for
// pings, reconnects and reloads that had to wait, and says what should be
// read again: customersChanged() with the customers others changed, or
// reloadDue() when the whole list should be read.
//
// A burst of changes gives one signal: changes are gathered for kGatherMs
// before it is said. It is said only while canReload() allows (no load
// running, no window or menu open over the list whose command could act on
// a row that moved); until then it waits, and many waiting changes are still
// one signal. More than kMostCustomersRead customers at once read the whole
// list instead, which is then quicker. When the location changes (another
// data location was chosen) a new watch follows it; a file has none and the
// follower rests.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace jet {
class ChangeWatch;
}

class ListChangeFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 250;
    static constexpr int kRestingTickMs = 1000;
    static constexpr int kGatherMs = 100;
    static constexpr int kMostCustomersRead = 200;

    // `location` says where the list's customers are now; `canReload` whether
    // the list may be reloaded at this moment.
    ListChangeFollower(std::function<QString()> location, std::function<bool()> canReload,
                       QObject* parent = nullptr);
    ~ListChangeFollower() override;

    // True while a watch listens for changes.
    bool isListening() const;

signals:
    void reloadDue();
    // Customers others added, changed or deleted (ids, each once).
    void customersChanged(const QList<qint32>& ids);

private:
    void followLocation();
    void poll();
    void watchSocket();
    void dropNotifier();
    bool hasPending() const;
    void deliver();

    std::function<QString()> location_;
    std::function<bool()> canReload_;
    QString watchedLocation_;
    std::unique_ptr<jet::ChangeWatch> watch_;
    QSocketNotifier* notifier_ = nullptr;  // a child, on the watch's socket
    int notifiedSocket_ = -1;
    QTimer tick_;
    QTimer gather_;
    // What waits to be said: the whole list, or these customers.
    bool pendingEverything_ = false;
    QSet<qint32> pendingCustomers_;
};
