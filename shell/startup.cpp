#include "startup.h"

#include "addresses.h"
#include "app_state.h"
#include "backups.h"
#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "data_location.h"
#include "data_location_copy.h"
#include "data_location_window.h"
#include "due_follow_ups.h"
#include "ensure_database.h"
#include "fetch_in_background.h"
#include "fetch_url.h"
#include "main_window.h"
#include "main_window_commands.h"
#include "message_box.h"
#include "session_factory.h"
#include "skin_theme.h"
#include "store_session.h"
#include "text_number.h"
#include "url_encoding.h"
#include "window_placement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

constexpr double kVersionTolerance = 1e-7;

QString versionFileText(QByteArray bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromGbk(bytes) : text;
}

std::string utf8Path(const QString& path) {
    return path.toUtf8().toStdString();
}

QString cleanAbsolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

bool isNewerVersion(const QByteArray& versionFile) {
    const QString text = versionFileText(versionFile);
    return !text.isEmpty() && textToNumber(text) - kProgramVersion > kVersionTolerance;
}

void announceNewerVersion(QWidget* parent, const FetchResult& answer) {
    // An error page ("404 Not Found") must not read as version 404.
    const bool fileArrived = answer.completed && answer.httpStatus >= 200 && answer.httpStatus < 300;
    if (!fileArrived || !isNewerVersion(answer.body)) return;
    AppMessageBox::information(parent, u"请下载最新版本"_s);
    openMakerHomePage(parent);
}

void checkForNewerVersion(QWidget* parent) {
    announceNewerVersion(parent, fetchUrlDetailed(versionFileAddress()));
}

void checkForNewerVersionInBackground(QWidget& window) {
    // A child of the window: closing the window ends the request.
    auto* fetch = new BackgroundFetch(versionFileAddress(), &window);
    fetch->setObjectName(u"versionCheck"_s);
    QObject::connect(fetch, &BackgroundFetch::finished, &window, [&window, fetch](const FetchResult& answer) {
        fetch->deleteLater();
        announceNewerVersion(&window, answer);
    });
    fetch->start();
}

QString programDataDirectory() {
    const QString overridden = qEnvironmentVariable("QILU_DATA_DIR");
    return overridden.isEmpty() ? QCoreApplication::applicationDirPath() : overridden;
}

namespace {

// A server chosen for the data: used when it answers; otherwise said once,
// with the address and the cause, and the choice window opened. Never a
// silent fall back to the file. True when a server is in use, false when the
// user chose the file instead.
bool useServerDatabase(AppState& state, QString location, QWidget* parent) {
    while (isServerLocation(location)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const QString problem = connectDataLocation(location, parent);
        QApplication::restoreOverrideCursor();
        state.dbPath = location;
        if (problem.isEmpty()) return true;
        const QString said = u"无法使用数据库服务器 "_s + problem;
        AppMessageBox::information(parent, said);
        DataLocationWindow window(location, said, parent);
        if (window.exec() != QDialog::Accepted || dataLocationFromEnvironment()) return true;
        location = window.savedLocation();
    }
    return false;
}

}  // namespace

void ensureDatabase(AppState& state, QWidget* parent) {
    if (useServerDatabase(state, chosenDataLocation(), parent)) return;
    const QString fileName = QString::fromLatin1(jet::kDatabaseFileName);
    const QString programDir = programDataDirectory();
    const QString fallbackDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString programFile = cleanAbsolutePath(QDir(programDir).filePath(fileName));
    // Which files were there before a new database may be written beside them.
    const bool existedInProgramDir = QFileInfo::exists(programFile);
    const bool existedInFallbackDir =
        !fallbackDir.isEmpty() && QFileInfo::exists(QDir(fallbackDir).filePath(fileName));

    state.dbPath = QString::fromStdString(jet::ensureDatabaseFile(utf8Path(programDir), utf8Path(fallbackDir)));

    const bool existed =
        cleanAbsolutePath(state.dbPath) == programFile ? existedInProgramDir : existedInFallbackDir;
    if (!existed) return;
    std::unique_ptr<jet::Session> probe = makeSession();
    if (probe->connect(utf8Path(state.dbPath), jet::kDatabasePassword)) {
        probe->disconnect();
        return;
    }
    // Without this, a file we cannot read would look like a database whose customers were lost.
    AppMessageBox::information(parent, u"无法打开数据库文件：\n%1\n\n"
                                       u"它可能不是本软件的数据库、设有其他密码或已经损坏。"
                                       u"该文件保持原样，没有作任何改动；本次运行将不显示任何客户。"_s
                                           .arg(QDir::toNativeSeparators(state.dbPath)));
}

