#include "customer_editor.h"

#include "account_list.h"
#include "app_state.h"
#include "customer_editor_window.h"
#include "customer_fields.h"
#include "customer_links.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "last_account.h"
#include "main_list.h"
#include "message_box.h"
#include "our_accounts.h"
#include "pass_scope.h"
#include "source_text.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "text_number.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The customer `id` as stored now, read in one pass of `session`. Nothing
// (and the user told why) when it cannot be read, is gone, or is damaged.
std::optional<CustomerFields> readCustomerToEdit(AppState& state, const MainList& list, qint32 id) {
    jet::Session& session = list.session;
    std::optional<CustomerFields> fields;
    QString refusal;
    CustomerPass found = CustomerPass::Failed;
    if (session.connect(state.dbPath.toStdString(), jet::kDatabasePassword)) {
        PassScope pass(session);
        found = checkStoredCustomer(session, id, [&fields](const CustomerFields& stored) {
            fields = stored;
            return true;
        });
        if (found == CustomerPass::Done && session.currentRowDamaged()) refusal = damagedCustomerMessage();
    }
    if (found == CustomerPass::Failed)
        refusal = u"没有打开该客户："_s + storeFailureReason(session, state.dbPath);
    if (found == CustomerPass::Deleted) refusal = customerDeletedText();
    if (refusal.isEmpty()) return fields;
    AppMessageBox::information(&list.window, refusal);
    if (found == CustomerPass::Deleted) reloadCustomerList(state, list);
    return std::nullopt;
}

// Selects the account equal to the stored one. One our list does not hold
// (renamed or removed since) is shown as stored, as an item of its own, so
// that an unchanged save keeps it and the user sees it and may choose
// another: a look-alike of our list would move the customer unasked. An
// empty account selects none: a customer stored without one must have one
// chosen.
void selectStoredAccount(QComboBox& combo, const QString& account) {
    int index = -1;
    for (int i = 0; i < combo.count() && index < 0 && !account.isEmpty(); ++i)
        if (combo.itemText(i) == account) index = i;
    if (index < 0 && !account.isEmpty()) {
        combo.addItem(account);
        index = combo.count() - 1;
        combo.setItemData(index, u"不在“我们的旺旺”列表中，按原样保存"_s, Qt::ToolTipRole);
    }
    combo.setCurrentIndex(index);
}

enum class PassResult { Written, Duplicate, Changed, Deleted, NotWritten };

struct PassOutcome {
    PassResult result = PassResult::NotWritten;
    QString failureReason;  // why nothing was written, worded while the pass is still open
    bool lostRace = false;  // another seat's pass held the file: worth one more try
};

struct TypedCustomer {
    QString wang;
    QString wang2;
    double time1 = 0.0;
    double time2 = 0.0;
    QString remark;
};

PassOutcome writeCustomer(const AppState& state, jet::Session& session, bool newMode,
                          const TypedCustomer& customer) {
    const auto notWritten = [&session, &state] {
        return PassOutcome{PassResult::NotWritten, storeFailureReason(session, state.dbPath),
                           worthOneMoreTry(session)};
    };
    const auto refusedOnCheck = [&](CustomerPass check) {
        if (check == CustomerPass::Changed) return PassOutcome{PassResult::Changed, {}, false};
        if (check == CustomerPass::Deleted) return PassOutcome{PassResult::Deleted, {}, false};
        return notWritten();
    };
    if (!session.connect(state.dbPath.toStdString(), jet::kDatabasePassword)) return notWritten();
    PassScope pass(session);
    const QString samePair =
        u"tbcust where wang="_s + textLiteral(customer.wang) + u" and wang2="_s + textLiteral(customer.wang2);
    if (newMode) {
        if (!session.openRows(samePair.toStdString())) return notWritten();
        if (session.rowCount() > 0) return {PassResult::Duplicate, {}, false};
        if (!session.addRow()) return notWritten();
    } else {
        if (!session.openRows((samePair + u" and id<>%1"_s.arg(state.editId)).toStdString()))
            return notWritten();
        if (session.rowCount() > 0) return {PassResult::Duplicate, {}, false};
        session.closeRows();
        // Whatever someone else stored since the editor opened is not
        // written over: the save is refused and the editor keeps its text.
        const CustomerPass check = checkStoredCustomer(
            session, state.editId, [&state](const CustomerFields& stored) { return stored == state.editOpened; });
        if (check != CustomerPass::Done) return refusedOnCheck(check);
    }
    // A write that fails leaves nothing pending that updateRow could store
    // half: the row is then not stored at all.
    bool written = session.writeText("wang", customer.wang.toStdString());
    written = session.writeText("wang2", customer.wang2.toStdString()) && written;
    written = session.writeDate("time1", customer.time1) && written;
    written = session.writeDate("time2", customer.time2) && written;
    written = session.writeText("bs", customer.remark.toStdString()) && written;
    if (written && session.updateRow()) return {PassResult::Written, {}, false};
    // A server checks the pair and the row again as it stores them.
    if (session.lastFailureCause() == jet::FailureCause::Duplicate) return {PassResult::Duplicate, {}, false};
    if (!newMode) return refusedOnCheck(passAfterFailedWrite(session));
    return notWritten();
}

