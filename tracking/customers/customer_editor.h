// What the customer editor does: opening it for a new or a listed customer,
// setting it up when it is made, and its buttons and boxes. Plain functions
// over AppState and the editor window.
#pragma once

#include <QDateTime>
#include <QString>

struct AppState;
struct MainList;
class CustomerEditorWindow;

// AppState::editMode of a new customer ("新建"); every other value means modify.
QString newEditMode();
QString modifyEditMode();  // "修改"
// AppState::accountsCaller while the accounts window is open over the editor.
QString editorAccountsCaller();  // "新建修改"

// The most characters the customer's ID and our account may have (the size
// of their Text columns).
inline constexpr int kAccountTextLimit = 50;

// "添加新客户": new mode, editId 0, and the editor modally over the main
// window; returns when it has closed.
void openEditorForNew(AppState& state, const MainList& list);

// "修改客户" and a double click on the list: the selected customer is read
// afresh from the store (every field, never the list's copy, which may be
// older than another seat's save) into editId and editOpened, then the
// editor opens modally. Without a selected row nothing opens; a customer the
// store could not give in full is refused with damagedCustomerMessage(); one
// deleted meanwhile is said to be (customerDeletedText) and the list reloads.
void openEditorForModify(AppState& state, const MainList& list);

// The creation steps, run once as the editor opens: the account
// list, the caption and, in modify mode, the customer's details as
// editOpened holds them (the dates with their time of day).
// The account selected is the one equal to the stored text; when our list
// holds none, the stored text is added as it is and selected.
void setUpEditor(CustomerEditorWindow& editor);

// "保存": cleans and checks the typed details, refuses a pair of IDs that is
// already tracked, writes the customer in one pass, says "保存成功！",
// reloads the main list and closes the editor. A modified customer is written
// only while the store still holds it as editOpened: one someone else changed
// or deleted since the editor opened is refused (customerChangedInEditorText,
// customerDeletedText) and the list reloads. A pass that lost the file's
// write lock to another seat's is run once more. Every refusal or failure
// says why in a message and leaves the editor open with everything typed.
// True when the customer was written.
bool saveCustomer(CustomerEditorWindow& editor);

// second - first in days (fraction of the times of day included) plus 1, cut
// toward zero: equal dates give 1, a second date a day later 2.
qint32 trackedDays(const QDateTime& first, const QDateTime& second);
// "已跟踪了：N天" from the two date boxes.
void updateTrackedDays(CustomerEditorWindow& editor);

// The customer box lost the focus: its text is cleaned by cleanCustomerId,
// and the contact button shows only while the box holds text.
void customerEditLostFocus(CustomerEditorWindow& editor);

// "旺旺联系客户": a conversation with whatever the customer box holds.
void contactEditedCustomer(CustomerEditorWindow& editor);

// "管理我们的旺旺": the accounts window modally over the editor; its save
// refills the editor's account list.
void openOurAccountsFromEditor(CustomerEditorWindow& editor);
