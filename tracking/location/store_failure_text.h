// Why a store pass on `location` (AppState::dbPath of the pass: a path or a
// server address) failed, as one sentence for the user's message box. The
// handlers that write say "not saved" and add this reason. A server is named
// by its address without the password.
#pragma once

#include <QString>

namespace jet {
class Session;
}

QString storeFailureReason(const jet::Session& session, const QString& location);
