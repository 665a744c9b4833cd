/*
 * Reads one tbcust row into CustomerFields and runs the checking step of a writing pass. It also
 * compares a list row with the stored fields and maps a failed write's cause to a CustomerPass
 * outcome. checkStoredCustomer opens the row and asks the caller's predicate whether it is
 * unchanged. After a failed write, passAfterFailedWrite and worthOneMoreTry classify the session's
 * last failure.
 */
#include "customer_fields.h"

#include "customer_list_model.h"
#include "session.h"

using namespace Qt::StringLiterals;

namespace {

QString readText(const jet::Session& session, const char* column) {
    return QString::fromStdString(session.readText(column));
}

}  // namespace

CustomerFields readCustomerFields(const jet::Session& session) {
    CustomerFields fields;
    fields.wang = readText(session, "wang");
    fields.wang2 = readText(session, "wang2");
    fields.remark = readText(session, "bs");
    fields.time1 = session.readDate("time1");
    fields.time2 = session.readDate("time2");
    fields.time3 = session.readDate("time3");
    // Any nonzero value of yn counts as traded.
    fields.traded = session.readInteger("yn") != 0;
    return fields;
}

// Traded must be the opposite of untradedView: a traded customer in the untraded view gives false.
// In the untraded view, the last-date cell is checked against time2; otherwise it is checked
// against time3.
bool listedAsStored(const CustomerListRow& listed, const CustomerFields& stored, bool untradedView) {
    return listed.wang == stored.wang && listed.wang2 == stored.wang2 && listed.remark == stored.remark &&
           listed.lastFollowUp == stored.time2 && stored.traded != untradedView &&
           listed.firstDate == CustomerListModel::dateText(stored.time1) &&
           listed.lastDate == CustomerListModel::dateText(untradedView ? stored.time2 : stored.time3);
}

CustomerPass checkStoredCustomer(jet::Session& session, qint32 id,
                                 const std::function<bool(const CustomerFields&)>& asRead) {
    if (!session.openRows(u"tbcust where id=%1"_s.arg(id).toStdString())) return CustomerPass::Failed;
    // No row means Deleted, and asRead is not called.
    if (session.rowCount() < 1) return CustomerPass::Deleted;
    return asRead(readCustomerFields(session)) ? CustomerPass::Done : CustomerPass::Changed;
}

// InUse also maps to Failed here; worthOneMoreTry is what singles that cause out.
CustomerPass passAfterFailedWrite(const jet::Session& session) {
    switch (session.lastFailureCause()) {
        case jet::FailureCause::Changed:
            return CustomerPass::Changed;
        case jet::FailureCause::Missing:
            return CustomerPass::Deleted;
        default:
            return CustomerPass::Failed;
    }
}

bool worthOneMoreTry(const jet::Session& session) {
    return session.lastFailureCause() == jet::FailureCause::InUse;
}

QString customerChangedInEditorText() {
    return u"该客户已被其他人修改，请关闭后重新打开再保存。"_s;
}

QString customerChangedInListText() {
    return u"该客户已被其他人修改，列表已刷新，请看一下再操作。"_s;
}

QString customerDeletedText() {
    return u"该客户已被其他人删除。"_s;
}
