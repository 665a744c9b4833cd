// Daily backups and their restore: one backup per day made at start-up before
// anything writes, pruned to the newest 14, a failure noted once in the status
// bar without stopping the start; "恢复备份…" lists the backups with dates and
// customer counts and restores one byte for byte after a Yes, keeping the
// earlier file as a backup of its own. Over a run of faked days: a damaged
// file's copies are kept apart and push out no backup, a clock set ahead
// costs no backup of the real days, a restore deletes none, and pieces of
// copies killed midway are gone at the next start.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "backups.h"
#include "clock.h"
#include "customer_list_model.h"
#include "database.h"
#include "database_backup.h"
#include "follow_up.h"
#include "main_window.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
// Day 1 of the faked clock; its daily backup is tbcust-20261212.db.
const QDateTime kDay1(QDate(2026, 12, 12), QTime(8, 30));

// Empty when the file cannot be opened, so a missing file compares equal to an empty one.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opens and every byte is written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `good` with its customer table's definition claiming one row more than the
// pages hold: the file opens and lists its customers; only the full check
// finds the fault.
QByteArray withWrongRowCount(const QString& path, QByteArray good) {
    // Reads the definition from the file at `path` only to find where tbcust's definition page
    // lies, then changes the copy `good`; the file itself stays as it is. Returns empty if the
    // file or table cannot be read, which the caller checks.
    auto db = jet::Database::open(QFile::encodeName(path).toStdString(), jet::kDatabasePassword);
    if (!db) return {};
    auto def = (*db)->tableDef("tbcust");
    if (!def) return {};
    // The first page of the definition times the page size, plus 16, computed in qsizetype so a
    // large page number cannot overflow int.
    const qsizetype at = qsizetype(def->firstPage) * qsizetype(jet::kPageSize) + 16;
    good[at] = char(quint8(good[at]) + 1);
    return good;
}

// Sorts a copy, so a list built with << can be compared with the folder's name-ordered listing.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// Backup names of the days from `first` to `last`, oldest first.
QStringList namesOfDays(QDate first, QDate last, QString (*name)(QDate)) {
    QStringList names;
    for (QDate day = first; day <= last; day = day.addDays(1)) names.append(name(day));
    return names;
}

}  // namespace

// Each slot runs as its own case between init and cleanup, all sharing one test environment.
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
    void rulesHoldOverARunOfDays();
    void restoreDeletesNoBackup();
    void piecesOfKilledCopiesAreRemovedAtStart();

