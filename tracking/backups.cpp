/*
 * Finds, makes, prunes and restores the dated copies of the database kept in a backups folder
 * beside it, and shows the restore dialog. The date in each backup's name is the only source of
 * its time and order: backupFiles lists matching files newest first, pruneBackups deletes
 * everything past the first keep entries of that order, and listBackups adds customer counts by
 * opening each file. makeDailyBackup and restoreBackup both write into the folder and then prune.
 * The dialog's list rows match backups_ index for index, which chosen relies on.
 */
#include "tracking/backups.h"

#include "store/database_backup.h"
#include "store/store_session.h"
#include "tracking/app_state.h"
#include "tracking/clock.h"
#include "tracking/customer_list.h"
#include "tracking/customer_list_model.h"
#include "tracking/main_list.h"
#include "tracking/message_box.h"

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

using namespace Qt::StringLiterals;

namespace {

std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// "tbcust-20261212.db" (daily) or "tbcust-20261212-093000.db" (before a restore).
const QRegularExpression& backupNamePattern() {
    static const QRegularExpression pattern(u"^tbcust-(\\d{8})(?:-(\\d{6}))?\\.db$"_s);
    return pattern;
}

// Names that do not match, or whose digits are not a real date or time such as 20261340, are not
// taken as backups. A daily name gets 00:00 as its time.
std::optional<QDateTime> madeFromName(const QString& name) {
    const QRegularExpressionMatch m = backupNamePattern().match(name);
    if (!m.hasMatch()) return std::nullopt;
    const QDate day = QDate::fromString(m.captured(1), u"yyyyMMdd"_s);
    const QTime time = m.captured(2).isEmpty() ? QTime(0, 0) : QTime::fromString(m.captured(2), u"HHmmss"_s);
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(day, time);
}

// Backup files beside the database, newest first; customers not counted.
std::vector<BackupFile> backupFiles(const QString& dbPath) {
    std::vector<BackupFile> files;
    const QDir folder(backupFolderFor(dbPath));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (auto made = madeFromName(name)) files.push_back({folder.filePath(name), *made, -1});
    }
    // entryList has already sorted by name, and the stable sort keeps that order among equal
    // times.
    std::stable_sort(files.begin(), files.end(),
                     [](const BackupFile& a, const BackupFile& b) { return a.made > b.made; });
    return files;
}

QString backupText(const BackupFile& backup) {
    // A restore copy saved at exactly 00:00:00 is shown with its date alone, like a daily backup.
    const QString when = backup.made.time() == QTime(0, 0) ? backup.made.toString(u"yyyy-MM-dd"_s)
                                                           : backup.made.toString(u"yyyy-MM-dd HH:mm:ss"_s);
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

std::vector<BackupFile> listBackups(const QString& dbPath) {
    std::vector<BackupFile> files = backupFiles(dbPath);
    for (BackupFile& file : files) {
        const jet::Result<int> customers = jet::countCustomers(nativePath(file.path), jet::kDatabasePassword);
        file.customers = customers ? *customers : -1;
    }
    return files;
}

void pruneBackups(const QString& dbPath, int keep) {
    const std::vector<BackupFile> files = backupFiles(dbPath);
    // A negative keep counts as 0 and deletes every backup; daily and restore copies count toward
    // keep together.
    for (size_t i = size_t(std::max(keep, 0)); i < files.size(); ++i) QFile::remove(files[i].path);
}

DailyBackup makeDailyBackup(const QString& dbPath, const QDateTime& now) {
    // Finding today's file already present returns before pruning, so pruning runs only after a
    // new copy has been made.
    if (!QFileInfo::exists(dbPath)) return DailyBackup::AlreadyMade;
    const QString folder = backupFolderFor(dbPath);
    const QString target = QDir(folder).filePath(dailyBackupName(now.date()));
    if (QFileInfo::exists(target)) return DailyBackup::AlreadyMade;
    if (!QDir().mkpath(folder)) return DailyBackup::Failed;
    if (!jet::copyDatabaseConsistently(nativePath(dbPath), nativePath(target), jet::kDatabasePassword))
        return DailyBackup::Failed;
    pruneBackups(dbPath);
    return DailyBackup::Made;
}

QString dailyBackupFailedText() {
    return u"今天的数据库备份没有做成（备份文件夹无法写入，或数据库文件无法打开）。"_s;
}

bool restoreBackup(const QString& dbPath, const QString& backupPath, const QDateTime& now) {
    const QString folder = backupFolderFor(dbPath);
    if (!QDir().mkpath(folder)) return false;
    // The seconds in the name keep two restores on the same day from sharing a file. The copy made
    // at now sorts first, so the later prune keeps it while keep is at least 1.
    const QString keep = QDir(folder).filePath(u"tbcust-"_s + now.toString(u"yyyyMMdd-HHmmss"_s) + u".db"_s);
    const jet::Status kept =
        jet::copyDatabaseConsistently(nativePath(dbPath), nativePath(keep), jet::kDatabasePassword);
    // A current file that does not open is kept as it is, byte for byte: it
    // may be all that is left of some customers.
    if (!kept && (kept.kind() == jet::Status::Kind::Busy || !QFile::copy(dbPath, keep))) return false;
    if (!jet::replaceDatabase(nativePath(backupPath), nativePath(dbPath), jet::kDatabasePassword))
        return false;
    pruneBackups(dbPath);
    return true;
}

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
    // Items are added in the order of backups_, so row n of the list is backups_[n]; a backup that
    // did not open is shown but cannot be selected.
    for (const BackupFile& backup : backups_) {
        auto* item = new QListWidgetItem(backupText(backup), list_);
        if (backup.customers < 0) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* restore = buttons->button(QDialogButtonBox::Ok);
    restore->setObjectName(u"restoreButton"_s);
    restore->setText(u"恢复"_s);
    // Starts disabled because the list opens with no current row; from then on it follows
    // chosen().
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
    // The count is checked again, so a backup that did not open never counts as a choice, even if
    // its row becomes current.
    if (row < 0 || size_t(row) >= backups_.size() || backups_[size_t(row)].customers < 0) return nullptr;
    return &backups_[size_t(row)];
}

void openRestoreBackupWindow(AppState& state, const MainList& list) {
    // Does nothing while the customer list is loading; a successful restore ends by reloading that
    // list.
    if (list.model.isLoading()) return;
    std::vector<BackupFile> backups = listBackups(state.dbPath);
    if (backups.empty()) {
        AppMessageBox::information(&list.window, u"还没有备份。"_s);
        return;
    }
    RestoreBackupWindow window(std::move(backups), &list.window);
    if (window.exec() != QDialog::Accepted || !window.chosen()) return;
    const BackupFile backup = *window.chosen();
    const QString question =
        u"确定要用这个备份替换现在的数据库吗？\n%1\n\n现在的数据库会先另存为一个备份。"_s.arg(
            backupText(backup));
    if (AppMessageBox::question(&list.window, question) != AppMessageBox::Answer::Yes) return;
    if (!restoreBackup(state.dbPath, backup.path, currentDateTime())) {
        AppMessageBox::information(&list.window,
                                   u"备份没有恢复：数据库文件或备份文件夹无法写入，"
                                   u"或者数据库正被其他程序使用。现在的数据库保持原样。"_s);
        return;
    }
    AppMessageBox::congratulation(&list.window, u"恢复成功！"_s);
    reloadCustomerList(state, list);
}
