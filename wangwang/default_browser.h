// Handing a web address to the desktop's default browser. The call returns at
// once and nothing about the outcome is observed.
#pragma once

#include <QString>

#include <functional>

void openInDefaultBrowser(const QString& address);

// Replaces the browser (tests record the addresses instead of opening them);
// an empty function puts the desktop's browser back.
void setBrowserOpenerForTests(std::function<void(const QString&)> opener);