private:
    // Simulates an application start at `now`.
    void start(const QDateTime& now);
    QString backupsDir() const { return backupFolderFor(env_.databasePath()); }
    QStringList backupNames() const { return QDir(backupsDir()).entryList(QDir::Files, QDir::Name); }
    QStringList namesLike(const QString& pattern) const {
        return QDir(backupsDir()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // Opens the restore window, collects each listed text and, when `enabled` is given, whether
    // each item can be chosen, then closes the window without restoring.
    QStringList restoreWindowTexts(QList<bool>* enabled = nullptr);

    // A reference to the shared environment, which knows the database path and installs files.
    guitest::TestEnvironment& env_ = guitest::environment();
    // Owns the current main window; each start replaces it.
    std::unique_ptr<MainWindow> window_;
};

void BackupsTest::initTestCase() {
    // Skips every case of the class when the fixture is missing.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to back up");
}

void BackupsTest::init() {
    // Each case begins with startCase and a freshly installed fixture.
    env_.startCase();
    QVERIFY(env_.installFixture(kFixture));
}

void BackupsTest::cleanup() {
    // Destroys the window, then clears the faked clock for the cases after this one.
    window_.reset();
    setClockForTests({});
}

void BackupsTest::start(const QDateTime& now) {
    // The clock is set first so the start-up, and the backup it makes, see `now`. The old window
    // is destroyed before the app state is reset and a new window is built.
    setClockForTests([now] { return now; });
    window_.reset();
    resetAppState();
    window_ = std::make_unique<MainWindow>();
    // The tests here see the day's backup appear during this sequence.
    runStartupSequence(appState(), *window_);
}

void BackupsTest::oneBackupPerDay() {
    // Bytes taken before start: the backup must hold the file as it was before start-up wrote
    // anything.
    const QByteArray original = env_.databaseBytes();
    start(kDay1);
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261212.db"_s)), original);

    // A change, then a second start the same day: today's backup stays as it was.
    window_->customerListView().selectRow(0);
    // Registers the OK answer for the follow-up window before the action opens it; saving changes
    // the file.
    guitest::answerModalWindow<FollowUpWindow>(
        [](FollowUpWindow& w) { w.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    window_->findChild<QAction*>(u"followUpAction"_s)->trigger();
    QVERIFY(env_.databaseBytes() != original);
    // An hour later on the same day there is no second backup, and the first still holds the
    // original bytes, not the changed file.
    start(kDay1.addSecs(3600));
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261212.db"_s)), original);

    start(kDay1.addDays(1));
    QCOMPARE(backupNames(), (QStringList{u"tbcust-20261212.db"_s, u"tbcust-20261213.db"_s}));
    // The next day's backup holds the file as it is now, with the follow-up change.
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(u"tbcust-20261213.db"_s)), env_.databaseBytes());
}

void BackupsTest::keepsTheNewestFourteen() {
    // Twenty empty backups dated 20 to 1 days before day 1, plus two names that are not daily
    // backups; tbcust-2026.db lacks the eight-digit date.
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
    // Today's start adds a 21st backup. Only days -13 to 0 remain, 14 in all, and the foreign
    // files are left alone.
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
    // Status bar field 1 shows the failure, the customer list still loads, and no message box is
    // raised.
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
    // The number of rows the list shows for the fixture, which the restored file must show again.
    const int listed = int(guitest::expectedList(kFixture, true).size());

    // 08:30 plus 2 h 5 s is 10:30:05, the time in the name the earlier file is kept under.
    const QDateTime restoreTime = kDay1.addSecs(2 * 3600 + 5);
    setClockForTests([restoreTime] { return restoreTime; });
    QStringList shown;
    // Answers the restore window by noting its texts and restoring the first entry; the message
    // box then gets Yes.
    guitest::answerModalWindow<RestoreBackupWindow>([&shown](RestoreBackupWindow& w) {
        for (int i = 0; i < w.backupList().count(); ++i) shown.append(w.backupList().item(i)->text());
        w.backupList().setCurrentRow(0);
        w.findChild<QPushButton*>(u"restoreButton"_s)->click();
    });
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();

    // The single entry shows the date and the count of all customers in that backup, both kinds
    // from expectedList.
    QCOMPARE(shown,
             QStringList{u"2026-12-12    %1 个客户"_s.arg(guitest::expectedList(kFixture, true).size() +
                                                          guitest::expectedList(kFixture, false).size())});
    // Two boxes are shown: the confirmation first, then the success message.
    QCOMPARE(AppMessageBox::history().size(), 2);
    QVERIFY(AppMessageBox::history()[0].startsWith(u"温馨提示：|确定要用这个备份替换现在的数据库吗？"_s));
    QCOMPARE(AppMessageBox::history()[1], u"恭喜：|恢复成功！"_s);
    QCOMPARE(env_.databaseBytes(), bytesOf(backup));
    // The replaced file is kept as tbcust-20261212-103005.db, holding the changed bytes, beside
    // the daily backup.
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
    // Answering No leaves the changed file and adds no kept copy.
    QCOMPARE(env_.databaseBytes(), changed);
    QCOMPARE(backupNames(), QStringList{u"tbcust-20261212.db"_s});
}

void BackupsTest::withoutBackupsNothingToRestore() {
    start(kDay1);
    QDir(backupsDir()).removeRecursively();
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();
    // With the folder gone, the action shows one message and no restore window.
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|还没有备份。"_s});
}

QStringList BackupsTest::restoreWindowTexts(QList<bool>* enabled) {
    QStringList shown;
    guitest::answerModalWindow<RestoreBackupWindow>([&](RestoreBackupWindow& w) {
        for (int i = 0; i < w.backupList().count(); ++i) {
            shown.append(w.backupList().item(i)->text());
            if (enabled) enabled->append(w.backupList().item(i)->flags().testFlag(Qt::ItemIsEnabled));
        }
        // Closes the window without restoring anything.
        w.reject();
    });
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();
    return shown;
}

void BackupsTest::rulesHoldOverARunOfDays() {
    // Good and damaged file images. The damaged one opens and lists its customers, and only the
    // full check finds the fault.
    const QByteArray good = env_.databaseBytes();
    const QByteArray damaged = withWrongRowCount(env_.databasePath(), good);
    QVERIFY(!damaged.isEmpty());
    const QDate d0(2026, 1, 1);
    // d0 + 397: the 32 days of the first two runs, plus a year.
    const QDate ahead = d0.addDays(32 + 365);  // where a clock a year ahead puts the day after the damage

    // Runs of starts on consecutive days, each with the file as given; after
    // each run, exactly these backups and damaged copies are in the folder.
    struct Run {
        const char* what;
        QDate first;
        int days;
        bool fileDamaged;
        QStringList backups;
        QStringList damagedCopies;
    };
    // Damaged copies are pruned among themselves to 14: damaged days d0+16 to d0+31 keep copies
    // for d0+18 to d0+31.
    const QStringList damagedRun = namesOfDays(d0.addDays(18), d0.addDays(31), damagedCopyName);
    // Traced in order: 16 good days keep d0+2 to d0+15. 16 damaged days leave those alone. Three
    // days ahead push out three real ones, leaving d0+5 to d0+15 plus three ahead, 14 in all. Back
    // at d0+32 for 15 days, the newest 14 real days, d0+33 to d0+46, are kept and the three ahead
    // stay, 17 in all.
    const std::vector<Run> runs = {
        {"sixteen good days keep the newest fourteen", d0, 16, false,
         namesOfDays(d0.addDays(2), d0.addDays(15), dailyBackupName), {}},
        {"sixteen damaged days push out no backup", d0.addDays(16), 16, true,
         namesOfDays(d0.addDays(2), d0.addDays(15), dailyBackupName), damagedRun},
        {"three days a year ahead: the newest fourteen as the clock says", ahead, 3, false,
         namesOfDays(d0.addDays(5), d0.addDays(15), dailyBackupName) +
             namesOfDays(ahead, ahead.addDays(2), dailyBackupName),
         damagedRun},
        {"the clock right again: every real day kept, the ones ahead too", d0.addDays(32), 15, false,
         namesOfDays(d0.addDays(33), d0.addDays(46), dailyBackupName) +
             namesOfDays(ahead, ahead.addDays(2), dailyBackupName),
         damagedRun},
    };
    for (const Run& run : runs) {
        // Each run installs its file image once, and every start in the run backs up that file.
        QVERIFY(env_.installBytes(run.fileDamaged ? damaged : good));
        for (int i = 0; i < run.days; ++i) {
            const QDate day = run.first.addDays(i);
            start(QDateTime(day, QTime(9, 0)));
            // Today's file is always there, under the name the check gave it.
            const QString today = run.fileDamaged ? damagedCopyName(day) : dailyBackupName(day);
            QVERIFY2(QFileInfo::exists(QDir(backupsDir()).filePath(today)), qPrintable(QString::fromUtf8(run.what) + u" "_s + today));
            // The damaged notice appears in status field 1 on damaged days only.
            QCOMPARE(window_->statusText(1) == dailyBackupDamagedText(day), run.fileDamaged);
        }
        QStringList backups = run.backups;
        backups.sort();
        // The eight-? pattern matches only daily names, never kept restore copies or damaged
        // copies.
        QCOMPARE(namesLike(u"tbcust-????????.db"_s), backups);
        QCOMPARE(namesLike(u"tbcust-*-damaged.db"_s), run.damagedCopies);
        // No partial copy is left behind.
        QCOMPARE(namesLike(u"*.part"_s), QStringList());
    }
    // The newest backup holds the good file, and the newest damaged copy holds the damaged one.
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(dailyBackupName(d0.addDays(46)))), good);
    QCOMPARE(bytesOf(QDir(backupsDir()).filePath(damagedCopyName(d0.addDays(31)))), damaged);

    // Those dated ahead are listed first and said to be; damaged copies cannot be chosen.
    QList<bool> enabled;
    const QStringList shown = restoreWindowTexts(&enabled);
    // 3 ahead + 14 real + 14 damaged, listed newest date first: the dates ahead lead, real days
    // start at index 3, and damaged copies start at 17.
    QCOMPARE(shown.size(), 3 + 14 + 14);
    const QString count =
        u"%1 个客户"_s.arg(guitest::expectedList(kFixture, true).size() + guitest::expectedList(kFixture, false).size());
    QCOMPARE(shown[0], ahead.addDays(2).toString(u"yyyy-MM-dd"_s) + u"（日期在今天之后）    "_s + count);
    QCOMPARE(shown[3], d0.addDays(46).toString(u"yyyy-MM-dd"_s) + u"    "_s + count);
    QCOMPARE(shown[17], d0.addDays(31).toString(u"yyyy-MM-dd"_s) + u"    已损坏，未通过完整检查"_s);
    // The 17 backups can be chosen; the 14 damaged copies are listed but disabled.
    QCOMPARE(enabled.mid(0, 17), QList<bool>(17, true));
    QCOMPARE(enabled.mid(17), QList<bool>(14, false));
}

