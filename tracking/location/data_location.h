// Where the customers live: the database file (the default) or a server
// database named by a libpq address ("postgresql://qilu@shop-server/qilu").
// The environment variable QILU_DATABASE wins over the user's choice, which
// is kept in the user's settings, never in the database. A password is never
// kept: it comes from the address given in QILU_DATABASE, ~/.pgpass or a
// prompt.
#pragma once

#include <QString>

class QWidget;

// The chosen server address, or empty for the file.
QString chosenDataLocation();
// True when QILU_DATABASE decides, so that the choice window cannot.
bool dataLocationFromEnvironment();
// Keeps the choice (empty: the file). False, keeping nothing, for an address
// that carries a password.
bool saveDataLocation(const QString& location);
bool locationHasPassword(const QString& location);

// Connects once to `location` and says how it went, in one line for the
// user: empty when the connection and the tables are fine; else the address
// without its password and the cause.
QString testDataLocation(const QString& location);

// Like testDataLocation; and when the server asks for a password that neither
// the address nor ~/.pgpass gives, asks the user for it (masked, again after
// a wrong one) and keeps it in memory for this run only, so that every later
// connection to that server uses it. Empty when the server can be used.
QString connectDataLocation(const QString& location, QWidget* parent);
