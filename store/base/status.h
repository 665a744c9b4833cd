// The one result type of the engine. No exception crosses the store/ boundary:
// every fallible function returns a Status or a Result<T>, and StoreSession maps
// failures to the silent results (false, -1, default reads) that callers expect.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace jet {

class Status {
public:
    // Busy: another program holds the lock, or changed what a pass relied on.
    // ReadOnlyFile / ReadOnlyFolder: the file, or the folder that must hold
    // its journal, cannot be written. NotRegularFile: a directory, FIFO,
    // device or symlink where a plain file must be. NotDatabase: not a Jet 4
    // file this engine can open (other format, encrypted pages).
    // PermissionDenied: a file this pass must read may not be read.
    enum class Kind {
        Ok,
        NotFound,
        Corruption,
        IOError,
        WrongPassword,
        Unsupported,
        InvalidArgument,
        Busy,
        ReadOnlyFile,
        ReadOnlyFolder,
        NotRegularFile,
        NotDatabase,
        PermissionDenied,
    };

    Status() = default;
    static Status ok() { return {}; }
    static Status notFound(std::string m) { return {Kind::NotFound, std::move(m)}; }
    static Status corruption(std::string m) { return {Kind::Corruption, std::move(m)}; }
    static Status ioError(std::string m) { return {Kind::IOError, std::move(m)}; }
    static Status wrongPassword(std::string m) { return {Kind::WrongPassword, std::move(m)}; }
    static Status unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
    static Status invalidArgument(std::string m) { return {Kind::InvalidArgument, std::move(m)}; }
    static Status busy(std::string m) { return {Kind::Busy, std::move(m)}; }
    static Status readOnlyFile(std::string m) { return {Kind::ReadOnlyFile, std::move(m)}; }
    static Status readOnlyFolder(std::string m) { return {Kind::ReadOnlyFolder, std::move(m)}; }
    static Status notRegularFile(std::string m) { return {Kind::NotRegularFile, std::move(m)}; }
    static Status notDatabase(std::string m) { return {Kind::NotDatabase, std::move(m)}; }
    static Status permissionDenied(std::string m) { return {Kind::PermissionDenied, std::move(m)}; }

    bool isOk() const { return kind_ == Kind::Ok; }
    explicit operator bool() const { return isOk(); }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::string toString() const;

private:
    Status(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
    Kind kind_ = Kind::Ok;
    std::string message_;
};

inline std::string Status::toString() const {
    static const char* const names[] = {"ok",
                                        "not found",
                                        "corruption",
                                        "I/O error",
                                        "wrong password",
                                        "unsupported",
                                        "invalid argument",
                                        "busy",
                                        "read-only file",
                                        "read-only folder",
                                        "not a regular file",
                                        "not a database",
                                        "permission denied"};
    std::string s = names[static_cast<int>(kind_)];
    if (!message_.empty()) s += ": " + message_;
    return s;
}

// A value or the Status that explains why there is none.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Status status) : v_(std::move(status)) {}

    bool isOk() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return isOk(); }
    const Status& status() const {
        static const Status okStatus;
        return isOk() ? okStatus : std::get<Status>(v_);
    }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Status> v_;
};

}  // namespace jet