void backUpDatabaseOfToday(const AppState& state, MainWindow& window) {
    const QDateTime now = currentDateTime();
    removeInterruptedCopies(state.dbPath, now.date());
    switch (makeDailyBackup(state.dbPath, now)) {
        case DailyBackup::Failed:
            window.setStatusText(1, dailyBackupFailedText());
            break;
        case DailyBackup::Damaged:
            window.setStatusText(1, dailyBackupDamagedText(now.date()));
            break;
        case DailyBackup::Made:
        case DailyBackup::AlreadyMade:
            break;
    }
}

void chooseDataLocation(AppState& state, MainWindow& window) {
    DataLocationWindow chooser(state.dbPath, QString(), &window);
    if (chooser.exec() != QDialog::Accepted) return;
    const QString previous = state.dbPath;
    ensureDatabase(state, &window);
    // Moving from the file to an empty server database: its customers may come along.
    if (!isServerLocation(previous) && isServerLocation(state.dbPath))
        offerCopyToServer(previous, state.dbPath, &window);
    window.setStatusText(0, isServerLocation(state.dbPath)
                                ? u"未成交，正在跟踪的客户。（服务器：%1）"_s.arg(locationForDisplay(state.dbPath))
                                : u"未成交，正在跟踪的客户。"_s);
    window.customerFilterModel().setFollowUpDays(readFollowUpDays(window.storeSession(), state.dbPath));
    reloadCustomerList(state, window.mainList());
}

void runStartupSequence(AppState& state, MainWindow& window) {
    window.trayIcon().setToolTip(u"栖鹭淘宝客户管理系统"_s);
    window.trayIcon().show();
    window.setWindowTitle(u"栖鹭淘宝客户管理系统 V3.0"_s);
    window.setStatusText(0, u"未成交，正在跟踪的客户。"_s);
    window.setStatusText(1, u"欢迎使用《栖鹭淘宝客户管理系统》，我们绝不放弃任何一个客户！"_s);
    // The version check waits until the window is up (main.cpp): a slow maker's
    // server must not keep the window from appearing.
    state.viewFilter = untradedViewFilter();
    ensureDatabase(state, &window);
    if (isServerLocation(state.dbPath))
        window.setStatusText(0, u"未成交，正在跟踪的客户。（服务器：%1）"_s.arg(locationForDisplay(state.dbPath)));
    // Before restoreSkinTheme, the first pass that may write.
    backUpDatabaseOfToday(state, window);
    window.customerFilterModel().setFollowUpDays(readFollowUpDays(window.storeSession(), state.dbPath));
    restoreSkinTheme(state, window);
    reloadCustomerList(state, window.mainList());
}

void showMainWindow(MainWindow& window) {
    WindowPlacementRequest request;
    for (const QScreen* screen : QGuiApplication::screens())
        request.screens.append(screen->availableGeometry());
    request.primary = int(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
    const std::optional<RememberedWindow> remembered = rememberedMainWindow();
    if (remembered) request.remembered = remembered->geometry;
    request.designSize = MainWindow::kDesignSize;
    request.designOffset = MainWindow::kDesignPosition;
    request.minimumSize = window.minimumSize();
    request.frame = expectedWindowFrame();
    window.setGeometry(placeMainWindow(request));
    window.applyResizeRule();
    if (remembered && remembered->maximized) {
        window.showMaximized();
    } else {
        window.show();
        // The desktop's real frame is known once the window is up: placed
        // again with it, the frame lies on the screen too.
        const QRect inner = window.geometry();
        const QRect outer = window.frameGeometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (frame != request.frame) {
            request.frame = frame;
            window.setGeometry(placeMainWindow(request));
        }
    }
    window.customerListView().setFocus(Qt::OtherFocusReason);
}
