#include "change_listener.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include "pg_connection.h"

namespace pgstore {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kChannel = "qilu_changes";

// Whether `fd` can be read (or written) now, without waiting.
bool socketReady(int fd, bool forWrite) {
    if (fd < 0) return false;
#ifdef _WIN32
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = forWrite ? POLLWRNORM : POLLRDNORM;
    return WSAPoll(&p, 1, 0) > 0;
#else
    pollfd p{};
    p.fd = fd;
    p.events = static_cast<short>(forWrite ? POLLOUT : POLLIN);
    return ::poll(&p, 1, 0) > 0;
#endif
}

// Adds what one notification says to `changes`: "tbcust:12,15" and
// "qilu_plan:7" name customers; anything else (a bare table's name, a text
// we cannot read) says the whole list.
void addNotification(std::string_view payload, jet::ListChanges& changes) {
    if (changes.everything) return;
    const std::size_t colon = payload.find(':');
    const std::string_view table = payload.substr(0, colon);
    if (colon == std::string_view::npos || (table != "tbcust" && table != "qilu_plan")) {
        changes.everything = true;
        return;
    }
    std::vector<std::int32_t> ids;
    std::string_view rest = payload.substr(colon + 1);
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view text = rest.substr(0, comma);
        std::int32_t id = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            changes.everything = true;
            return;
        }
        ids.push_back(id);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    changes.customers.insert(changes.customers.end(), ids.begin(), ids.end());
}

}  // namespace

struct ServerChangeWatch::Impl {
    enum class State { Waiting, Connecting, Listening };
    enum class Awaiting { Nothing, Listen, Ping };

    std::string location;
    std::string password;
    State state = State::Waiting;
    PgConnection conn;
    PostgresPollingStatusType connectStep = PGRES_POLLING_WRITING;
    Clock::time_point connectStarted;
    Clock::time_point nextAttempt;  // while Waiting
    Awaiting awaiting = Awaiting::Nothing;
    Clock::time_point lastSent;  // the LISTEN or the last ping
    bool listenConfirmed = false;
    bool missedChanges = false;  // a connection was lost or refused: reload once listening again
    int losses = 0;

    void drop(Clock::time_point now) {
        if (state == State::Listening && listenConfirmed) ++losses;
        conn.reset();
        state = State::Waiting;
        awaiting = Awaiting::Nothing;
        listenConfirmed = false;
        missedChanges = true;
        nextAttempt = now + kRetryEvery;
    }

    void startConnect(Clock::time_point now) {
        std::vector<const char*> keywords{"dbname", "fallback_application_name"};
        std::vector<const char*> values{location.c_str(), "qilu-listen"};
        if (!password.empty()) {
            keywords.push_back("password");
            values.push_back(password.c_str());
        }
        keywords.push_back(nullptr);
        values.push_back(nullptr);
        conn.reset(PQconnectStartParams(keywords.data(), values.data(), 1));
        if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) return drop(now);
        // The server's notices (and its word on ending the connection) are
        // not for the user's terminal: a loss is found and handled here.
        PQsetNoticeProcessor(
            conn.get(), [](void*, const char*) {}, nullptr);
        state = State::Connecting;
        connectStep = PGRES_POLLING_WRITING;
        connectStarted = now;
    }

    // Moves the non-blocking connect on as far as the socket allows; once
    // connected, sends the LISTEN.
    void advanceConnect(Clock::time_point now) {
        while (state == State::Connecting) {
            if (now - connectStarted > kConnectTimeout) return drop(now);
            if (!socketReady(PQsocket(conn.get()), connectStep == PGRES_POLLING_WRITING)) return;
            connectStep = PQconnectPoll(conn.get());
            if (connectStep == PGRES_POLLING_FAILED) return drop(now);
            if (connectStep != PGRES_POLLING_OK) continue;
            if (PQsetnonblocking(conn.get(), 1) != 0 ||
                PQsendQuery(conn.get(), (std::string("listen ") + kChannel).c_str()) == 0)
                return drop(now);
            state = State::Listening;
            awaiting = Awaiting::Listen;
            lastSent = now;
        }
    }

    // Reads what the server said into `changes`: the changes announced, and
    // the whole list when the LISTEN after a loss was confirmed.
    void readListening(Clock::time_point now, jet::ListChanges& changes) {
        if (socketReady(PQsocket(conn.get()), false) && PQconsumeInput(conn.get()) == 0) return drop(now);
        while (PQisBusy(conn.get()) == 0) {
            PgResult result(PQgetResult(conn.get()));
            if (!result) {
                if (awaiting == Awaiting::Listen && listenConfirmed) {
                    changes.everything = changes.everything || missedChanges;
                    missedChanges = false;
                }
                awaiting = Awaiting::Nothing;
                break;
            }
            if (!succeeded(result.get())) return drop(now);
            if (awaiting == Awaiting::Listen) listenConfirmed = true;
        }
        for (PGnotify* n = PQnotifies(conn.get()); n != nullptr; n = PQnotifies(conn.get())) {
            if (std::strcmp(n->relname, kChannel) == 0) addNotification(n->extra, changes);
            PQfreemem(n);
        }
        if (PQstatus(conn.get()) == CONNECTION_BAD) return drop(now);
        if (awaiting != Awaiting::Nothing) {
            // No answer in time: the server or the way to it is gone.
            if (now - lastSent > kPingTimeout) drop(now);
        } else if (now - lastSent >= kPingEvery) {
            if (PQsendQuery(conn.get(), "select 1") == 0) return drop(now);
            awaiting = Awaiting::Ping;
            lastSent = now;
        }
        if (state == State::Listening && PQflush(conn.get()) < 0) drop(now);
    }
};

ServerChangeWatch::ServerChangeWatch(std::string location, std::string password)
    : impl_(std::make_unique<Impl>()) {
    impl_->location = std::move(location);
    impl_->password = std::move(password);
    impl_->startConnect(Clock::now());
    // The caller loads its list right after making the watch: the first
    // LISTEN, even if it takes a retry, finds nothing to catch up on.
    impl_->missedChanges = false;
}

ServerChangeWatch::~ServerChangeWatch() = default;

int ServerChangeWatch::socket() const {
    return impl_->conn ? PQsocket(impl_->conn.get()) : -1;
}

jet::ListChanges ServerChangeWatch::poll() {
    Impl& d = *impl_;
    const Clock::time_point now = Clock::now();
    if (d.state == Impl::State::Waiting && now >= d.nextAttempt) d.startConnect(now);
    if (d.state == Impl::State::Connecting) d.advanceConnect(now);
    jet::ListChanges changes;
    if (d.state == Impl::State::Listening) d.readListening(now, changes);
    if (changes.everything) {
        changes.customers.clear();
    } else {
        // Several commits may name one customer.
        std::sort(changes.customers.begin(), changes.customers.end());
        changes.customers.erase(std::unique(changes.customers.begin(), changes.customers.end()),
                                changes.customers.end());
    }
    return changes;
}

bool ServerChangeWatch::listening() const {
    return impl_->state == Impl::State::Listening && impl_->listenConfirmed;
}

int ServerChangeWatch::serverProcessId() const {
    return impl_->conn && impl_->state == Impl::State::Listening ? PQbackendPID(impl_->conn.get()) : 0;
}

int ServerChangeWatch::lossCount() const {
    return impl_->losses;
}

}  // namespace pgstore
