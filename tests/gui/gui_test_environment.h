// Shared set-up of the GUI tests: a private runtime folder, a private data
// folder standing in for the program's folder, message boxes that answer
// themselves, a browser that only records, and network addresses that point
// at 127.0.0.1. Also reads the expected customer list from a fixture's .tsv.
#pragma once

#include "app_state.h"
#include "default_browser.h"
#include "message_box.h"
#include "open_file_dialog.h"
#include "save_file_dialog.h"

#include "chinese_locale.h"
#include "contact_browser.h"
#include "customer_list_model.h"
#include "http_test_server.h"
#include "list_load_progress.h"
#include "presence.h"
#include "presence_cache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace guitest {

// Makes the offscreen platform show one screen of `size` (at scale 1),
// described in a file written into `folder`. Call before the application object.
inline void useOffscreenScreen(const QString& folder, QSize size) {
    const QString path = QDir(folder).filePath(QStringLiteral("offscreen-screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

inline QString fixturesDir() {
    return QStringLiteral(QILU_FIXTURES_DIR);
}

inline bool haveFixture(const QString& name) {
    return QFile::exists(QDir(fixturesDir()).filePath(name));
}

// One per test program, made by QILU_GUI_TEST_MAIN before the application
// object: XDG_RUNTIME_DIR private (0700), message boxes and the browser in
// test mode, every request refused until a test says otherwise.
class TestEnvironment {
public:
    TestEnvironment() {
        QFile::setPermissions(runtimeDir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));
        // Settings kept per user (the window's place) stay within the test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(runtimeDir_.path()));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen screen is 800x600 unless told otherwise, smaller than
        // the main window's design size: tests get a common desktop screen.
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
            useOffscreenScreen(runtimeDir_.path(), QSize(1920, 1080));
        AppMessageBox::setTestMode(true);
        AppSaveFileDialog::setTestMode(true);
        AppOpenFileDialog::setTestMode(true);
        // The user's settings go to the private folder, never to the real ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runtimeDir_.path());
        setBrowserOpenerForTests([this](const QString& address) { openedUrls.append(address); });
        setNetwork(refusingPort_.baseUrl());
        current() = this;
    }
    ~TestEnvironment() {
        setBrowserOpenerForTests({});
        current() = nullptr;
    }

    static TestEnvironment*& current() {
        static TestEnvironment* environment = nullptr;
        return environment;
    }

    // Call from init(): a fresh data folder, fresh state, network refused.
    void startCase() {
        // Each case starts as a fresh seat: no window place, no last account.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("qilu"), QStringLiteral("qilu"))
            .clear();
        dataDir_ = std::make_unique<QTemporaryDir>();
        qputenv("QILU_DATA_DIR", QFile::encodeName(dataDir_->path()));
        // The file in that folder, unless the case points at a server itself.
        qunsetenv("QILU_DATABASE");
        setNetwork(refusingPort_.baseUrl());
        resetAppState();
        AppMessageBox::clearHistory();
        AppSaveFileDialog::clearHistory();
        AppOpenFileDialog::clearHistory();
        QSettings().clear();
        openedUrls.clear();
        setBrowserMissingForTests(false);
        // Each case asks its own service afresh.
        presenceCache().clear();
    }

    // Where presence requests and the maker's files are asked for.
    void setNetwork(const QByteArray& baseUrl) {
        qputenv("QILU_WANGWANG_URL", baseUrl);
        qputenv("QILU_MAKER_URL", baseUrl);
    }

    QString dataDir() const { return dataDir_->path(); }
    QString databasePath() const { return QDir(dataDir()).filePath(QStringLiteral("tbcust.db")); }

    // Copies a fixture to the data folder as a writable tbcust.db; false when it is absent.
    bool installFixture(const QString& name) const {
        return QFile::copy(QDir(fixturesDir()).filePath(name), databasePath()) &&
               QFile::setPermissions(databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    }

    QByteArray databaseBytes() const {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool installBytes(const QByteArray& bytes) const {
        QFile file(databasePath());
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QStringList openedUrls;

private:
    RefusingPort refusingPort_;
    QTemporaryDir runtimeDir_;
    std::unique_ptr<QTemporaryDir> dataDir_;
};

// A whole GIF that is not the offline picture (one palette entry differs):
// what the service answers for an ID that is online.
inline QByteArray onlineBadgeImage() {
    QByteArray picture = offlineBadgeImage();
    picture[13 + 3 * 31] = char(0x10);
    return picture;
}

// A presence service with every kind of answer: IDs beginning with "tb" are
// offline, "xy" gets an error page, every other ID answers with an online badge.
inline HttpTestServer::Response mixedPresenceAnswer(const HttpTestServer::Request& request) {
    const QByteArray uid = request.queryValue("uid");
    if (uid.startsWith("tb")) return HttpTestServer::Response::ok(offlineBadgeImage(), "image/gif");
    if (uid == "xy") return HttpTestServer::Response::withStatus(404, "no such user");
    return HttpTestServer::Response::ok(onlineBadgeImage(), "image/gif");
}

// Waits (at most `timeoutMs`) until the list's presence answers are all in.
inline bool waitForPresence(CustomerListModel& model, int timeoutMs = 20000) {
    return QTest::qWaitFor([&model] { return !ListLoadProgress::of(model).isRunning(); }, timeoutMs);
}

// Selects the line of `view` (through any filtering model) that shows
// customer `id`; false when none does.
inline bool selectListedCustomer(QTableView& view, qint32 id) {
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        if (view.model()->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toInt() == id) {
            view.selectRow(r);
            return true;
        }
    }
    return false;
}

// The status text mixedPresenceAnswer gives an ID.
inline QString mixedPresenceText(const QString& wang) {
    if (wang.startsWith(QLatin1String("tb"))) return QString();
    if (wang == QLatin1String("xy")) return QStringLiteral("未知");
    return QStringLiteral("在线");
}

// One customer as the list should show it.
struct ExpectedRow {
    qint32 id = 0;
    QString wang, wang2, firstDate, lastDate, remark;
};

// "2014-03-05 10:00:00" as the list shows the day: "2014-3-5"; no value: empty.
inline QString listDateText(const QString& tsvDate) {
    if (tsvDate.isEmpty()) return QString();
    const QStringList ymd = tsvDate.left(10).split(QLatin1Char('-'));
    return QStringLiteral("%1-%2-%3").arg(ymd[0].toInt()).arg(ymd[1].toInt()).arg(ymd[2].toInt());
}

inline QString unescapeTsv(const QString& field) {
    QString text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar c = field[++i];
            text += c == QLatin1Char('n') ? QChar(u'\n') : c == QLatin1Char('r') ? QChar(u'\r')
                  : c == QLatin1Char('t') ? QChar(u'\t') : c;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The list of a view computed from a fixture's .tsv: the view's customers,
// highest id first, dates as the list writes them.
inline std::vector<ExpectedRow> expectedList(const QString& fixtureName, bool untradedView) {
    QFile file(QDir(fixturesDir()).filePath(fixtureName + QStringLiteral(".tsv")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QStringList header = lines.value(0).split(QLatin1Char('\t'));
    auto column = [&header](const char* name) { return header.indexOf(QLatin1String(name)); };
    std::vector<ExpectedRow> rows;
    for (qsizetype i = 1; i < lines.size() && !lines[i].startsWith(QLatin1String("---")); ++i) {
        if (lines[i].isEmpty()) continue;
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        const bool traded = f[column("yn")] == QLatin1String("1");
        if (traded == untradedView) continue;
        ExpectedRow row;
        row.id = f[column("id")].toInt();
        row.wang = unescapeTsv(f[column("wang")]);
        row.wang2 = unescapeTsv(f[column("wang2")]);
        row.firstDate = listDateText(f[column("time1")]);
        row.lastDate = listDateText(f[column(untradedView ? "time2" : "time3")]);
        row.remark = unescapeTsv(f[column("bs")]);
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const ExpectedRow& a, const ExpectedRow& b) { return a.id > b.id; });
    return rows;
}

inline TestEnvironment& environment() {
    return *TestEnvironment::current();
}

}  // namespace guitest

// Like QTEST_MAIN, with the test environment in place before the application starts.
#define QILU_GUI_TEST_MAIN(TestClass)               \
    int main(int argc, char** argv) {               \
        guitest::TestEnvironment environment;       \
        prepareContactBrowserBeforeApplication();   \
        QApplication app(argc, argv);               \
        useChineseThroughout(app);                  \
        TestClass test;                             \
        QTEST_SET_MAIN_SOURCE_PATH                  \
        return QTest::qExec(&test, argc, argv);     \
    }
