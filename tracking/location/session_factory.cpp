/*
 * Puts one session type in front of both stores. LocationSession checks the kind of each location
 * handed to connect() and, when the kind differs from its current back end, replaces that back end
 * with a file or server session. Every other call goes straight to the current back end. The free
 * functions build this session, build a change watch only for server locations, and classify or
 * display a location through pgstore's address rules.
 */
#include "session_factory.h"

#include "change_listener.h"
#include "pg_connection.h"
#include "server_session.h"
#include "store_session.h"

namespace {

// Hands every call to the back end of the location last connected to; the
// file's until the first connect.
class LocationSession final : public jet::Session {
public:
    // For example, a first connect to a server address finds server true and onServer_ false. The
    // file session is disconnected and replaced by a ServerSession. Later connects to any server
    // address reuse that ServerSession.
    bool connect(const std::string& location, const std::string& password) override {
        const bool server = pgstore::isServerAddress(location);
        if (server != onServer_) {
            backEnd_->disconnect();
            backEnd_ = server ? std::unique_ptr<jet::Session>(std::make_unique<pgstore::ServerSession>())
                              : std::unique_ptr<jet::Session>(std::make_unique<jet::StoreSession>());
            // The lock timeout is kept in lockTimeout_ and applied again here, so a timeout set
            // before a switch still holds on the new back end.
            backEnd_->setLockTimeout(lockTimeout_);
            onServer_ = server;
        }
        return backEnd_->connect(location, password);
    }
    bool openRows(const std::string& source) override { return backEnd_->openRows(source); }
    int rowCount() const override { return backEnd_->rowCount(); }
    std::string readText(const std::string& column) const override { return backEnd_->readText(column); }
    std::int32_t readInteger(const std::string& column) const override { return backEnd_->readInteger(column); }
    double readDate(const std::string& column) const override { return backEnd_->readDate(column); }
    bool nextRow() override { return backEnd_->nextRow(); }
    void closeRows() override { backEnd_->closeRows(); }
    void disconnect() override { backEnd_->disconnect(); }
    bool currentRowDamaged() const override { return backEnd_->currentRowDamaged(); }
    int damagedRowCount() const override { return backEnd_->damagedRowCount(); }
    bool rowSetIncomplete() const override { return backEnd_->rowSetIncomplete(); }
    std::string incompleteRowSetDetail() const override { return backEnd_->incompleteRowSetDetail(); }
    bool addRow() override { return backEnd_->addRow(); }
    bool writeText(const std::string& column, const std::string& text) override {
        return backEnd_->writeText(column, text);
    }
    bool writeFlag(const std::string& column, bool value) override { return backEnd_->writeFlag(column, value); }
    bool writeDate(const std::string& column, double value) override { return backEnd_->writeDate(column, value); }
    bool updateRow() override { return backEnd_->updateRow(); }
    bool executeStatement(const std::string& statement) override { return backEnd_->executeStatement(statement); }
    void beginBatch() override { backEnd_->beginBatch(); }
    bool commitBatch(const std::function<bool(std::size_t placed)>& progress) override {
        return backEnd_->commitBatch(progress);
    }
    void cancelBatch() override { backEnd_->cancelBatch(); }
    void setLockTimeout(std::chrono::milliseconds timeout) override {
        lockTimeout_ = timeout;
        backEnd_->setLockTimeout(timeout);
    }
    jet::FailureCause lastFailureCause() const override { return backEnd_->lastFailureCause(); }
    std::string lastFailureDetail() const override { return backEnd_->lastFailureDetail(); }

private:
    // A fresh session starts on the file back end with a 3000 ms lock timeout until the first
    // connect names a server.
    std::unique_ptr<jet::Session> backEnd_ = std::make_unique<jet::StoreSession>();
    bool onServer_ = false;
    std::chrono::milliseconds lockTimeout_{3000};
};

}  // namespace

std::unique_ptr<jet::Session> makeSession() {
    return std::make_unique<LocationSession>();
}

// A file location gets no watch, so the caller's follower rests for it.
std::unique_ptr<jet::ChangeWatch> makeChangeWatch(const QString& location) {
    if (!isServerLocation(location)) return nullptr;
    return std::make_unique<pgstore::ServerChangeWatch>(location.toStdString());
}

bool isServerLocation(const QString& location) {
    return pgstore::isServerAddress(location.toStdString());
}

// A file path is shown unchanged; only a server address is rewritten by
// pgstore::addressForDisplay.
QString locationForDisplay(const QString& location) {
    if (!isServerLocation(location)) return location;
    return QString::fromStdString(pgstore::addressForDisplay(location.toStdString()));
}
