/*
 * Keeps a replaceable clock in a function-local static; while it is empty, currentDateTime reads
 * the system's local time.
 */
#include "clock.h"

namespace {

std::function<QDateTime()>& replacementClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QDateTime currentDateTime() {
    const auto& clock = replacementClock();
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClockForTests(std::function<QDateTime()> clock) {
    replacementClock() = std::move(clock);
}
