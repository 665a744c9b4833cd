/*
 * Finds, counts, makes, prunes and restores the database's backups in the folder beside it. Every
 * listing starts from file names: backupFromName reads the date, time and kind from a name,
 * backupFiles sorts the matches newest first, and listBackups then opens each non-damaged file to
 * count its customers. makeDailyBackup copies and checks today's file, then calls pruneBackups.
 * restoreBackup keeps the current file before replacing it. openRestoreBackupWindow chains
 * listing, choosing in RestoreBackupWindow, confirming and restoring.
 */
#include "backups.h"

#include "clock.h"
#include "database_backup.h"
#include "message_box.h"
#include "store_session.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The jet calls take std::string paths, so the name is converted with Qt's file-system name
// encoding.
std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// "tbcust-20261212.db" (daily), "tbcust-20261212-093000.db" (before a
// restore) or "tbcust-20261212-damaged.db".
const QRegularExpression& backupNamePattern() {
    // Capture 1 is the day, capture 2 the time of a before-restore copy, and capture 3 the damaged
    // mark. The anchors reject names with any suffix, such as ".part".
    static const QRegularExpression pattern(u"^tbcust-(\\d{8})(?:-(\\d{6})|-(damaged))?\\.db$"_s);
    return pattern;
}

std::optional<BackupFile> backupFromName(const QDir& folder, const QString& name) {
    const QRegularExpressionMatch m = backupNamePattern().match(name);
    if (!m.hasMatch()) return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), u"yyyyMMdd"_s);
    // A name without a time gets midnight, so "tbcust-20261212.db" gives 2026-12-12 00:00. An
    // impossible date or time makes the name no backup at all.
    const QTime time = m.captured(2).isEmpty() ? QTime(0, 0) : QTime::fromString(m.captured(2), u"HHmmss"_s);
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    BackupFile file;
    file.path = folder.filePath(name);
    file.made = QDateTime(day, time);
    file.kind = !m.captured(3).isEmpty() ? BackupKind::Damaged
                : !m.captured(2).isEmpty() ? BackupKind::BeforeRestore
                                           : BackupKind::Daily;
    return file;
}

// Files of the backups folder, newest first; customers not counted.
std::vector<BackupFile> backupFiles(const QString& dbPath) {
    std::vector<BackupFile> files;
    const QDir folder(backupFolderFor(dbPath));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (auto file = backupFromName(folder, name)) files.push_back(*file);
    }
    // Sorted newest first by the time in the name. stable_sort keeps the name order from entryList
    // for equal times, such as a daily and a damaged copy of one day, both at 00:00.
    std::stable_sort(files.begin(), files.end(),
                     [](const BackupFile& a, const BackupFile& b) { return a.made > b.made; });
    return files;
}

// customers stays -1 when the count failed or was never taken, and such a file cannot be chosen.
bool restorable(const BackupFile& backup) {
    return backup.kind != BackupKind::Damaged && backup.customers >= 0;
}

QString backupText(const BackupFile& backup) {
    // A midnight time is read as a name without a time, so only the date shows. A before-restore
    // copy made at exactly 00:00:00 shows the same way.
    QString when = backup.made.time() == QTime(0, 0) ? backup.made.toString(u"yyyy-MM-dd"_s)
                                                     : backup.made.toString(u"yyyy-MM-dd HH:mm:ss"_s);
    if (backup.afterToday) when += u"（日期在今天之后）"_s;
    if (backup.kind == BackupKind::Damaged) return when + u"    已损坏，未通过完整检查"_s;
    const QString count = backup.customers >= 0 ? u"%1 个客户"_s.arg(backup.customers) : u"无法打开"_s;
    return when + u"    "_s + count;
}

}  // namespace

QString backupFolderFor(const QString& dbPath) {
    return QFileInfo(dbPath).dir().filePath(u"backups"_s);
}

QString dailyBackupName(QDate day) {
    return u"tbcust-"_s + day.toString(u"yyyyMMdd"_s) + u".db"_s;
}

