// The tray icon's mouse actions. A left-button release and a left double
// click each toggle the main window once (hide it when visible, show it when
// hidden); a right-button release opens the "更多功能" menu beside the pointer.
#pragma once

#include <QPoint>
#include <QSystemTrayIcon>

class MainWindow;
class QWidget;

void toggleWindowVisibility(QWidget& window);

// `pointer` is where the mouse is, in screen coordinates.
void handleTrayActivation(MainWindow& window, QSystemTrayIcon::ActivationReason reason, QPoint pointer);
