// What the accounts window does: opening it from the toolbar and saving it.
#pragma once

struct AppState;
class OurAccountsWindow;
class QWidget;

// "我们的旺旺": the accounts window modally over `opener`; returns when it
// has closed, true when the list was stored. (The editor, as the opener,
// refills its account list then.)
bool openOurAccountsWindow(AppState& state, QWidget& opener);

// "保存": the box's text with CR LF appended, cleaned by normalizeAccountList,
// goes back into the box and into settings row 1; then the window closes. When
// the file cannot be written a message says so and the window stays open with
// the cleaned text. True when the list was stored.
bool saveOurAccounts(OurAccountsWindow& window);
