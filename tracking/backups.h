// Daily backups of tbcust.db and their restore.
//
// Backups live in the folder "backups" beside the database: the first start
// of each day copies the file there as "tbcust-YYYYMMDD.db" (under the
// engine's shared lock, the copy checked by opening it), and the newest
// kKeptBackups are kept. A restore first saves the current file there as
// "tbcust-YYYYMMDD-HHMMSS.db", then puts the chosen backup in its place.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <vector>

struct AppState;
struct MainList;
class QListWidget;

inline constexpr int kKeptBackups = 14;

QString backupFolderFor(const QString& dbPath);
QString dailyBackupName(QDate day);

struct BackupFile {
    QString path;
    QDateTime made;      // from the name: the day at 00:00 for a daily backup
    int customers = -1;  // -1 when the backup does not open
};

// The backups beside the database, newest first, each with its customer count.
std::vector<BackupFile> listBackups(const QString& dbPath);

// Deletes all but the newest `keep` backups beside the database.
void pruneBackups(const QString& dbPath, int keep = kKeptBackups);

enum class DailyBackup { Made, AlreadyMade, Failed };

// Makes today's backup unless it exists, then prunes. Never touches the
// database beyond reading it. A database that does not exist yet is
// AlreadyMade: there is nothing to keep.
DailyBackup makeDailyBackup(const QString& dbPath, const QDateTime& now);

// The status bar's note when today's backup could not be made.
QString dailyBackupFailedText();

// Saves the current database as a backup of its own, then replaces it with
// `backupPath`. False, with the database unchanged, when either step fails.
bool restoreBackup(const QString& dbPath, const QString& backupPath, const QDateTime& now);

// Lists the backups with their dates and customer counts; "恢复" is enabled
// for a backup that opens.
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

// The handler of "恢复备份…": says "还没有备份。" when there is none; after a
// choice and a Yes to the question, restores and reloads the list.
void openRestoreBackupWindow(AppState& state, const MainList& list);
