// Where the windows get their sessions: the one place that knows both back
// ends. A session from makeSession works on a database file or on a server
// database, whichever the location handed to connect names (a path, or a
// "postgresql://" address), so the customer code never asks which it has.
#pragma once

#include <memory>

#include <QString>

#include "change_watch.h"
#include "session.h"

std::unique_ptr<jet::Session> makeSession();

// What tells the list that others changed the customers at `location`: a
// server's listener, or null for a file (this seat is its only writer that
// counts). It starts connecting at once and never blocks.
std::unique_ptr<jet::ChangeWatch> makeChangeWatch(const QString& location);

// True when `location` names a server database rather than a file.
bool isServerLocation(const QString& location);
// The location as it may be shown: a file's path, or a server's
// user@host:port/database without its password.
QString locationForDisplay(const QString& location);
