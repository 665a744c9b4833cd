/*
 * A loopback HTTP/1.0 server for tests, run by one background thread that polls a wake pipe, the
 * listening socket and every open connection. A connection reads until a blank line ends the
 * request head; the request is then recorded, answered by the handler stored for its path (404
 * otherwise), serialised, and sent after an optional delay, optionally a body byte at a time or
 * cut short. Routes, records, in-service counts and the stop flag are shared with the test thread
 * under one mutex, and a condition variable lets waitForRequests block until enough requests are
 * recorded. The destructor sets the stop flag and writes to the pipe so poll returns and the
 * thread can be joined. RefusingPort binds a port without listening on it.
 */
#include "http_test_server.h"

#include <QHash>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A request head larger than this is not a request we serve; the connection is dropped.
constexpr qsizetype kMaxRequestHead = 64 * 1024;

// Unlisted codes, such as 418, get the generic phrase "Status", so the status line stays well
// formed.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray loopbackBase(quint16 port) {
    return "http://127.0.0.1:" + QByteArray::number(port);
}

// Binds a non-blocking TCP socket to 127.0.0.1 on a port the system picks.
int bindLoopback(quint16* port) {
    // Non-blocking so acceptAll can loop on accept4 until it fails; CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The first line splits on spaces into method, target and version, and missing parts stay empty.
// Later lines split at their first colon, so "Host: a:1" gives name "Host" and value "a:1"; lines
// with no colon, or with a colon first, are skipped.
HttpTestServer::Request parseRequestHead(const QByteArray& head) {
    HttpTestServer::Request request;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // The head is split on '\n' only, so a trailing '\r' is removed here.
        if (line.endsWith('\r')) line.chop(1);
        if (i == 0) {
            request.requestLine = line;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() > 0) request.method = parts[0];
            if (parts.size() > 1) request.target = parts[1];
            if (parts.size() > 2) request.version = parts[2];
            continue;
        }
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    return request;
}

// Always HTTP/1.0 with "Connection: close", so the client reads the body until the socket closes.
// Content-Length counts the whole body even when the body is cut: a 10-byte body cut after 4
// advertises 10 and sends 4.
QByteArray serialise(const HttpTestServer::Response& response) {
    QByteArray out =
        "HTTP/1.0 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    if (response.sendContentLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // A negative closeAfterBodyBytes sends the whole body; a value past the body's end is clamped
    // to its size.
    const qsizetype bodyBytes = response.closeAfterBodyBytes >= 0
                                    ? std::min(response.closeAfterBodyBytes, response.body.size())
                                    : response.body.size();
    out += response.body.left(bodyBytes);
    return out;
}

}  // namespace

// ---- Response and Request helpers ----

HttpTestServer::Response HttpTestServer::Response::ok(const QByteArray& body, const QByteArray& contentType) {
    Response response;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return response;
}

HttpTestServer::Response HttpTestServer::Response::withStatus(int status, const QByteArray& body) {
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return response;
}

// A redirect carries no body, only the Location header.
HttpTestServer::Response HttpTestServer::Response::redirect(const QByteArray& location, int status) {
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Location"), location));
    return response;
}

// Each modifier returns a changed copy, so the modifiers chain, as in
// ok(b).delayed(100).dripping(5), and the original is left untouched.
HttpTestServer::Response HttpTestServer::Response::delayed(int ms) const {
    Response copy = *this;
    copy.delayMs = ms;
    return copy;
}

HttpTestServer::Response HttpTestServer::Response::cutAfter(qsizetype bodyBytes) const {
    Response copy = *this;
    copy.closeAfterBodyBytes = bodyBytes;
    return copy;
}

HttpTestServer::Response HttpTestServer::Response::dripping(int msPerByte) const {
    Response copy = *this;
    copy.dripIntervalMs = msPerByte;
    return copy;
}

