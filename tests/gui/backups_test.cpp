// Daily backups and their restore: one backup per day made at start-up before
// anything writes, pruned to the newest 14, a failure noted once in the status
// bar without stopping the start; "恢复备份…" lists the backups with dates and
// customer counts and restores one byte for byte after a Yes, keeping the
// earlier file as a backup of its own.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/store_session.h"
#include "tracking/app_state.h"
#include "tracking/backups.h"
#include "tracking/clock.h"
#include "tracking/customer_list_model.h"
#include "tracking/follow_up.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
const QDateTime kDay1(QDate(2026, 12, 12), QTime(8, 30));

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class BackupsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oneBackupPerDay();
    void keepsTheNewestFourteen();
    void failedBackupIsNotedAndStartGoesOn();
    void restoreReplacesTheFileAndKeepsTheEarlierOne();
    void restoreAnsweredNoChangesNothing();
    void withoutBackupsNothingToRestore();

private:
    void start(const QDateTime& now);
    QString backupsDir() const { return backupFolderFor(env_.databasePath()); }
    QStringList backupNames() const { return QDir(backupsDir()).entryList(QDir::Files, QDir::Name); }

    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void BackupsTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to back up");
}

void BackupsTest::init() {
    env_.startCase();
    QVERIFY(env_.installFixture(kFixture));
}

void BackupsTest::cleanup() {
    window_.reset();
    setClockForTests({});
}

void BackupsTest::start(const QDateTime& now) {
    setClockForTests([now] { return now; });
    window_.reset();
    resetAppState();
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void BackupsTest::oneBackupPerDay() {
    const QByteArray original = env_.databaseBytes();
    start(kDay1);
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261212.db"_s)), original);

    // A change, then a second start the same day: today's backup stays as it was.
    window_->customerListView().selectRow(0);
    guitest::answerModalWindow<FollowUpWindow>(
        [](FollowUpWindow& w) { w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
    QVERIFY(env_.databaseBytes() != original);
    start(kDay1.addSecs(3600));
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261212.db"_s)), original);

    start(kDay1.addDays(1));
    QCOMPARE(backupNames(), (QStringList{u"tbcust-20261212.db"_s, u"tbcust-20261213.db"_s}));
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261213.db"_s)), env_.databaseBytes());
}

void BackupsTest::keepsTheNewestFourteen() {
    QVERIFY(QDir().mkpath(backupsDir()));
    // Twenty older backups, and files that are not ours.
    for (int i = 0; i < 20; ++i) {
        QFile old(QDir(backupsDir()).filePath(dailyBackupName(kDay1.date().addDays(-20 + i))));
        QVERIFY(old.open(QIODevice::WriteOnly));
    }
    for (const QString& other : {u"notes.txt"_s, u"tbcust-2026.db"_s}) {
        QFile file(QDir(backupsDir()).filePath(other));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    start(kDay1);
    QStringList expected = {u"notes.txt"_s, u"tbcust-2026.db"_s};
    for (int i = -13; i <= 0; ++i) expected.append(dailyBackupName(kDay1.date().addDays(i)));
    expected.sort();
    QCOMPARE(backupNames(), expected);
}

void BackupsTest::failedBackupIsNotedAndStartGoesOn() {
    // A file where the folder should be.
    QFile blocker(backupsDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    start(kDay1);
    QCOMPARE(window_->statusText(1), dailyBackupFailedText());
    QCOMPARE(window_->customerListModel().rowCount(), int(guitest::expectedList(kFixture, true).size()));
    QVERIFY(AppMessageBox::history().isEmpty());
}

void BackupsTest::restoreReplacesTheFileAndKeepsTheEarlierOne() {
    start(kDay1);
    const QString backup = QDir(backupsDir()).filePath(u"tbcust-20261212.db"_s);
    // Today's list loses a customer after the backup.
    jet::StoreSession s;
    QVERIFY(s.connect(env_.databasePath().toStdString(), jet::kDatabasePassword));
    QVERIFY(s.executeStatement("delete * from tbcust where id=4"));
    s.disconnect();
    const QByteArray changed = env_.databaseBytes();
    const int listed = int(guitest::expectedList(kFixture, true).size());

    const QDateTime restoreTime = kDay1.addSecs(2 * 3600 + 5);
    setClockForTests([restoreTime] { return restoreTime; });
    QStringList shown;
    guitest::answerModalWindow<RestoreBackupWindow>([&shown](RestoreBackupWindow& w) {
        for (int i = 0; i < w.backupList().count(); ++i) shown.append(w.backupList().item(i)->text());
        w.backupList().setCurrentRow(0);
        w.findChild<QPushButton*>(u"restoreButton"_s)->click();
    });
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();

    QCOMPARE(shown,
             QStringList{u"2026-12-12    %1 个客户"_s.arg(guitest::expectedList(kFixture, true).size() +
                                                          guitest::expectedList(kFixture, false).size())});
    QCOMPARE(AppMessageBox::history().size(), 2);
    QVERIFY(AppMessageBox::history()[0].startsWith(u"温馨提示：|确定要用这个备份替换现在的数据库吗？"_s));
    QCOMPARE(AppMessageBox::history()[1], u"恭喜：|恢复成功！"_s);
    QCOMPARE(env_.databaseBytes(), bytesOf(backup));
    QCOMPARE(backupNames(), (QStringList{u"tbcust-20261212-103005.db"_s, u"tbcust-20261212.db"_s}));
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261212-103005.db"_s)), changed);
    QCOMPARE(window_->customerListModel().rowCount(), listed);  // the list shows the restored file
}

void BackupsTest::restoreAnsweredNoChangesNothing() {
    start(kDay1);
    jet::StoreSession s;
    QVERIFY(s.connect(env_.databasePath().toStdString(), jet::kDatabasePassword));
    QVERIFY(s.executeStatement("delete * from tbcust where id=4"));
    s.disconnect();
    const QByteArray changed = env_.databaseBytes();
    guitest::answerModalWindow<RestoreBackupWindow>([](RestoreBackupWindow& w) {
        w.backupList().setCurrentRow(0);
        w.findChild<QPushButton*>(u"restoreButton"_s)->click();
    });
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::No);
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();
    QCOMPARE(env_.databaseBytes(), changed);
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
}

void BackupsTest::withoutBackupsNothingToRestore() {
    start(kDay1);
    QDir(backupsDir()).removeRecursively();
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|还没有备份。"_s});
}

QILU_GUI_TEST_MAIN(BackupsTest)
#include "backups_test.moc"
