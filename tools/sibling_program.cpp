/*
 * Starts a program that sits beside the running one by replacing the current process with it,
 * falling back to the search path. The name goes first in a null-terminated argument array,
 * followed by args; its pointers stay valid because file and args outlive the exec calls.
 */
#include "sibling_program.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define QILU_EXECV _execv
#define QILU_EXECVP _execvp
#else
#include <unistd.h>
#define QILU_EXECV execv
#define QILU_EXECVP execvp
#endif

namespace {

namespace fs = std::filesystem;

// The folder of the running program: the kernel's own record where there is
// one, since argv[0] may be a bare name found on the search path.
fs::path ownFolder(const char* argv0) {
    std::error_code ec;
    // Where /proc/self/exe cannot be read, the folder comes from argv[0], which has no folder for
    // a bare name, and runSiblingProgram then goes to the search path.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
    return fs::path(argv0 ? argv0 : "").parent_path();
}

}  // namespace

std::string runSiblingProgram(const char* argv0, const std::string& name, const std::vector<std::string>& args) {
#ifdef _WIN32
    const std::string file = name + ".exe";
#else
    const std::string& file = name;
#endif
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const fs::path folder = ownFolder(argv0);
    if (!folder.empty()) {
        const std::string beside = (folder / file).string();
        std::error_code ec;
        if (fs::exists(beside, ec)) {
            QILU_EXECV(beside.c_str(), argv.data());
            return beside + ": " + std::strerror(errno);
        }
    }
    QILU_EXECVP(file.c_str(), argv.data());
    return file + " (installed beside jetdb) could not be started: " + std::strerror(errno);
}