QString damagedCopyName(QDate day) {
    return u"tbcust-"_s + day.toString(u"yyyyMMdd"_s) + u"-damaged.db"_s;
}

std::vector<BackupFile> listBackups(const QString& dbPath, QDate today) {
    std::vector<BackupFile> files = backupFiles(dbPath);
    for (BackupFile& file : files) {
        file.afterToday = file.made.date() > today;
        if (file.kind == BackupKind::Damaged) continue;
        // Each file is opened with the database password. A failed open or count leaves -1, which
        // restorable and backupText then treat as a file that does not open.
        const jet::Result<int> customers = jet::countCustomers(nativePath(file.path), jet::kDatabasePassword);
        file.customers = customers ? *customers : -1;
    }
    return files;
}

void pruneBackups(const QString& dbPath, QDate today, int keep) {
    // A keep below 1 is raised to 1, so the newest daily backup dated up to today always stays.
    const size_t kept = size_t(std::max(keep, 1));
    size_t daily = 0;
    size_t damaged = 0;
    for (const BackupFile& file : backupFiles(dbPath)) {
        // Future-dated files are skipped before counting, so they neither use up places nor get
        // deleted. With keep 14 and 16 daily files up to today, the 15th and 16th newest go.
        if (file.made.date() > today) continue;
        // Daily and damaged copies have separate counters. Before-restore copies match neither
        // kind, so they are never deleted here.
        if (file.kind == BackupKind::Daily && ++daily > kept) QFile::remove(file.path);
        if (file.kind == BackupKind::Damaged && ++damaged > kept) QFile::remove(file.path);
    }
}

void removeInterruptedCopies(const QString& dbPath, QDate today) {
    (void)jet::removeInterruptedReplacement(nativePath(dbPath));
    const QDir folder(backupFolderFor(dbPath));
    for (const QString& name : folder.entryList({u"*.part"_s}, QDir::Files)) {
        // chopped(5) drops ".part", turning "tbcust-20261212.db.part" into "tbcust-20261212.db". A
        // piece whose remaining name is no backup name, or one dated today, stays.
        const std::optional<BackupFile> file = backupFromName(folder, name.chopped(5));
        if (file && file->made.date() != today) QFile::remove(folder.filePath(name));
    }
}

DailyBackup makeDailyBackup(const QString& dbPath, const QDateTime& now) {
    if (!QFileInfo::exists(dbPath)) return DailyBackup::AlreadyMade;
    const QDate today = now.date();
    const QDir folder(backupFolderFor(dbPath));
    const QString target = folder.filePath(dailyBackupName(today));
    const QString damagedTarget = folder.filePath(damagedCopyName(today));
    // A damaged copy of today also counts as done, so a failed check is not retried within the
    // same day.
    if (QFileInfo::exists(target) || QFileInfo::exists(damagedTarget)) return DailyBackup::AlreadyMade;
    if (!QDir().mkpath(folder.path())) return DailyBackup::Failed;
    const jet::Result<jet::CheckedCopy> copy = jet::copyAndCheckDatabase(
        nativePath(dbPath), nativePath(target), nativePath(damagedTarget), jet::kDatabasePassword);
    if (!copy) return DailyBackup::Failed;
    // Pruning runs after any completed copy, sound or damaged, with the default kKeptBackups.
    pruneBackups(dbPath, today);
    return copy->sound ? DailyBackup::Made : DailyBackup::Damaged;
}

QString dailyBackupFailedText() {
    return u"今天的数据库备份没有做成（备份文件夹无法写入，或数据库文件无法打开）。"_s;
}

QString dailyBackupDamagedText(QDate day) {
    return u"数据库文件没有通过完整检查：今天的副本另存为 %1，不算作备份；"
           u"较早的备份都保留着，可以用“恢复备份…”恢复。"_s.arg(damagedCopyName(day));
}

