// jetdb: look into Jet 4 files with our own engine.
//
//   jetdb info  FILE                 format, password, user tables with row counts
//   jetdb dump  FILE TABLE           a table as TSV in primary-key order
//   jetdb query FILE 'SOURCE TEXT'   the rows a source text selects, as TSV
//   jetdb check FILE                 walks the whole file; "ok" or each inconsistency
//   jetdb create FILE                writes a new, empty program database (never over a file)
//   jetdb exec  FILE 'STATEMENT'     runs "delete * from TABLE where CONDITION"
//   jetdb import FILE TABLE < TSV    adds each row of a TSV dump in its own pass, as the
//                                    editor adds a customer; prints how many were added
//   jetdb copy [--replace] SOURCE TARGET
//                                    both tables between a file and a server database
//                                    (postgresql://...), either way, all or nothing
//
// Every command uses the program's database password (which also opens files
// without one) unless --password P is given; only create, exec and import
// write, each change in one all-or-nothing pass. Every failure prints one
// line to stderr and exits with a non-zero status.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "create_database.h"
#include "database.h"
#include "database_check.h"
#include "jetdb_copy.h"
#include "failure_cause.h"
#include "query.h"
#include "read_pass.h"
#include "row_selection.h"
#include "store_session.h"
#include "table_dump.h"
#include "tsv_import.h"

namespace {

using jet::Database;
using jet::Status;

struct Options {
    std::string password = jet::kDatabasePassword;
    std::vector<std::string> args;  // after the command name, options removed
    bool replace = false;           // copy: a target with customers is replaced
};

int fail(const std::string& message) {
    std::cerr << "jetdb: " << message << "\n";
    return 1;
}

// The cause of a failure as the program words it, then what was found.
std::string explain(const Status& status) {
    return jet::describeFailure(jet::failureCauseOf(status), status.message());
}

// Every reading command is one pass: the shared lock held throughout, and
// the file as the last whole change left it (an interrupted change rolled
// back first), exactly as the program reads it.
jet::Result<std::unique_ptr<jet::ReadPass>> openDatabase(const Options& options) {
    return jet::ReadPass::begin(*jet::osFileSystem(), options.args[0], options.password);
}

int runInfo(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explain(db.status()));
    const auto& header = (*db)->database().header();
    std::cout << "format: Jet 4 (version byte " << header.formatVersion << ")\n";
    std::cout << "code page: " << header.codePage << "\n";
    std::cout << "password: " << (header.password.empty() ? "none" : "set") << "\n";
    for (const auto& entry : (*db)->database().userTables()) {
        auto def = (*db)->database().tableDefAt(entry.tdefPage());
        if (!def) return fail(entry.name + ": " + explain(def.status()));
        long long rows = 0;
        if (Status s = (*db)->database().scanRows(*def,
                                                  [&](jet::RowId, jet::ByteView) {
                                                      ++rows;
                                                      return Status::ok();
                                                  });
            !s)
            return fail(entry.name + ": " + explain(s));
        std::cout << "table " << entry.name << ": " << rows << " rows";
        for (const auto& c : def->columns) {
            if (c.isAutoNumber()) {
                std::cout << ", next auto-number " << (static_cast<long long>(def->lastAutoNumber) + 1);
                break;
            }
        }
        std::cout << "\n";
    }
    return 0;
}

int runDump(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explain(db.status()));
    auto def = (*db)->database().tableDef(options.args[1]);
    if (!def) return fail(options.args[1] + ": " + explain(def.status()));
    if (Status s = jet::dumpTable((*db)->database(), *def, std::cout); !s)
        return fail(options.args[1] + ": " + explain(s));
    return 0;
}

int runQuery(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explain(db.status()));
    auto query = jet::parseQuery(options.args[1]);
    if (!query) return fail(explain(query.status()));
    auto selection = jet::selectRows((*db)->database(), *query);
    if (!selection) return fail(explain(selection.status()));
    if (Status s = jet::dumpRows((*db)->database(), selection->table, selection->rows, std::cout); !s)
        return fail(explain(s));
    return 0;
}

int runCheck(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explain(db.status()));
    const auto problems = jet::checkDatabase((*db)->database());
    if (problems.empty()) {
        std::cout << "ok\n";
        return 0;
    }
    for (const auto& p : problems) std::cout << p << "\n";
    return 1;
}

int runCreate(const Options& options) {
    return jet::jetdbCreate(options.args[0]);
}

int runExec(const Options& options) {
    return jet::jetdbExec(options.args[0], options.password, options.args[1], std::cout, std::cerr);
}

int runCopy(const Options& options) {
    return jetdbCopy(options.args[0], options.args[1], options.replace, options.password);
}

int runImport(const Options& options) {
    return jet::jetdbImport(options.args[0], options.password, options.args[1], std::cin, std::cout,
                            std::cerr);
}

struct Command {
    const char* name;
    const char* usage;
    std::size_t argumentCount;  // positional arguments after the command
    int (*run)(const Options&);
};

// ---------------------------------------------------------------------------
// The subcommands. Writing commands (create, exec, import) are added here as
// further entries, each a function taking the parsed Options; nothing else in
// main() needs to change.
const Command kCommands[] = {
    {"info", "info FILE", 1, runInfo},
    {"dump", "dump FILE TABLE", 2, runDump},
    {"query", "query FILE 'SOURCE TEXT'", 2, runQuery},
    {"check", "check FILE", 1, runCheck},
    {"create", "create FILE", 1, runCreate},
    {"exec", "exec FILE 'STATEMENT'", 2, runExec},
    {"import", "import FILE TABLE < ROWS.tsv", 2, runImport},
    {"copy", "copy [--replace] SOURCE TARGET", 2, runCopy},
};
// ---------------------------------------------------------------------------

// One line, like every other failure.
int usage(const std::string& problem) {
    std::string commands;
    for (const auto& c : kCommands) commands += std::string(commands.empty() ? "" : " | ") + c.usage;
    std::cerr << "jetdb: " << problem << "; usage: jetdb [--password P] " << commands << "\n";
    return 2;
}

int run(int argc, char** argv) {
    std::string commandName;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password") {
            if (i + 1 >= argc) return fail("--password needs a value");
            options.password = argv[++i];
        } else if (arg == "--replace") {
            options.replace = true;
        } else if (commandName.empty()) {
            commandName = arg;
        } else {
            options.args.push_back(arg);
        }
    }
    if (commandName.empty()) return usage("no command given");
    for (const auto& c : kCommands) {
        if (commandName != c.name) continue;
        if (options.args.size() != c.argumentCount) {
            std::cerr << "jetdb: usage: jetdb " << c.usage << "\n";
            return 2;
        }
        return c.run(options);
    }
    return usage("unknown command " + commandName);
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(std::string("internal error: ") + e.what());
    } catch (...) {
        return fail("internal error");
    }
}
