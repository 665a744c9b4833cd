// Where the windows get their sessions: the one place that knows both back
// ends. A session from makeSession works on a database file or on a server
// database, whichever the location handed to connect names (a path, or a
// "postgresql://" address), so the customer code never asks which it has.
#pragma once

#include <memory>

#include <QString>

#include "store/session.h"

std::unique_ptr<jet::Session> makeSession();

// True when `location` names a server database rather than a file.
bool isServerLocation(const QString& location);
// The location as it may be shown: a file's path, or a server's
// user@host:port/database without its password.
QString locationForDisplay(const QString& location);
