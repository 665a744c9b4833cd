#include "default_browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

std::function<void(const QString&)>& replacementOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

}  // namespace

void openInDefaultBrowser(const QString& address) {
    if (const auto& opener = replacementOpener()) {
        opener(address);
        return;
    }
    // Tolerant parsing keeps the percent escapes the address already carries.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void setBrowserOpenerForTests(std::function<void(const QString&)> opener) {
    replacementOpener() = std::move(opener);
}