bool isNewMode(CustomerEditorWindow& editor) {
    return editor.state().editMode == newEditMode();
}

// Answers the editor's buttons and boxes with the handlers below, runs its
// creation steps and shows it until it closes.
void runEditor(CustomerEditorWindow& editor) {
    QObject::connect(&editor.saveButton(), &QPushButton::clicked, &editor,
                     [&editor] { saveCustomer(editor); });
    QObject::connect(&editor.contactButton(), &QPushButton::clicked, &editor,
                     [&editor] { contactEditedCustomer(editor); });
    QObject::connect(&editor.accountsButton(), &QPushButton::clicked, &editor,
                     [&editor] { openOurAccountsFromEditor(editor); });
    for (QDateTimeEdit* box : {&editor.firstDateEdit(), &editor.secondDateEdit()})
        QObject::connect(box, &QDateTimeEdit::dateTimeChanged, &editor,
                         [&editor] { updateTrackedDays(editor); });
    QObject::connect(&editor, &CustomerEditorWindow::customerEditLeft, &editor,
                     [&editor] { customerEditLostFocus(editor); });
    setUpEditor(editor);
    editor.exec();
}

QString tooLongMessage(const QString& field) {
    return u"%1最多只能有%2个字，请改短后再保存！"_s.arg(field).arg(kAccountTextLimit);
}

}  // namespace

QString newEditMode() {
    return u"新建"_s;
}

QString modifyEditMode() {
    return u"修改"_s;
}

QString editorAccountsCaller() {
    return u"新建修改"_s;
}

void openEditorForNew(AppState& state, const MainList& list) {
    state.editMode = newEditMode();
    state.editId = 0;
    CustomerEditorWindow editor(state, list);
    runEditor(editor);
}

void openEditorForModify(AppState& state, const MainList& list) {
    const int row = selectedListRow(list);
    if (row < 0) return;
    if (selectedCustomerDamaged(list)) {
        AppMessageBox::information(&list.window, damagedCustomerMessage());
        return;
    }
    const qint32 id = textToInteger(list.model.cellText(row, CustomerListModel::IdColumn));
    // What is stored now, not the list's copy: the list may be older than
    // another seat's save, and an unchanged save would undo it.
    const std::optional<CustomerFields> stored = readCustomerToEdit(state, list, id);
    if (!stored) return;
    state.editMode = modifyEditMode();
    state.editId = id;
    state.editOpened = *stored;
    CustomerEditorWindow editor(state, list);
    runEditor(editor);
}

void setUpEditor(CustomerEditorWindow& editor) {
    AppState& state = editor.state();
    fillAccountCombo(state, editor.storeSession(), editor.accountCombo());
    if (isNewMode(editor)) {
        editor.setWindowTitle(u"添加新客户"_s);
        editor.trackedDaysLabel().hide();
        state.editId = 0;
        // Most customers of a seat come in on the same account of ours.
        const QString last = lastSavedAccount();
        if (!last.isEmpty())
            editor.accountCombo().setCurrentIndex(editor.accountCombo().findText(last, Qt::MatchExactly));
        return;
    }
    editor.setWindowTitle(u"修改客户信息"_s);
    editor.trackedDaysLabel().show();
    const CustomerFields& stored = state.editOpened;
    editor.customerEdit().setText(stored.wang);
    selectStoredAccount(editor.accountCombo(), stored.wang2);
    editor.setStoredDate(editor.firstDateEdit(), stored.time1);
    editor.setStoredDate(editor.secondDateEdit(), stored.time2);
    editor.setStoredRemark(stored.remark);
    updateTrackedDays(editor);
}

