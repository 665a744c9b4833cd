// ChangeWatch: how a seat learns that others changed the customers it lists.
// Beside Session, and shared by the back ends in the same way: a back end
// that others can change at the same moment (a database server) has one; the
// file has none (makers hand out a null one), since its seat is the only
// writer that counts.
//
// Driven from the caller's own loop, never blocking it: wait for socket() to
// become readable (when it is not -1) and call poll(), and call poll() on a
// short timer too (every second or faster), which pings the server and
// reconnects after a loss. poll() tells what should be read again: the
// customers someone committed a change to, when the news names them, or the
// whole list (many customers at once, another table, or the watch listens
// again after its connection was lost: what was announced meanwhile is gone).
// Many changes read in one poll() give one answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// What one poll() learnt.
struct ListChanges {
    // Read the whole list again: which customers changed is not known.
    bool everything = false;
    // Otherwise the ids of the customers added, changed or deleted, or whose
    // planned follow-up changed; each once, in no particular order.
    std::vector<std::int32_t> customers;

    bool any() const { return everything || !customers.empty(); }
};

class ChangeWatch {
public:
    virtual ~ChangeWatch() = default;

    // The socket that becomes readable when the server says something, or
    // -1 while there is none (connecting again, or lost). It changes after a
    // reconnect: callers watching it compare after each poll().
    virtual int socket() const = 0;

    // Reads what arrived, pings and reconnects as due, and says what changed.
    virtual ListChanges poll() = 0;

    // True while the watch listens for changes.
    virtual bool listening() const = 0;
};

}  // namespace jet
