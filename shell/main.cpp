// 栖鹭淘宝客户管理系统: creates the shared state and the main window, runs the
// start-up sequence, shows the window, asks the maker's server about a newer
// version in the background and runs the message loop until the user closes
// the window or chooses "关闭软件".
//
// Environment: QILU_DATA_DIR names the folder of tbcust.db instead of the
// program's folder; QILU_WANGWANG_URL, QILU_TAOBAO_URL and QILU_MAKER_URL
// redirect the network requests (see wangwang/addresses.h).
#include "app_state.h"
#include "chinese_locale.h"
#include "contact_browser.h"
#include "main_window.h"
#include "startup.h"
#include "window_placement.h"

#include <QApplication>

int main(int argc, char** argv) {
    // WebEngine itself starts only with the first contact request.
    prepareContactBrowserBeforeApplication();
    QApplication app(argc, argv);
    // The per-user data folder (used when the program's folder is read-only) is named after this.
    QApplication::setApplicationName(QStringLiteral("qilu"));
    // The window may hide in the tray while a small window of ours closes;
    // only closing the main window or "关闭软件" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    useChineseThroughout(app);
    resetAppState();
    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    checkForNewerVersionInBackground(window);
    const int exitCode = app.exec();
    // The next start opens where this one ended.
    rememberMainWindow(window);
    return exitCode;
}
