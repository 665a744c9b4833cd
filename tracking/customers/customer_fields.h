// A customer as the store holds it, and the check that keeps one seat from
// writing over what another seat stored meanwhile.
//
// A handler that changes a customer someone may have changed since this seat
// read it (the editor since it opened, a list command since the list loaded)
// compares, inside its own writing pass, what it read then with what is stored
// now; only when they agree does it write. Inside the pass nothing can come
// between: the file's pass holds its lock from connect to disconnect, and the
// server refuses an update of a row changed since the pass read it
// (FailureCause::Changed, or Missing when it is gone).
#pragma once

#include <QString>

#include <functional>

struct CustomerListRow;

namespace jet {
class Session;
}

// Every column of tbcust the program writes, as read from the store.
struct CustomerFields {
    QString wang;
    QString wang2;
    QString remark;
    double time1 = 0.0;
    double time2 = 0.0;
    double time3 = 0.0;
    bool traded = false;

    bool operator==(const CustomerFields&) const = default;
};

// The current row of an open row set on tbcust.
CustomerFields readCustomerFields(const jet::Session& session);

// Whether `stored` is still what the list row showed: the IDs and the remark
// exactly, the last follow-up to the fraction of a second, the dates as the
// list shows them, and the view's side (traded or not).
bool listedAsStored(const CustomerListRow& listed, const CustomerFields& stored, bool untradedView);

// What a handler's pass over one customer came to.
enum class CustomerPass {
    Done,     // written (or, for a check alone, still as read)
    Changed,  // someone else changed the customer since this seat read it
    Deleted,  // someone else deleted it
    Failed,   // the store failed; its reason is in the session
};

// Inside a connected pass: opens "tbcust where id=N" (left open on that row
// for the writes) and tells whether the stored customer is still the one
// `asRead` accepts. Failed when the row set cannot be read.
CustomerPass checkStoredCustomer(jet::Session& session, qint32 id,
                                 const std::function<bool(const CustomerFields&)>& asRead);

// After a write of an existing customer failed: Changed or Deleted when the
// store refused it because someone else changed or deleted the row between
// this pass's read and its write, Failed otherwise.
CustomerPass passAfterFailedWrite(const jet::Session& session);

// Whether a pass that failed lost the race for the file's write lock to
// another seat's pass (each held the read lock the other waited on): run
// again, it sees what that seat stored.
bool worthOneMoreTry(const jet::Session& session);

// "该客户已被其他人修改，请关闭后重新打开再保存。" (the editor)
QString customerChangedInEditorText();
// "该客户已被其他人修改，列表已刷新，请看一下再操作。" (the list's commands)
QString customerChangedInListText();
// "该客户已被其他人删除。"
QString customerDeletedText();
