/*
 * Maps the session's last failure cause to one Chinese sentence for the user; only Unreachable
 * also uses the location.
 */
#include "store_failure_text.h"

#include "session_factory.h"
#include "store_session.h"

using namespace Qt::StringLiterals;

QString storeFailureReason(const jet::Session& session, const QString& location) {
    switch (session.lastFailureCause()) {
    case jet::FailureCause::Missing:
        return u"找不到数据库文件，或该客户已被删除。"_s;
    case jet::FailureCause::InUse:
        return u"数据库文件正被其他程序使用，请稍后再试。"_s;
    case jet::FailureCause::ReadOnlyFile:
        return u"数据库文件是只读的，无法写入。"_s;
    case jet::FailureCause::ReadOnlyFolder:
        return u"数据库文件所在的文件夹是只读的，无法写入。"_s;
    case jet::FailureCause::NotRegularFile:
        return u"数据库路径指向的不是普通文件。"_s;
    case jet::FailureCause::Damaged:
        return u"数据库文件已损坏，没有写入任何内容。请先备份该文件，再用 jetdb check 检查它。"_s;
    case jet::FailureCause::NotDatabase:
        return u"该文件不是本软件能读取的数据库。"_s;
    case jet::FailureCause::WrongPassword:
        return u"数据库文件的密码不符。"_s;
    case jet::FailureCause::Refused:
        return u"数据库不接受这些内容。"_s;
    case jet::FailureCause::IOError:
        return u"读写数据库文件时发生错误。"_s;
    case jet::FailureCause::PermissionDenied:
        return u"没有读取数据库文件旁日志文件的权限。"_s;
    // A server location names its address as locationForDisplay shows it. Any other location gets
    // the general network sentence.
    case jet::FailureCause::Unreachable:
        // The server by its address as shown everywhere: never the password.
        if (isServerLocation(location))
            return u"无法连接数据库服务器 %1，请检查网络和服务器后再试。"_s.arg(locationForDisplay(location));
        return u"无法连接数据库服务器，请检查网络后再试。"_s;
    case jet::FailureCause::Changed:
        return u"该客户已被其他人修改，请重新打开后再试。"_s;
    case jet::FailureCause::Duplicate:
        return u"请勿重复添加客户！"_s;
    // None falls through to the general "cannot write" sentence, as does any cause value without a
    // case above.
    case jet::FailureCause::None:
        break;
    }
    return u"数据库文件无法写入。"_s;
}
