/*
 * Returns the same sentence for any session: the file cannot be written.
 */
#include "tracking/store_failure_text.h"

#include "store/store_session.h"

using namespace Qt::StringLiterals;

QString storeFailureReason(const jet::StoreSession& /*session*/) {
    return u"数据库文件无法写入。"_s;
}
