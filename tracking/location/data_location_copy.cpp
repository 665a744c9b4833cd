/*
 * Offers a one-time copy of the local file's customers into a server database that has none. The
 * function returns quietly in three cases: the file is missing, the address is not a server, or
 * the server already holds customers. Otherwise it reads all the file's tables under a wait cursor
 * and asks the user. It then writes the tables in one call, whose progress callback drives a
 * cancellable WorkProgress, and says how it ended.
 */
#include "data_location_copy.h"

#include "file_tables.h"
#include "message_box.h"
#include "server_table_copy.h"
#include "session_factory.h"
#include "store_session.h"
#include "work_progress.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

bool offerCopyToServer(const QString& filePath, const QString& serverAddress, QWidget* parent) {
    if (filePath.isEmpty() || !QFileInfo::exists(filePath) || !isServerLocation(serverAddress)) return false;
    const std::string server = serverAddress.toStdString();
    pgstore::CopyFailure failure;
    // Only a count of exactly zero goes on, so the copy never mixes into customers already on the
    // server.
    if (pgstore::countServerCustomers(server, "", failure) != 0) return false;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto tables = jet::readFileTables(filePath.toUtf8().toStdString(), jet::kDatabasePassword);
    QApplication::restoreOverrideCursor();
    if (!tables) {
        AppMessageBox::information(parent, u"本机数据库文件无法读取，没有复制到服务器：\n%1\n%2"_s.arg(
                                               QDir::toNativeSeparators(filePath),
                                               QString::fromStdString(tables.status().message())));
        return false;
    }
    const qsizetype total = qsizetype(tables->customers.size());
    // A file with no customers has nothing to offer, and the user is not asked.
    if (total == 0) return false;
    const QString shownServer = locationForDisplay(serverAddress);
    if (AppMessageBox::question(parent,
                                u"服务器上的数据库 %1 还没有客户。\n"
                                u"要把本机数据库文件中的 %2 个客户复制过去吗？"_s.arg(shownServer)
                                    .arg(total)) != AppMessageBox::Answer::Yes)
        return false;

    // The progress window lives in its own scope, so it is destroyed before the result box
    // appears.
    bool copied = false;
    bool cancelled = false;
    {
        WorkProgress progress(parent, u"正在把客户复制到服务器…"_s, total);
        copied = pgstore::writeServerTables(
            server, "", *tables, false,
            [&progress](std::size_t done) { return progress.step(qsizetype(done)); }, failure);
        cancelled = progress.cancelled();
    }
    if (copied) {
        AppMessageBox::congratulation(parent, u"已把 %1 个客户复制到服务器。"_s.arg(total));
        return true;
    }
    // One transaction: whatever stopped it, the server holds none of them.
    AppMessageBox::information(parent, cancelled ? u"复制已取消，服务器上的数据库没有改动。"_s
                                                 : u"复制没有完成，服务器上的数据库没有改动：\n%1"_s.arg(
                                                       QString::fromStdString(failure.detail)));
    return false;
}
