// The customer tests on both back ends from one table of cases: a data row
// named "file/..." runs on a copy of the fixture file, one named "server/..."
// on a database of its own on the throw-away server (tools/with-test-server.sh
// names it in QILU_TEST_PG), the fixture copied in as "jetdb copy" does and
// the program pointed at it through QILU_DATABASE. Without a server the
// server rows skip, unless QILU_TEST_PG_REQUIRED (or CI) is set: then they
// fail. Rows without a back end in their name, and cases without rows, run
// on the file.
#pragma once

#include "gui_test_environment.h"
#include "stored_customers.h"

#include "file_tables.h"
#include "server_table_copy.h"
#include "session_factory.h"
#include "store_session.h"
#include "test_server_address.h"

#include <QString>
#include <QTest>

#include <unistd.h>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace guitest {

enum class BackEnd { File, Server };

inline constexpr std::array<BackEnd, 2> kBothBackEnds{BackEnd::File, BackEnd::Server};

inline QString backEndName(BackEnd backEnd) {
    return backEnd == BackEnd::Server ? QStringLiteral("server") : QStringLiteral("file");
}

// A data row of the running test function for one back end: "server/leap day".
inline QTestData& newRow(BackEnd backEnd, const char* name) {
    return QTest::newRow(qPrintable(backEndName(backEnd) + QLatin1Char('/') + QString::fromUtf8(name)));
}

// The rows of a case with no table of its own: one per back end.
inline void addBackEndRows() {
    QTest::addColumn<QString>("backEnd");
    for (const BackEnd backEnd : kBothBackEnds) newRow(backEnd, "") << backEndName(backEnd);
}

// The back end the running data row is for.
inline BackEnd currentBackEnd() {
    const char* tag = QTest::currentDataTag();
    return tag != nullptr && QString::fromUtf8(tag).startsWith(QLatin1String("server/")) ? BackEnd::Server
                                                                                         : BackEnd::File;
}

// An empty database on the test server, dropped with the object.
class ServerDatabase {
public:
    // Empty `error()` and a usable address() when the database was made.
    explicit ServerDatabase(const std::string& server) : server_(server) {
        static std::atomic<int> counter{0};
        name_ = "qilu_g" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        error_ = pgstore::testing::runOnServer(server_, "create database " + name_);
        if (error_.empty()) address_ = pgstore::testing::addressWithDatabase(server_, name_);
    }
    ~ServerDatabase() {
        if (!address_.empty())
            pgstore::testing::runOnServer(server_, "drop database if exists " + name_ + " with (force)");
    }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

private:
    std::string server_, name_, address_, error_;
};

// Where one case's customers live, on either back end.
class DataPlace {
public:
    enum class Outcome { Ready, NoServer, Failed };

    // Puts `fixture` (a name in the fixtures folder; empty: a database of no
    // customers) where the program of this case finds its data. Call after
    // TestEnvironment::startCase.
    Outcome install(BackEnd backEnd, const QString& fixture, const TestEnvironment& env) {
        server_.reset();
        backEnd_ = backEnd;
        qunsetenv("QILU_DATABASE");
        if (backEnd == BackEnd::File) {
            location_ = env.databasePath();
            if (fixture.isEmpty()) return Outcome::Ready;
            if (!env.installFixture(fixture))
                return fail("the fixture " + fixture.toStdString() + " is absent");
            return Outcome::Ready;
        }
        const char* server = pgstore::testing::testServerAddress();
        if (server == nullptr) return Outcome::NoServer;
        server_ = std::make_unique<ServerDatabase>(server);
        if (!server_->error().empty()) return fail("the test server cannot be used: " + server_->error());
        location_ = QString::fromStdString(server_->address());
        if (!fixture.isEmpty()) {
            auto tables = jet::readFileTables(QDir(fixturesDir()).filePath(fixture).toStdString(),
                                              jet::kDatabasePassword);
            if (!tables) return fail("the fixture cannot be read: " + tables.status().message());
            pgstore::CopyFailure failure;
            if (!pgstore::writeServerTables(server_->address(), "", *tables, false, {}, failure))
                return fail("the fixture cannot be copied in: " + failure.detail);
        }
        qputenv("QILU_DATABASE", location_.toUtf8());
        return Outcome::Ready;
    }

    BackEnd backEnd() const { return backEnd_; }
    // The file's path or the server's address, as AppState::dbPath holds it.
    const QString& location() const { return location_; }
    const QString& failure() const { return failure_; }

    // The customers a source text selects, as the database holds them.
    std::vector<StoredCustomer> stored(const QString& source) const {
        return storedCustomers(location_, source);
    }
    // Adds a customer as another seat would; its new id, or 0.
    qint32 add(const StoredCustomer& customer) const { return addStoredCustomer(location_, customer); }
    std::optional<StoredCustomer> storedById(qint32 id) const { return storedCustomer(location_, id); }

private:
    Outcome fail(const std::string& why) {
        failure_ = QString::fromStdString(why);
        return Outcome::Failed;
    }

    BackEnd backEnd_ = BackEnd::File;
    QString location_, failure_;
    std::unique_ptr<ServerDatabase> server_;
};

}  // namespace guitest

// In init(): puts the fixture on the back end of the running data row;
// without a test server the row skips, or fails when one is required.
#define QILU_INSTALL_ON_BACK_END(place, fixture, env)                                              \
    do {                                                                                           \
        switch ((place).install(guitest::currentBackEnd(), (fixture), (env))) {                    \
            case guitest::DataPlace::Outcome::Ready:                                               \
                break;                                                                             \
            case guitest::DataPlace::Outcome::NoServer:                                            \
                if (pgstore::testing::testServerRequired())                                        \
                    QFAIL("QILU_TEST_PG names no server, but the server tests must run");          \
                QSKIP("no test server: run under tools/with-test-server.sh (QILU_TEST_PG unset)"); \
            case guitest::DataPlace::Outcome::Failed:                                              \
                QFAIL(qPrintable((place).failure()));                                              \
        }                                                                                          \
    } while (false)
