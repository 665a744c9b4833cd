// Why a store pass failed, as one sentence for the user's message box. The
// handlers that write say "not saved" and add this reason.
#pragma once

#include <QString>

namespace jet {
class Session;
}

QString storeFailureReason(const jet::Session& session);
