// jetdb: look into Jet 4 files with our own engine.
//
//   jetdb info  FILE                 format, password, user tables with row counts
//   jetdb dump  FILE TABLE           a table as TSV in primary-key order (of a damaged
//                                    file: the rows that can be read, and what could not be)
//   jetdb query FILE 'SOURCE TEXT'   the rows a source text selects, as TSV
//   jetdb check FILE                 walks the whole file; "ok" or each inconsistency (beside
//                                    a journal set aside as damaged: what happened, what to
//                                    do, and the walk of the file as it is)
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
#include "failure_cause.h"
#include "journal.h"
#include "query.h"
#include "read_pass.h"
#include "row_selection.h"
#include "store_session.h"
#include "table_dump.h"
#include "table_scan.h"
#include "tsv_import.h"
#include "sibling_program.h"

namespace {

using jet::Database;
using jet::Status;

struct Options {
    std::string password = jet::kDatabasePassword;
    std::vector<std::string> args;  // after the command name, options removed
    bool replace = false;           // copy: a target with customers is replaced
    const char* argv0 = nullptr;    // how this program was started
    bool passwordGiven = false;
};

int fail(const std::string& message) {
    std::cerr << "jetdb: " << message << "\n";
    return 1;
}

// The cause of a failure as the program words it, then what was found.
std::string explain(const Status& status) {
    return jet::describeFailure(jet::failureCauseOf(status), status.message());
}

// The same for a reading command: on damage it says what could not be read
// (a read writes nothing, so "nothing was written" would say nothing).
std::string explainRead(const Status& status) {
    const jet::FailureCause cause = jet::failureCauseOf(status);
    if (cause != jet::FailureCause::Damaged) return explain(status);
    return "the file is damaged and could not be read: " + status.message() + "; the file was not changed";
}

// After a salvaging read: one line saying what could not be read, or nothing.
int reportIncomplete(const std::string& what, const jet::ScanDamage& damage) {
    if (!damage.incomplete()) return 0;
    return fail(what + ": the file is damaged and not every row could be read: " + damage.describe() +
                "; the rows above are those that could be read; the file was not changed");
}

// Every reading command is one pass: the shared lock held throughout, and
// the file as the last whole change left it (an interrupted change rolled
// back first), exactly as the program reads it.
jet::Result<std::unique_ptr<jet::ReadPass>> openDatabase(const Options& options) {
    return jet::ReadPass::begin(*jet::osFileSystem(), options.args[0], options.password);
}

int runInfo(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explainRead(db.status()));
    const auto& header = (*db)->database().header();
    std::cout << "format: Jet 4 (version byte " << header.formatVersion << ")\n";
    std::cout << "code page: " << header.codePage << "\n";
    std::cout << "password: " << (header.password.empty() ? "none" : "set") << "\n";
    for (const auto& entry : (*db)->database().userTables()) {
        auto def = (*db)->database().tableDefAt(entry.tdefPage());
        if (!def) return fail(entry.name + ": " + explainRead(def.status()));
        long long rows = 0;
        if (Status s = (*db)->database().scanRows(*def,
                                                  [&](jet::RowId, jet::ByteView) {
                                                      ++rows;
                                                      return Status::ok();
                                                  });
            !s)
            return fail(entry.name + ": " + explainRead(s));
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

constexpr std::size_t kDumpCachedPages = 8;

// Writes every row that can be read; a damaged file gets its rows that can
// be read on stdout and one line on stderr saying what could not be.
int runDump(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explainRead(db.status()));
    auto def = (*db)->database().tableDef(options.args[1]);
    if (!def) return fail(options.args[1] + ": " + explainRead(def.status()));
    // The dump reads the table front to back and each page about once: a
    // few cached pages do, and the memory stays small whatever the file.
    (*db)->database().pages().setCapacity(kDumpCachedPages);
    jet::ScanDamage damage;
    const Status s = jet::dumpTableSalvaging((*db)->database(), *def, std::cout, damage);
    std::cout.flush();
    if (!s) return fail(options.args[1] + ": " + explainRead(s));
    return reportIncomplete(options.args[1], damage);
}

int runQuery(const Options& options) {
    auto db = openDatabase(options);
    if (!db) return fail(options.args[0] + ": " + explainRead(db.status()));
    auto query = jet::parseQuery(options.args[1]);
    if (!query) return fail(explain(query.status()));
    auto selection = jet::selectRows((*db)->database(), *query);
    if (!selection) return fail(explainRead(selection.status()));
    jet::ScanDamage damage = selection->damage;
    const Status s =
        jet::dumpRowsSalvaging((*db)->database(), selection->table, selection->rows, std::cout, damage);
    std::cout.flush();
    if (!s) return fail(explainRead(s));
    return reportIncomplete(query->table, damage);
}

// A journal set aside as damaged blocks every pass until the user acts; check
// says so, and then walks the file as it is, so the user can decide.
int checkBesideDamagedJournal(const Options& options, const Status& damaged) {
    std::cout << explain(damaged) << "\n";
    const std::string real = jet::osFileSystem()->realPath(options.args[0]);
    auto db = Database::open(real, options.password);
    if (!db) return fail(options.args[0] + ": " + explain(db.status()));
    const auto problems = jet::checkDatabase(**db);
    std::cout << "the file as it is now: " << (problems.empty() ? "no inconsistency found" : "") << "\n";
    for (const auto& p : problems) std::cout << p << "\n";
    return 1;
}

int runCheck(const Options& options) {
    auto db = openDatabase(options);
    if (!db) {
        const std::string real = jet::osFileSystem()->realPath(options.args[0]);
        if (Status damaged = jet::checkNoDamagedJournal(*jet::osFileSystem(), real); !damaged)
            return checkBesideDamagedJournal(options, damaged);
        return fail(options.args[0] + ": " + explainRead(db.status()));
    }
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

// The copy lives in a program of its own (jetdb-copy), the only one that
// links the server client; this process becomes it.
int runCopy(const Options& options) {
    std::vector<std::string> args;
    if (options.passwordGiven) args.insert(args.end(), {"--password", options.password});
    if (options.replace) args.push_back("--replace");
    args.insert(args.end(), {options.args[0], options.args[1]});
    std::cout.flush();
    return fail(runSiblingProgram(options.argv0, "jetdb-copy", args));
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
    options.argv0 = argc > 0 ? argv[0] : nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password") {
            if (i + 1 >= argc) return fail("--password needs a value");
            options.password = argv[++i];
            options.passwordGiven = true;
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
