/*
 * Records a follow-up on the selected customer. A dialog takes an optional note and an optional
 * next time. saveFollowUp writes the follow-up time, and the note as a new first remark line, only
 * while the stored row still matches the list. recordFollowUp then saves or ends the plan and
 * reloads the list. nextRowAfter must capture the neighbouring row before that reload, and
 * selectNextRow restores the selection after it.
 */
#include "follow_up.h"

#include "app_state.h"
#include "clock.h"
#include "customer_fields.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "follow_up_plans.h"
#include "main_list.h"
#include "message_box.h"
#include "pass_scope.h"
#include "plan_follow_up_window.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "text_number.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

FollowUpWindow::FollowUpWindow(const QString& customer, QWidget* parent) : QDialog(parent) {
    setObjectName(u"followUpWindow"_s);
    setWindowTitle(u"已跟进："_s + customer);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(u"跟进记录（可不填，写在备注的第一行）："_s, this);
    layout->addWidget(label);
    noteEdit_ = new QLineEdit(this);
    noteEdit_->setObjectName(u"followUpNoteEdit"_s);
    noteEdit_->setAccessibleName(u"跟进记录"_s);
    noteEdit_->setMinimumWidth(320);
    label->setBuddy(noteEdit_);
    layout->addWidget(noteEdit_);
    planNext_ = new QCheckBox(u"下次跟进："_s, this);
    planNext_->setObjectName(u"planNextCheckBox"_s);
    layout->addWidget(planNext_);
    // The picker starts at the current time and stays disabled until the box is ticked; toggled
    // drives setEnabled directly.
    nextPicker_ = new PlanTimePicker(currentDateTime(), std::nullopt, this);
    nextPicker_->setEnabled(false);
    connect(planNext_, &QCheckBox::toggled, nextPicker_, &QWidget::setEnabled);
    layout->addWidget(nextPicker_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(u"followUpButtons"_s);
    buttons->button(QDialogButtonBox::Ok)->setText(u"确定"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString FollowUpWindow::note() const {
    return noteEdit_->text().trimmed();
}

std::optional<QDateTime> FollowUpWindow::nextTime() const {
    // An unticked box gives no next time, whatever the picker holds; recordFollowUp then ends any
    // existing plan instead of setting one.
    if (!planNext_->isChecked()) return std::nullopt;
    return nextPicker_->plannedTime();
}

QString remarkWithFollowUpNote(const QString& remark, const QString& note, const QDateTime& when) {
    if (note.isEmpty()) return remark;
    // The new line goes first, stamped to the minute, and CR LF joins it to the old remark, so the
    // list shows the join as one "↵".
    const QString line = u'[' + when.toString(u"yyyy-MM-dd HH:mm"_s) + u"] "_s + note;
    return remark.isEmpty() ? line : line + u"\r\n"_s + remark;
}

CustomerPass saveFollowUp(jet::Session& session, const QString& dbPath, qint32 id, const QString& note,
                          const QDateTime& when, const std::function<bool(const CustomerFields&)>& asRead) {
    // A non-positive id fails before any connection; a null asRead accepts whatever row is stored.
    if (id <= 0 || !session.connect(utf8(dbPath), jet::kDatabasePassword)) return CustomerPass::Failed;
    PassScope pass(session);
    const CustomerPass check = checkStoredCustomer(
        session, id, [&asRead](const CustomerFields& stored) { return !asRead || asRead(stored); });
    if (check != CustomerPass::Done) return check;
    // The remark is read from the stored row, not the list, so the note goes above the text as it
    // is now in the file.
    const QString remark = QString::fromStdString(session.readText("bs"));
    // time2 gets the full date and time; bs is written only for a non-empty note. Any failed write
    // or update is classified by passAfterFailedWrite.
    bool ok = session.writeDate("time2", oleDateTimeOf(when));
    if (ok && !note.isEmpty()) ok = session.writeText("bs", utf8(remarkWithFollowUpNote(remark, note, when)));
    if (ok && session.updateRow()) return CustomerPass::Done;
    return passAfterFailedWrite(session);
}

void recordFollowUp(AppState& state, const MainList& list) {
    if (list.model.isLoading()) return;
    const int row = selectedListRow(list);
    const qint32 id = selectedCustomerId(list);
    if (row < 0 || id <= 0) return;
    if (selectedCustomerDamaged(list)) {
        AppMessageBox::information(&list.window, damagedCustomerMessage());
        return;
    }
    // A copy: the reload below replaces the model's rows, but the customer name is still needed
    // for the final message.
    const CustomerListRow listed = list.model.rows()[size_t(row)];
    FollowUpWindow window(listed.wang, &list.window);
    if (window.exec() != QDialog::Accepted) return;
    // Only while the customer is as the list shows it: another seat's
    // follow-up or change since the load is seen before this one is added.
    const bool untraded = isUntradedView(state);
    const auto asListed = [&](const CustomerFields& stored) { return listedAsStored(listed, stored, untraded); };
    const QDateTime now = currentDateTime();
    CustomerPass saved = saveFollowUp(list.session, state.dbPath, id, window.note(), now, asListed);
    if (saved == CustomerPass::Failed && worthOneMoreTry(list.session))
        saved = saveFollowUp(list.session, state.dbPath, id, window.note(), now, asListed);
    switch (saved) {
        case CustomerPass::Done:
            break;
        case CustomerPass::Changed:
        case CustomerPass::Deleted:
            AppMessageBox::information(&list.window, saved == CustomerPass::Changed ? customerChangedInListText()
                                                                                     : customerDeletedText());
            reloadCustomerList(state, list);
            return;
        case CustomerPass::Failed:
            AppMessageBox::information(
                &list.window, u"客户资料没有保存："_s + storeFailureReason(list.session, state.dbPath));
            return;
    }
    // The next time becomes the plan; without one, the plan just answered ends.
    const std::optional<QDateTime> nextTime = window.nextTime();
    // The row index is still valid because nothing has reloaded yet; a plan is written only when a
    // next time was chosen or the row already had one.
    if ((nextTime || list.model.rows()[size_t(row)].plannedFollowUp != 0.0) &&
        !saveFollowUpPlan(list.session, state.dbPath, id, nextTime)) {
        AppMessageBox::information(&list.window,
                                   u"下次跟进没有保存："_s + storeFailureReason(list.session, state.dbPath));
        reloadCustomerList(state, list);
        return;
    }
    AppMessageBox::congratulation(&list.window, u"保存成功！"_s);
    const QString customer = listed.wang;
    // Taken before the reload, which resets the model and loses the selection.
    const NextRow next = nextRowAfter(list, id);
    reloadCustomerList(state, list);
    selectNextRow(list, next);
    reportDone(list, u"已跟进："_s + customer);
}

NextRow nextRowAfter(const MainList& list, qint32 id) {
    NextRow next{id, 0, -1};
    const QAbstractItemModel* shown = list.view.model();
    const QModelIndexList selected = list.view.selectionModel()->selectedRows();
    if (!shown || selected.isEmpty()) return next;
    // Positions are those of the view's own model. Ids come from the id column's EditRole, because
    // its DisplayRole is empty.
    next.viewRow = selected.first().row();
    if (next.viewRow + 1 < shown->rowCount())
        next.nextId = textToInteger(
            shown->index(next.viewRow + 1, CustomerListModel::IdColumn).data(Qt::EditRole).toString());
    return next;
}

void selectNextRow(const MainList& list, const NextRow& next) {
    const QAbstractItemModel* shown = list.view.model();
    if (!shown || shown->rowCount() == 0 || next.viewRow < 0) return;
    auto rowOf = [shown](qint32 id) {
        if (id <= 0) return -1;
        for (int r = 0; r < shown->rowCount(); ++r)
            if (textToInteger(shown->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toString()) ==
                id)
                return r;
        return -1;
    };
    // The customer that came after; at the end of the list the one just
    // done; failing both, whatever now stands where it stood.
    int row = rowOf(next.nextId);
    if (row < 0) row = rowOf(next.doneId);
    // E.g. the done row stood at 12 and both ids are gone from a list now 10 rows long: row 9, the
    // last, is selected.
    if (row < 0) row = std::min(next.viewRow, shown->rowCount() - 1);
    // The current index uses the number column, since the id column is zero-width.
    const QModelIndex at = shown->index(row, CustomerListModel::NumberColumn);
    list.view.setCurrentIndex(at);
    list.view.selectRow(row);
    list.view.scrollTo(at);
}
