// ServerChangeWatch: the server's ChangeWatch (store/contract/change_watch.h). Its own
// connection LISTENs on "qilu_changes", which the tables' triggers notify at
// commit (schema.cpp); poll() drains every notification that arrived and
// answers once for all of them. A notification "tbcust:12,15" or
// "qilu_plan:7" names the customers changed (the plans' by their customer);
// any other (a table's bare name: many rows, a TRUNCATE, the settings; or a
// text this version cannot read) asks for the whole list.
//
// Nothing here blocks: the connection is made with libpq's non-blocking
// connect, and a ping ("select 1") sent every few seconds without an answer
// within kPingTimeout counts as a lost connection, as does a closed socket
// (a server stopped or the backend ended). After a loss it tries again every
// kRetryEvery; the first LISTEN after a loss asks for the whole list once,
// since what was notified meanwhile is lost. The very first LISTEN asks for
// nothing: the caller has just loaded its list.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "change_watch.h"

namespace pgstore {

class ServerChangeWatch final : public jet::ChangeWatch {
public:
    static constexpr std::chrono::milliseconds kPingEvery{3000};
    static constexpr std::chrono::milliseconds kPingTimeout{5000};
    static constexpr std::chrono::milliseconds kRetryEvery{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};

    // `location` is the server's address (a libpq URI); `password` as for
    // ServerSession (kept in memory only). Starts connecting at once.
    explicit ServerChangeWatch(std::string location, std::string password = {});
    ~ServerChangeWatch() override;
    ServerChangeWatch(const ServerChangeWatch&) = delete;
    ServerChangeWatch& operator=(const ServerChangeWatch&) = delete;

    int socket() const override;
    jet::ListChanges poll() override;
    bool listening() const override;

    // The server process of the listening connection (0 when none): tests
    // end it to see the watch come back.
    int serverProcessId() const;
    // How many times the connection was found lost since the start.
    int lossCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pgstore
