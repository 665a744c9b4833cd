// Handing a web address to the desktop's default browser. The call returns at
// once; what the browser then does is not observed.
#pragma once

#include <QString>

#include <functional>

// False when the desktop took nothing: no browser, or no handler for the
// address. Callers that act for the user say so (shell/web_page.h).
bool openInDefaultBrowser(const QString& address);

// Replaces the browser (tests record the addresses instead of opening them);
// an empty function puts the desktop's browser back.
void setBrowserOpenerForTests(std::function<void(const QString&)> opener);
// With a replaced browser: true makes it refuse every address (nothing is
// recorded and openInDefaultBrowser returns false), as a desktop without one would.
void setBrowserMissingForTests(bool missing);
