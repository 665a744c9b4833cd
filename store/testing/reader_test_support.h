// Helpers shared by the reading side's tests: where the reference files are,
// reading and writing whole files, temporary folders, running commands.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "bytes.h"

namespace jet::testing {

namespace fs = std::filesystem;

inline fs::path fixturesDir() {
    // A run as another user (tools/run-unprivileged-tests.sh) reads a copy
    // that user can reach.
    if (const char* dir = std::getenv("QILU_FIXTURES_DIR"); dir != nullptr && *dir != '\0') return fs::path(dir);
    return fs::path(QILU_FIXTURES_DIR);
}
inline fs::path fixture(const std::string& relative) {
    return fixturesDir() / relative;
}

inline Bytes readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string readFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every Jet file under the fixtures folder, sorted.
inline std::vector<fs::path> allDatabaseFixtures() {
    std::vector<fs::path> out;
    if (!fs::exists(fixturesDir())) return out;
    for (const auto& e : fs::recursive_directory_iterator(fixturesDir())) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".db" || ext == ".mdb")) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ =
            fs::temp_directory_path() / ("qilu-store-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command with its output captured in files of `dir`.
inline CommandResult runCommand(const std::string& command, const TempDir& dir) {
    const fs::path out = dir / "cmd.out";
    const fs::path err = dir / "cmd.err";
    const std::string full = command + " > " + shellQuote(out.string()) + " 2> " + shellQuote(err.string());
    CommandResult r;
    const int status = std::system(full.c_str());
#ifdef _WIN32
    r.exitCode = status;
#else
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    r.out = readFileText(out);
    r.err = readFileText(err);
    return r;
}

inline bool commandExists(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace jet::testing
