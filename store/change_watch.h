// ChangeWatch: how a seat learns that others changed the customers it lists.
// Beside Session, and shared by the back ends in the same way: a back end
// that others can change at the same moment (a database server) has one; the
// file has none (makers hand out a null one), since its seat is the only
// writer that counts.
//
// Driven from the caller's own loop, never blocking it: wait for socket() to
// become readable (when it is not -1) and call poll(), and call poll() on a
// short timer too (every second or faster), which pings the server and
// reconnects after a loss. poll() tells when the list should be read again:
// someone committed a change, or the watch listens again after its
// connection was lost (what was announced meanwhile is gone, so the caller
// reloads once). Many changes read in one poll() give one answer.
#pragma once

#include <string>

namespace jet {

class ChangeWatch {
public:
    virtual ~ChangeWatch() = default;

    // The socket that becomes readable when the server says something, or
    // -1 while there is none (connecting again, or lost). It changes after a
    // reconnect: callers watching it compare after each poll().
    virtual int socket() const = 0;

    // Reads what arrived, pings and reconnects as due. True when the list
    // should be reloaded.
    virtual bool poll() = 0;

    // True while the watch listens for changes.
    virtual bool listening() const = 0;
};

}  // namespace jet
