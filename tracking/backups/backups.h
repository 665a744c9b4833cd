// Daily backups of tbcust.db and their restore.
//
// Backups live in the folder "backups" beside the database: the first start
// of each day copies the file there (under the engine's shared lock) and
// walks the copy with the full check. A copy that passes is a backup,
// "tbcust-YYYYMMDD.db"; one that fails is kept apart as
// "tbcust-YYYYMMDD-damaged.db" and is never taken for a backup. A restore
// first saves the current file there as "tbcust-YYYYMMDD-HHMMSS.db", then
// puts the chosen backup in its place.
//
// Pruning keeps the newest kKeptBackups backups dated up to today, today's
// among them, and as many damaged copies apart from them. It never deletes
// a file kept before a restore, nor a file dated after today: a clock set
// wrong for a while must not cost the backups of the real days.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <vector>

class QListWidget;

inline constexpr int kKeptBackups = 14;

QString backupFolderFor(const QString& dbPath);
QString dailyBackupName(QDate day);

QString damagedCopyName(QDate day);

enum class BackupKind {
    Daily,          // passed the full check when it was made
    BeforeRestore,  // the file a restore replaced, kept as it was
    Damaged,        // a daily copy that failed the full check
};

struct BackupFile {
    QString path;
    QDateTime made;  // from the name: the day at 00:00 for a daily copy
    BackupKind kind = BackupKind::Daily;
    bool afterToday = false;  // dated after the day it was listed on
    int customers = -1;       // -1 when the file does not open or was not counted
};

// The files of the backups folder, newest first. Backups are counted
// (customers); damaged copies are not. `today` tells which are dated after it.
std::vector<BackupFile> listBackups(const QString& dbPath, QDate today);

// Deletes daily backups dated up to `today` beyond the newest `keep` (at
// least one: the newest is always kept), and damaged copies likewise among
// themselves. Files kept before a restore and files dated after today stay.
void pruneBackups(const QString& dbPath, QDate today, int keep = kKeptBackups);

// Removes the pieces copies killed midway left: the restore's beside the
// database (unless a restore of another program is running) and those in
// the backups folder of days before `today` (today's is replaced by the next
// copy of the day anyway).
void removeInterruptedCopies(const QString& dbPath, QDate today);

enum class DailyBackup { Made, Damaged, AlreadyMade, Failed };

// Makes today's backup unless today's backup or damaged copy exists, then
// prunes. Damaged when the copy failed the full check and was kept apart.
// Never touches the database beyond reading it. A database that does not
// exist yet is AlreadyMade: there is nothing to keep.
DailyBackup makeDailyBackup(const QString& dbPath, const QDateTime& now);

// The status bar's notes when today's backup could not be made, and when
// the copy failed the full check and was kept apart as `day`'s damaged copy.
QString dailyBackupFailedText();
QString dailyBackupDamagedText(QDate day);

// Saves the current database as a backup of its own, then replaces it with
// `backupPath`. False, with the database unchanged, when either step fails.
bool restoreBackup(const QString& dbPath, const QString& backupPath, const QDateTime& now);

// Lists the backups with their dates and customer counts, those dated after
// today marked as such; "恢复" is enabled for a backup that opens and is not
// a damaged copy.
class RestoreBackupWindow : public QDialog {
    Q_OBJECT
public:
    RestoreBackupWindow(std::vector<BackupFile> backups, QWidget* parent);
    // The chosen backup, or nullptr.
    const BackupFile* chosen() const;
    QListWidget& backupList() { return *list_; }

private:
    std::vector<BackupFile> backups_;
    QListWidget* list_ = nullptr;
};

// The window of "恢复备份…" over `parent`, for the database at `dbPath`: says
// "还没有备份。" when there is none; after a choice and a Yes to the
// question, restores. True when a backup took the database's place (the
// caller then reloads the list).
bool openRestoreBackupWindow(const QString& dbPath, QWidget& parent);
