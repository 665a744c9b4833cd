/*
 * Hands an address to the default browser; when that fails, shows a box with the address and
 * returns false.
 */
#include "web_page.h"

#include "default_browser.h"
#include "message_box.h"

using namespace Qt::StringLiterals;

QString pageNotOpenedMessage(const QString& address) {
    return u"无法打开网页：这台电脑上没有可用的浏览器。请在浏览器中打开这个地址：\n%1"_s.arg(address);
}

bool openWebPage(QWidget* parent, const QString& address) {
    if (openInDefaultBrowser(address)) return true;
    AppMessageBox::information(parent, pageNotOpenedMessage(address));
    return false;
}
