/*
 * Opens an address through QDesktopServices unless tests installed a replacement opener; the
 * missing-browser switch counts only while one is installed.
 */
#include "default_browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

std::function<void(const QString&)>& replacementOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}

bool& browserMissing() {
    static bool missing = false;
    return missing;
}

}  // namespace

bool openInDefaultBrowser(const QString& address) {
    if (const auto& opener = replacementOpener()) {
        // Checked before the opener runs, so a refused address is never recorded.
        if (browserMissing()) return false;
        opener(address);
        return true;
    }
    // Tolerant parsing keeps the percent escapes the address already carries.
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void setBrowserMissingForTests(bool missing) {
    browserMissing() = missing;
}

void setBrowserOpenerForTests(std::function<void(const QString&)> opener) {
    replacementOpener() = std::move(opener);
}
