// Opening a web page for the user: handed to the desktop's default browser,
// and when the desktop has none (or no handler for the address), said in a
// box that shows the address so that the user can open it by hand.
#pragma once

#include <QString>

class QWidget;

// True when the browser took the address.
bool openWebPage(QWidget* parent, const QString& address);

// "无法打开网页。请在浏览器中打开这个地址：" and the address on its own line.
QString pageNotOpenedMessage(const QString& address);
