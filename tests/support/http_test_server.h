// A small HTTP server on 127.0.0.1 for tests of the program's network code
// (presence check, version check, fetchUrl).
//
// It runs on a thread of its own, so the thread under test may block in a
// request, or run a whole list load, while the server answers. Each path gets
// a fixed answer (status, body, delay, cut-off body, redirect) or a handler;
// every request is recorded with its request line and headers, and the server
// counts how many requests it was answering at the same time.
//
//     HttpTestServer server;
//     server.setRoute("/hygl/var.txt", HttpTestServer::Response::ok("3.1"));
//     qputenv("QILU_MAKER_URL", server.baseUrl());
//     ... run the code under test ...
//     QCOMPARE(server.requestCount("/hygl/var.txt"), 1);
//     QCOMPARE(server.requests().first().header("Accept"), QByteArray("*/*"));
//
// A path without a route is answered "404 Not Found". Every answer is an
// HTTP/1.0 answer that ends by closing the connection. RefusingPort gives a
// loopback port on which connections are refused.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

#include <functional>
#include <memory>

class HttpTestServer {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Response {
        int status = 200;
        QByteArray body;
        HeaderList headers;  // sent after the status line, before Content-Length
        int delayMs = 0;     // wait this long after the request has arrived before answering
        // When >= 0: send only this many bytes of the body (Content-Length still
        // announces all of it), then close: a transfer broken part-way.
        qsizetype closeAfterBodyBytes = -1;
        bool sendContentLength = true;  // false: the body ends where the connection closes
        // When > 0: after the head, the body goes out one byte per this many
        // milliseconds (a server that drips its answer).
        int dripIntervalMs = 0;

        static Response ok(const QByteArray& body,
                           const QByteArray& contentType = "application/octet-stream");
        static Response withStatus(int status, const QByteArray& body = {});
        static Response redirect(const QByteArray& location, int status = 302);
        Response delayed(int ms) const;
        Response cutAfter(qsizetype bodyBytes) const;
        Response dripping(int msPerByte) const;
    };

    struct Request {
        QByteArray requestLine;  // e.g. "GET /realonline.aw?v=2&uid=abc HTTP/1.0"
        QByteArray method;
        QByteArray target;  // path and query as sent
        QByteArray version;
        HeaderList headers;  // in the order received

        QByteArray path() const;   // target up to '?'
        QByteArray query() const;  // after '?', empty when none
        bool hasHeader(const QByteArray& name) const;
        QByteArray header(const QByteArray& name) const;  // case-insensitive name; empty when missing
        // Value of one query parameter, still percent-encoded as sent; empty when missing.
        QByteArray queryValue(const QByteArray& key) const;
    };

    // Called on the server thread for every request to its path.
    using Handler = std::function<Response(const Request&)>;

    // Listens at once on 127.0.0.1, on a port the system chooses.
    HttpTestServer();
    // Stops the thread and closes every connection, answered or not.
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    QByteArray baseUrl() const;                      // "http://127.0.0.1:<port>"
    QByteArray url(const QByteArray& target) const;  // baseUrl() + target

    // Routes are matched on the path alone (no query); the last setting wins.
    void setRoute(const QByteArray& path, const Response& response);
    void setHandler(const QByteArray& path, Handler handler);
    void clearRoutes();

    int requestCount() const;
    int requestCount(const QByteArray& path) const;
    QList<Request> requests() const;
    // The most requests that were being answered at the same moment (from a
    // request's arrival until its answer was sent or its connection dropped).
    int maxConcurrent() const;
    void clearRecords();
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// So that answers can be columns of data-driven tests.
Q_DECLARE_METATYPE(HttpTestServer::Response)

// A loopback port on which connections are refused: a socket is bound to it
// but never listens, so no one else can take the port while this object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    quint16 port() const { return port_; }
    QByteArray baseUrl() const;  // "http://127.0.0.1:<port>"

private:
    int fd_ = -1;
    quint16 port_ = 0;
};