bool saveCustomer(CustomerEditorWindow& editor) {
    AppState& state = editor.state();
    QLineEdit& customerEdit = editor.customerEdit();
    customerEdit.setText(cleanCustomerId(customerEdit.text()));

    TypedCustomer customer;
    customer.wang = customerEdit.text();
    customer.wang2 =
        editor.accountCombo().currentIndex() < 0 ? QString() : editor.accountCombo().currentText();
    if (customer.wang.isEmpty()) {
        AppMessageBox::information(&editor, u"客户的旺旺号还没输入哦！"_s);
        return false;
    }
    if (customer.wang2.isEmpty()) {
        AppMessageBox::information(&editor, u"该客户是在我们哪家店？哪一个旺旺号上咨询的呢？！"_s);
        return false;
    }
    if (customer.wang.size() > kAccountTextLimit) {
        AppMessageBox::information(&editor, tooLongMessage(u"客户旺旺号"_s));
        return false;
    }
    if (customer.wang2.size() > kAccountTextLimit) {
        AppMessageBox::information(&editor, tooLongMessage(u"我们的旺旺号"_s));
        return false;
    }
    customer.time1 = editor.dateToStore(editor.firstDateEdit());
    customer.time2 = editor.dateToStore(editor.secondDateEdit());
    customer.remark = editor.remarkToStore();

    const bool newMode = isNewMode(editor);
    PassOutcome outcome = writeCustomer(state, editor.storeSession(), newMode, customer);
    if (outcome.lostRace) outcome = writeCustomer(state, editor.storeSession(), newMode, customer);
    switch (outcome.result) {
        case PassResult::Duplicate:
            AppMessageBox::information(
                &editor, newMode ? u"请勿重复添加客户！"_s : u"您修改后的客户已存在，请勿重复添加！"_s);
            return false;
        case PassResult::Changed:
        case PassResult::Deleted:
            AppMessageBox::information(&editor, outcome.result == PassResult::Changed ? customerChangedInEditorText()
                                                                                      : customerDeletedText());
            reloadCustomerList(state, editor.mainList());
            return false;
        case PassResult::NotWritten:
            AppMessageBox::information(&editor, u"客户资料没有保存："_s + outcome.failureReason);
            return false;
        case PassResult::Written:
            break;
    }
    rememberSavedAccount(customer.wang2);
    AppMessageBox::congratulation(&editor, u"保存成功！"_s);
    reloadCustomerList(state, editor.mainList());
    editor.accept();
    return true;
}

qint32 trackedDays(const QDateTime& first, const QDateTime& second) {
    const double days = std::trunc(double(first.msecsTo(second)) / 86400000.0 + 1.0);
    constexpr double lowest = std::numeric_limits<qint32>::min();
    constexpr double highest = std::numeric_limits<qint32>::max();
    return qint32(std::clamp(days, lowest, highest));
}

void updateTrackedDays(CustomerEditorWindow& editor) {
    const qint32 days = trackedDays(editor.firstDateEdit().dateTime(), editor.secondDateEdit().dateTime());
    editor.trackedDaysLabel().setText(u"已跟踪了：%1天"_s.arg(days));
}

void customerEditLostFocus(CustomerEditorWindow& editor) {
    QLineEdit& box = editor.customerEdit();
    const QString cleaned = cleanCustomerId(box.text());
    if (cleaned != box.text()) box.setText(cleaned);
    editor.contactButton().setVisible(!cleaned.isEmpty());
}

void contactEditedCustomer(CustomerEditorWindow& editor) {
    contactCustomer(editor.customerEdit().text());
}

void openOurAccountsFromEditor(CustomerEditorWindow& editor) {
    AppState& state = editor.state();
    state.accountsCaller = editorAccountsCaller();
    if (openOurAccountsWindow(state, editor))
        fillAccountCombo(state, editor.storeSession(), editor.accountCombo());
}
