// ContactWindow: a window that is never shown and exists only to hold the
// embedded browser of a contact request. Loading the contact address is what
// makes the installed Wangwang client open a conversation: the page hands over
// to it by navigating to the client's own URL scheme, and that address goes
// to the desktop's URL handler (QDesktopServices::openUrl) exactly once per
// request. Local files are never handed over.
//
// At most one exists at a time. Its timer runs 3,000 ms from its creation;
// then the window queues its own destruction, browser and all. Requests made
// meanwhile reuse it without restarting the timer.
#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QUrl;
class QWebEngineView;

class ContactWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLifetimeMs = 3000;
    static constexpr QRect kWindowRect{50, 50, 380, 250};
    static constexpr QRect kBrowserRect{96, 48, 136, 112};

    // The live window, made when there is none. A window whose destruction is
    // already queued is destroyed now and a new one made.
    static ContactWindow& obtain();
    // The live window, or null; a window whose destruction is queued counts
    // until it is gone.
    static ContactWindow* current();

    // Loads the address in the browser box and returns at once.
    void navigate(const QUrl& address);

    QWebEngineView& browserBox() { return *browser_; }
    bool isClosing() const { return closing_; }

private:
    ContactWindow();
    void closeForGood();

    QWebEngineView* browser_ = nullptr;
    QTimer* timer_ = nullptr;
    bool closing_ = false;
};