bool restoreBackup(const QString& dbPath, const QString& backupPath, const QDateTime& now) {
    const QString folder = backupFolderFor(dbPath);
    if (!QDir().mkpath(folder)) return false;
    // The name carries the time of day, so listing reads it as BeforeRestore and pruning never
    // deletes it.
    const QString keep = QDir(folder).filePath(u"tbcust-"_s + now.toString(u"yyyyMMdd-HHmmss"_s) + u".db"_s);
    // On a Busy status the restore stops without a raw copy. Any other failure falls back to
    // QFile::copy, and only a failure of that copy too returns false.
    const jet::Status kept =
        jet::copyDatabaseConsistently(nativePath(dbPath), nativePath(keep), jet::kDatabasePassword);
    // A current file that does not open is kept as it is, byte for byte: it
    // may be all that is left of some customers.
    if (!kept && (kept.kind() == jet::Status::Kind::Busy || !QFile::copy(dbPath, keep))) return false;
    // Nothing is pruned here: the kept file is no daily backup and pushes none out.
    return bool(jet::replaceDatabase(nativePath(backupPath), nativePath(dbPath), jet::kDatabasePassword));
}

// Items are added in the order of backups_, so a list row is also the index into backups_. chosen
// relies on this.
RestoreBackupWindow::RestoreBackupWindow(std::vector<BackupFile> backups, QWidget* parent)
    : QDialog(parent), backups_(std::move(backups)) {
    setObjectName(u"restoreBackupWindow"_s);
    setWindowTitle(u"恢复备份"_s);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(u"选择要恢复的备份（现在的数据库会先另存为一个备份）："_s, this);
    layout->addWidget(label);
    list_ = new QListWidget(this);
    list_->setObjectName(u"backupList"_s);
    list_->setAccessibleName(u"备份"_s);
    list_->setMinimumWidth(320);
    label->setBuddy(list_);
    for (const BackupFile& backup : backups_) {
        auto* item = new QListWidgetItem(backupText(backup), list_);
        if (!restorable(backup)) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* restore = buttons->button(QDialogButtonBox::Ok);
    restore->setObjectName(u"restoreButton"_s);
    restore->setText(u"恢复"_s);
    // The Ok button starts disabled and is enabled only while chosen() finds a restorable current
    // row.
    restore->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    connect(list_, &QListWidget::currentRowChanged, this,
            [this, restore] { restore->setEnabled(chosen() != nullptr); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (chosen()) accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

const BackupFile* RestoreBackupWindow::chosen() const {
    const int row = list_->currentRow();
    // Returns null when there is no current row (-1), when the index is past the vector, or when
    // the row is not restorable. So a disabled row that still becomes current cannot be restored.
    if (row < 0 || size_t(row) >= backups_.size() || !restorable(backups_[size_t(row)])) return nullptr;
    return &backups_[size_t(row)];
}

bool openRestoreBackupWindow(const QString& dbPath, QWidget& parent) {
    // Every backup is opened and counted here, before the window shows.
    std::vector<BackupFile> backups = listBackups(dbPath, currentDateTime().date());
    if (backups.empty()) {
        AppMessageBox::information(&parent, u"还没有备份。"_s);
        return false;
    }
    RestoreBackupWindow window(std::move(backups), &parent);
    // chosen() is checked again because a row can change after the button was enabled.
    if (window.exec() != QDialog::Accepted || !window.chosen()) return false;
    // The chosen entry is copied out for the question and the restore that follow.
    const BackupFile backup = *window.chosen();
    const QString question =
        u"确定要用这个备份替换现在的数据库吗？\n%1\n\n现在的数据库会先另存为一个备份。"_s.arg(
            backupText(backup));
    if (AppMessageBox::question(&parent, question) != AppMessageBox::Answer::Yes) return false;
    // The time of the restore itself, not of the listing, names the kept copy of the current file.
    if (!restoreBackup(dbPath, backup.path, currentDateTime())) {
        AppMessageBox::information(&parent,
                                   u"备份没有恢复：数据库文件或备份文件夹无法写入，"
                                   u"或者数据库正被其他程序使用。现在的数据库保持原样。"_s);
        return false;
    }
    AppMessageBox::congratulation(&parent, u"恢复成功！"_s);
    return true;
}
