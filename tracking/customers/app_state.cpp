/*
 * Gives the two view filter values and one function-local static AppState shared by all callers;
 * resetAppState overwrites it with a default-constructed one.
 */
#include "app_state.h"

using namespace Qt::StringLiterals;

QString untradedViewFilter() {
    return u"yn=false"_s;
}

QString tradedViewFilter() {
    return u"yn=true"_s;
}

bool isUntradedView(const AppState& state) {
    return state.viewFilter == untradedViewFilter();
}

AppState& appState() {
    static AppState state;
    return state;
}

void resetAppState() {
    appState() = AppState{};
}