void BackupsTest::restoreDeletesNoBackup() {
    // kKeptBackups starts on consecutive days fill the folder to exactly the kept count.
    for (int i = 0; i < kKeptBackups; ++i) start(kDay1.addDays(i));
    const QStringList daily = namesLike(u"tbcust-????????.db"_s);
    QCOMPARE(daily.size(), kKeptBackups);

    const QDateTime restoreTime = kDay1.addDays(kKeptBackups - 1).addSecs(3600);
    setClockForTests([restoreTime] { return restoreTime; });
    guitest::answerModalWindow<RestoreBackupWindow>([](RestoreBackupWindow& w) {
        // The list runs newest first, so its last row is the oldest.
        w.backupList().setCurrentRow(w.backupList().count() - 1);  // the oldest
        w.findChild<QPushButton*>(u"restoreButton"_s)->click();
    });
    AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
    window_->findChild<QAction*>(u"restoreBackupAction"_s)->trigger();
    QCOMPARE(AppMessageBox::history().last(), u"恭喜：|恢复成功！"_s);
    // The replaced file is kept under the restore time, in yyyyMMdd-HHmmss form.
    const QString kept = u"tbcust-"_s + restoreTime.toString(u"yyyyMMdd-HHmmss"_s) + u".db"_s;
    // Restoring removes no daily backup, even when the folder is full.
    QCOMPARE(backupNames(), sorted(QStringList(daily) << kept));

    // The next day's backup pushes out the oldest daily one only; the kept file stays.
    start(kDay1.addDays(kKeptBackups));
    QCOMPARE(backupNames(),
             sorted(QStringList(daily.mid(1)) << dailyBackupName(kDay1.date().addDays(kKeptBackups)) << kept));
}

