#include "contact_window.h"

#include "contact_browser.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace {

QPointer<ContactWindow>& liveWindow() {
    static QPointer<ContactWindow> window;
    return window;
}

// Web addresses stay in the browser; any other scheme (the Wangwang client's
// own) is handed to the desktop, which starts whatever program owns it: once
// per contact request, however often the page tries, and never a local file.
class ContactPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    // The next hand-off to the desktop belongs to a new contact request.
    void allowOneHandOff() { handOffAllowed_ = true; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        const QString scheme = url.scheme();
        if (scheme == u"http"_s || scheme == u"https"_s || scheme == u"about"_s || scheme == u"data"_s)
            return true;
        // A page on plain HTTP must not make the desktop open files of this computer.
        if (scheme != u"file"_s && handOffAllowed_) {
            handOffAllowed_ = false;
            QDesktopServices::openUrl(url);
        }
        // Refusing is also what keeps WebEngine from launching the address a second time.
        return false;
    }

private:
    bool handOffAllowed_ = false;
};

}  // namespace

ContactWindow::ContactWindow() : QWidget(nullptr) {
    setObjectName(u"contactWindow"_s);
    setWindowTitle(QString());
    setGeometry(kWindowRect);
    // Never shown, and it must not keep the application alive or ask to be closed.
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* page = new ContactPage(&contactBrowserProfile(), this);
    // The default policy drops a redirect, refresh or script navigation to an
    // unknown scheme before acceptNavigationRequest sees it.
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    page->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);

    browser_ = new QWebEngineView(this);
    browser_->setObjectName(u"contactBrowserBox"_s);
    browser_->setPage(page);
    browser_->setGeometry(kBrowserRect);

    // Precise, so that the window never goes before its 3,000 ms are up.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kLifetimeMs);
    connect(timer_, &QTimer::timeout, this, &ContactWindow::closeForGood);
    timer_->start();

    // The browser must be gone before WebEngine shuts down with the application.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

ContactWindow& ContactWindow::obtain() {
    QPointer<ContactWindow>& window = liveWindow();
    if (window && window->closing_) delete window.data();  // finish the queued destruction first
    if (!window) window = new ContactWindow();
    return *window;
}

ContactWindow* ContactWindow::current() {
    return liveWindow().data();
}

void ContactWindow::navigate(const QUrl& address) {
    auto* page = static_cast<ContactPage*>(browser_->page());
    page->allowOneHandOff();
    page->load(address);
}

void ContactWindow::closeForGood() {
    timer_->stop();
    closing_ = true;
    deleteLater();
}
