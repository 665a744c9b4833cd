// The main window on a 1366x768 screen at scale 1.5 (911x512 logical
// pixels, smaller than the window's design size): it opens within the
// screen, its status bar with the find box and "待跟进" on it, and a
// screenshot is kept in the build folder.
#include "gui_test_environment.h"

#include "app_state.h"
#include "main_window.h"
#include "startup.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

class MainWindowScaledTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithinTheScreen();
};

void MainWindowScaledTest::opensWithinTheScreen() {
    if (!guitest::haveFixture(u"tbcust-small.db"_s))
        QSKIP("the shared fixtures folder is absent; nothing to show");
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 1.5);
    const QRect available = screen->availableGeometry();
    QVERIFY(available.height() < MainWindow::kDesignSize.height());

    guitest::TestEnvironment& env = guitest::environment();
    env.startCase();
    QVERIFY(env.installFixture(u"tbcust-small.db"_s));
    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())));
    // The find box and the due toggle stand whole on the screen.
    for (QWidget* w : {static_cast<QWidget*>(&window.findEdit()),
                       static_cast<QWidget*>(window.findChild<QToolButton*>(u"dueFollowUpsButton"_s)),
                       static_cast<QWidget*>(&window.moreFunctionsButton())}) {
        QVERIFY(w && w->isVisible());
        QVERIFY2(available.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())),
                 qPrintable(w->objectName()));
    }
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(u"main_window_1366x768_scale1.5.png"_s);
    QVERIFY(window.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

int main(int argc, char** argv) {
    // A 1366x768 screen at scale 1.5, set before the application starts.
    QTemporaryDir screenDir;
    guitest::useOffscreenScreen(screenDir.path(), QSize(1366, 768));
    qputenv("QT_SCALE_FACTOR", "1.5");
    guitest::TestEnvironment environment;
    prepareContactBrowserBeforeApplication();
    QApplication app(argc, argv);
    useChineseThroughout(app);
    MainWindowScaledTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_scaled_test.moc"