// Routing uses this, so "/a?x=1" is served by the route for "/a".
QByteArray HttpTestServer::Request::path() const {
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray HttpTestServer::Request::query() const {
    const qsizetype question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

// Header names compare case-insensitively; header() returns the first match, or an empty array.
bool HttpTestServer::Request::hasHeader(const QByteArray& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QByteArray HttpTestServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Returns the value of the first pair whose key matches exactly, without URL decoding: key "b" in
// "a=1&b=2" gives "2". A pair without '=' never matches.
QByteArray HttpTestServer::Request::queryValue(const QByteArray& key) const {
    for (const QByteArray& pair : query().split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && pair.left(equals) == key) return pair.mid(equals + 1);
    }
    return {};
}

// ---- The server ----

struct HttpTestServer::State {
    // Touched only by the server thread, so the connection list is not guarded by the mutex.
    struct Connection {
        int fd = -1;
        QByteArray input;
        QByteArray output;
        qsizetype sent = 0;
        bool answering = false;        // request complete, counted as in service
        Clock::time_point answerAt{};  // when the output may start (or go on) to go out
        qsizetype headBytes = 0;       // of output: the status line and headers
        int dripIntervalMs = 0;        // > 0: the body goes out a byte at a time
    };

    // Stays -1 when binding, listening or making the pipe failed; isListening reports this.
    int listenFd = -1;
    // The read end is polled with the sockets; one byte written to wakeWrite makes poll return so
    // the thread can stop.
    int wakeRead = -1;
    int wakeWrite = -1;
    quint16 port = 0;
    std::thread thread;

    // Guards routes, records, inService, maxInService and stopping, which the test thread also
    // reaches.
    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    QHash<QByteArray, Handler> routes;
    QList<Request> records;
    // Connections whose request was read and that are not yet released; maxInService keeps the
    // highest value reached.
    int inService = 0;
    int maxInService = 0;
    bool stopping = false;

    std::vector<Connection> connections;

    void run();
    void acceptAll();
    void onRequest(Connection& connection, qsizetype headEnd);
    bool readFrom(Connection& connection);  // false: connection to be dropped
    bool writeTo(Connection& connection);   // false: finished or dropped
    void release(Connection& connection);
};

void HttpTestServer::State::run() {
    while (true) {
        {
            const std::lock_guard lock(mutex);
            if (stopping) break;
        }
        const Clock::time_point now = Clock::now();
        // -1 blocks until a descriptor fires; a held answer lowers it to the wait until its
        // answerAt, so the thread wakes in time to send.
        int timeoutMs = -1;
        std::vector<pollfd> fds;
        fds.push_back({wakeRead, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (const Connection& c : connections) {
            short events = 0;
            // A held connection is still polled with no events, so a hang-up or error is reported
            // for it.
            if (!c.answering) {
                events = POLLIN;
            } else if (c.answerAt <= now) {
                events = POLLOUT;
            } else {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(c.answerAt - now).count();
                timeoutMs = timeoutMs < 0 ? int(wait) : std::min(timeoutMs, int(wait));
            }
            fds.push_back({c.fd, events, 0});
        }
        // A poll error other than EINTR ends the thread.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;  // woken to stop
        if (fds[1].revents & POLLIN) acceptAll();

        // Connections accepted just now sit after the polled ones and are seen next round.
        const size_t polled = fds.size() - 2;
        // Kept connections stay in their order, so each index matches fds[i + 2] in this round.
        std::vector<Connection> kept;
        kept.reserve(connections.size());
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            bool keep = true;
            const short revents = i < polled ? fds[i + 2].revents : short(0);
            if (!c.answering && (revents & (POLLIN | POLLHUP | POLLERR))) {
                keep = readFrom(c);
            } else if (c.answering && c.answerAt > now && (revents & (POLLHUP | POLLERR))) {
                keep = false;  // the client gave up while its answer was held back
            }
            // The clock is read afresh because an answerAt set by onRequest this round, even with
            // no delay, is later than `now`; the answer still goes out only when this round
            // reported POLLOUT, hang-up or error.
            if (keep && c.answering && c.answerAt <= Clock::now() &&
                (revents & (POLLOUT | POLLHUP | POLLERR)))
                keep = writeTo(c);
            if (keep)
                kept.push_back(std::move(c));
            else
                release(c);
        }
        connections = std::move(kept);
    }
    // release also decrements inService for connections that were still answering.
    for (Connection& c : connections) release(c);
    connections.clear();
}

// Accepts until accept4 fails, which on a non-blocking socket includes the case of no pending
// connection.
void HttpTestServer::State::acceptAll() {
    while (true) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Connection connection;
        connection.fd = fd;
        connections.push_back(std::move(connection));
    }
}

// Returns true while data may still come. Once a head is found the connection stops reading, so
// bytes after the blank line, such as a request body, are never read. A head over 64 KiB that has
// no blank line yet drops the connection.
bool HttpTestServer::State::readFrom(Connection& connection) {
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;  // closed before a whole request
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.input.append(buffer, qsizetype(n));
        const qsizetype headEnd = connection.input.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            onRequest(connection, headEnd);
            return true;
        }
        if (connection.input.size() > kMaxRequestHead) return false;
    }
}

// The handler runs on the server thread after the lock is released, so a handler may call the
// locking methods, such as requestCount, without deadlock.
void HttpTestServer::State::onRequest(Connection& connection, qsizetype headEnd) {
    const Request request = parseRequestHead(connection.input.left(headEnd));
    Handler handler;
    {
        const std::lock_guard lock(mutex);
        records.append(request);
        handler = routes.value(request.path());
        ++inService;
        maxInService = std::max(maxInService, inService);
    }
    requestArrived.notify_all();
    const Response response =
        handler ? handler(request) : Response::withStatus(404, "<html>not found</html>");
    connection.answering = true;
    connection.output = serialise(response);
    // The offset where the body starts; dripping uses it to send the head whole.
    connection.headBytes = connection.output.indexOf("\r\n\r\n") + 4;
    connection.dripIntervalMs = response.dripIntervalMs;
    // A negative delay is treated as zero.
    connection.answerAt = Clock::now() + std::chrono::milliseconds(std::max(0, response.delayMs));
}