void BackupsTest::piecesOfKilledCopiesAreRemovedAtStart() {
    start(kDay1);
    const QByteArray original = env_.databaseBytes();
    // A restore piece beside the database, a piece of today's backup, and a .part file whose name
    // is not one of the program's.
    const QString restorePiece =
        QString::fromStdString(jet::partialCopyPathFor(QFile::encodeName(env_.databasePath()).toStdString()));
    const QString oldPiece = QDir(backupsDir()).filePath(dailyBackupName(kDay1.date()) + u".part"_s);
    const QString notOurs = QDir(backupsDir()).filePath(u"notes.txt.part"_s);
    for (const QString& piece : {restorePiece, oldPiece, notOurs}) QVERIFY(writeFile(piece, QByteArray(8192, 'x')));
    start(kDay1.addDays(1));
    QVERIFY(!QFileInfo::exists(restorePiece));
    QVERIFY(!QFileInfo::exists(oldPiece));
    // Only pieces with the program's names are removed; notes.txt.part stays.
    QVERIFY(QFileInfo::exists(notOurs));
    // Removing the restore piece leaves the database bytes as they were.
    QCOMPARE(env_.databaseBytes(), original);
    QCOMPARE(backupNames(), (QStringList{u"notes.txt.part"_s, u"tbcust-20261212.db"_s, u"tbcust-20261213.db"_s}));
}

QILU_GUI_TEST_MAIN(BackupsTest)
#include "backups_test.moc"
