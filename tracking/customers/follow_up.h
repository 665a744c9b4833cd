// "已跟进…": records a follow-up of the selected customer in one step. A small
// window asks for one optional line; on OK the customer's last follow-up
// (time2) becomes now and, when a line was typed, the remark gains it as a new
// first line "[YYYY-MM-DD HH:MM] text", its other lines unchanged. The same
// window asks for the next time (optional, "下次跟进：" with the quick choices
// of plan_follow_up_window.h): given, it becomes the customer's plan; not
// given, the plan this follow-up answered ends.
#pragma once

#include "customer_fields.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <optional>

struct AppState;
struct MainList;
class PlanTimePicker;
class QCheckBox;
class QLineEdit;

namespace jet {
class Session;
}

class FollowUpWindow : public QDialog {
    Q_OBJECT
public:
    // `customer` is the customer's Wangwang ID, shown in the caption.
    FollowUpWindow(const QString& customer, QWidget* parent);
    // The typed line without its surrounding blanks.
    QString note() const;
    // The next follow-up planned in the window; nullopt when none was asked for.
    std::optional<QDateTime> nextTime() const;

private:
    QLineEdit* noteEdit_ = nullptr;
    QCheckBox* planNext_ = nullptr;
    PlanTimePicker* nextPicker_ = nullptr;
};

// The remark with `note` as its new first line stamped with `when`, or the
// remark unchanged when the note is empty. A remark that had text keeps it,
// after a CR LF.
QString remarkWithFollowUpNote(const QString& remark, const QString& note, const QDateTime& when);

// One write pass over customer `id`: time2 becomes `when`, and the remark
// gains the note, but only while `asRead` (when given) accepts the customer
// as stored. Deleted when the customer is gone, Changed when `asRead`
// refuses it or someone else changed it within the pass, Failed when the
// store cannot be opened or written (its reason is in the session); the
// store is then unchanged.
CustomerPass saveFollowUp(jet::Session& session, const QString& dbPath, qint32 id, const QString& note,
                          const QDateTime& when, const std::function<bool(const CustomerFields&)>& asRead = {});

// Where the selection goes after a reload: the customer that followed the
// one just done in the list as shown (through any find, due filter or
// sort); at the end of the list that customer itself; when neither is
// listed any more, the row that now stands at the same place.
struct NextRow {
    qint32 doneId = 0;
    qint32 nextId = 0;
    int viewRow = -1;
};
NextRow nextRowAfter(const MainList& list, qint32 id);
void selectNextRow(const MainList& list, const NextRow& next);

// The handler of "已跟进…" and Ctrl+Enter: nothing without a selected
// customer; a damaged one is refused; after the window's OK the pass above
// (on the customer as the list shows it: one changed or deleted meanwhile is
// said to be, and the list reloads), "保存成功！" or "客户资料没有保存：" with the reason, and on success a
// reload that selects the next customer (above), so that the keyboard goes on
// down the list; the status bar says "已跟进：ID".
void recordFollowUp(AppState& state, const MainList& list);
