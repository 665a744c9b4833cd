// The embedded browser that loads contact addresses. WebEngine costs a few
// hundred megabytes and a second or so to start, so nothing here runs before
// the first contact request.
#pragma once

class QWebEngineProfile;

// Before the application object exists: lets WebEngine share the GUI's
// OpenGL contexts, as it requires when it starts later. Starts nothing.
void prepareContactBrowserBeforeApplication();

// The one profile every contact page loads in, made on the first call: kept
// in memory only (no cookies, cache or history on disk), no spell-check
// dictionaries, and WebEngine itself started without GPU, without background
// requests of its own, and without its sandbox only when running as root
// (where the sandbox cannot start).
QWebEngineProfile& contactBrowserProfile();
