// Ends a store pass however the handler leaves it: the row set is closed and
// the connection dropped when the scope ends, early returns included.
#pragma once

#include "session.h"

class PassScope {
public:
    explicit PassScope(jet::Session& session) : session_(session) {}
    ~PassScope() {
        session_.closeRows();
        session_.disconnect();
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    jet::Session& session_;
};
