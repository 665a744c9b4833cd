/*
 * Routes tray icon activations to the main window: clicks toggle its visibility, and the context
 * request raises a visible window and pops up its more menu beside the pointer.
 */
#include "tray.h"

#include "main_window.h"

#include <QMenu>

void toggleWindowVisibility(QWidget& window) {
    if (window.isVisible()) {
        window.hide();
    } else {
        window.show();
        window.raise();
        window.activateWindow();
    }
}

void handleTrayActivation(MainWindow& window, QSystemTrayIcon::ActivationReason reason, QPoint pointer) {
    // No activation acts while the list is loading.
    if (window.isListLoading()) return;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        toggleWindowVisibility(window);
        break;
    case QSystemTrayIcon::Context: {
        if (window.isVisible()) {
            window.raise();
            window.activateWindow();
        }
        // The menu's right edge and top stand 5 pixels left of and above the pointer.
        QMenu& menu = window.moreMenu();
        const QPoint topRight = pointer - QPoint(5, 5);
        // Example: pointer at (800, 600), a menu 200 wide: popup at (595, 595).
        menu.popup(QPoint(topRight.x() - menu.sizeHint().width(), topRight.y()));
        break;
    }
    default:
        break;
    }
}