// Sends the head at once, then, when dripping, one body byte per call, rescheduling answerAt and
// returning so run polls again. With a 40-byte head, body "abc" and 10 ms: 40 bytes, 'a', 10 ms,
// 'b', 10 ms, 'c', then shutdown.
bool HttpTestServer::State::writeTo(Connection& connection) {
    while (connection.sent < connection.output.size()) {
        // A dripping answer sends its head at once, then the body a byte at a time.
        const bool drips = connection.dripIntervalMs > 0;
        const bool dripping = drips && connection.sent >= connection.headBytes;
        const qsizetype end = drips && !dripping ? connection.headBytes : connection.output.size();
        const qsizetype chunk = dripping ? 1 : end - connection.sent;
        const ssize_t n = ::send(connection.fd, connection.output.constData() + connection.sent,
                                 size_t(chunk), MSG_NOSIGNAL);
        // EAGAIN or EINTR keeps the connection to resume at the next POLLOUT; other errors drop
        // it. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.sent += n;
        if (dripping && connection.sent < connection.output.size()) {
            connection.answerAt = Clock::now() + std::chrono::milliseconds(connection.dripIntervalMs);
            return true;
        }
    }
    ::shutdown(connection.fd, SHUT_WR);
    return false;
}

void HttpTestServer::State::release(Connection& connection) {
    if (connection.fd >= 0) ::close(connection.fd);
    connection.fd = -1;
    // Decrements only for answering connections, matching the increment in onRequest; clearing
    // `answering` keeps a second release from decrementing again.
    if (connection.answering) {
        const std::lock_guard lock(mutex);
        --inService;
    }
    connection.answering = false;
}

// On any failure listenFd stays -1 and no thread starts. The thread holds a reference to State,
// whose address stays fixed because it is heap-owned.
HttpTestServer::HttpTestServer() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.listenFd = bindLoopback(&s.port);
    if (s.listenFd >= 0 && ::listen(s.listenFd, SOMAXCONN) != 0) {
        ::close(s.listenFd);
        s.listenFd = -1;
    }
    int pipeFds[2];
    if (s.listenFd < 0 || ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (s.listenFd >= 0) ::close(s.listenFd);
        s.listenFd = -1;
        return;
    }
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.thread = std::thread([&s] { s.run(); });
}

// The thread is joined before the descriptors close, so it never polls a closed one.
HttpTestServer::~HttpTestServer() {
    State& s = *state_;
    if (s.thread.joinable()) {
        {
            const std::lock_guard lock(s.mutex);
            s.stopping = true;
        }
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(s.wakeWrite, &wake, 1);
        s.thread.join();
    }
    for (int fd : {s.listenFd, s.wakeRead, s.wakeWrite})
        if (fd >= 0) ::close(fd);
}

bool HttpTestServer::isListening() const {
    return state_->listenFd >= 0;
}

quint16 HttpTestServer::port() const {
    return state_->port;
}

QByteArray HttpTestServer::baseUrl() const {
    return loopbackBase(state_->port);
}

QByteArray HttpTestServer::url(const QByteArray& target) const {
    return baseUrl() + target;
}

void HttpTestServer::setRoute(const QByteArray& path, const Response& response) {
    setHandler(path, [response](const Request&) { return response; });
}

void HttpTestServer::setHandler(const QByteArray& path, Handler handler) {
    const std::lock_guard lock(state_->mutex);
    state_->routes.insert(path, std::move(handler));
}

void HttpTestServer::clearRoutes() {
    const std::lock_guard lock(state_->mutex);
    state_->routes.clear();
}

int HttpTestServer::requestCount() const {
    const std::lock_guard lock(state_->mutex);
    return int(state_->records.size());
}

int HttpTestServer::requestCount(const QByteArray& path) const {
    const std::lock_guard lock(state_->mutex);
    return int(std::count_if(state_->records.begin(), state_->records.end(),
                             [&](const Request& r) { return r.path() == path; }));
}

QList<HttpTestServer::Request> HttpTestServer::requests() const {
    const std::lock_guard lock(state_->mutex);
    return state_->records;
}

int HttpTestServer::maxConcurrent() const {
    const std::lock_guard lock(state_->mutex);
    return state_->maxInService;
}

// maxInService restarts from the connections still in service, so later readings include them.
void HttpTestServer::clearRecords() {
    const std::lock_guard lock(state_->mutex);
    state_->records.clear();
    state_->maxInService = state_->inService;
}

// Counts every recorded request, including those made before the call; returns false when the
// timeout passes first.
bool HttpTestServer::waitForRequests(int count, int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    return state_->requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                           [&] { return state_->records.size() >= count; });
}

// ---- RefusingPort ----

RefusingPort::RefusingPort() {
    fd_ = bindLoopback(&port_);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

QByteArray RefusingPort::baseUrl() const {
    return loopbackBase(port_);
}
