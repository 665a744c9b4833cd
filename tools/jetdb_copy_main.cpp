// jetdb-copy: the program behind "jetdb copy". It is the only command that
// talks to a server, so it alone links the server client library and what
// that pulls in (TLS, Kerberos, LDAP); jetdb stays small and quick to start,
// which the dump of a big file notices. Run by jetdb with the arguments it
// was given: [--password P] [--replace] SOURCE TARGET.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "jetdb_copy.h"
#include "store_session.h"

namespace {

int run(int argc, char** argv) {
    std::string password = jet::kDatabasePassword;
    bool replace = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (arg == "--replace") {
            replace = true;
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() != 2) {
        std::cerr << "jetdb: usage: jetdb copy [--replace] SOURCE TARGET\n";
        return 2;
    }
    return jetdbCopy(args[0], args[1], replace, password);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "jetdb: internal error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "jetdb: internal error\n";
    }
    return 1;
}
