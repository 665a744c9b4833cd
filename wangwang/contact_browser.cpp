#include "contact_browser.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Chromium switches that keep the browser to the one address it is given:
// no component, safe-browsing or variations downloads, no pings, no metrics,
// no GPU process (there may be no display at all).
constexpr const char* kChromiumFlags[] = {
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--disable-sync",
    "--disable-breakpad",
    "--metrics-recording-only",
    "--no-pings",
    "--no-default-browser-check",
    "--safebrowsing-disable-auto-update",
    "--disable-features=SafeBrowsing,Translate,MediaRouter,OptimizationHints,AutofillServerCommunication",
};

bool runningAsRoot() {
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

// WebEngine reads these when it starts, i.e. when the first profile is made.
void prepareWebEngineEnvironment() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : kChromiumFlags) {
        if (flags.contains(flag)) continue;
        if (!flags.isEmpty()) flags += ' ';
        flags += flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Chromium's sandbox refuses to run as root; as any other user it stays on.
    if (runningAsRoot()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace

void prepareContactBrowserBeforeApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile& contactBrowserProfile() {
    static QWebEngineProfile* profile = [] {
        prepareWebEngineEnvironment();
        // A profile without a storage name is off the record: nothing on disk.
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setSpellCheckEnabled(false);
        return p;
    }();
    return *profile;
}
