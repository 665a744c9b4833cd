// "下次跟进…" (context menu, Ctrl+D): plan when the selected customer is next
// to be followed up. The window offers the quick choices 明天, 3天后, 下周 and
// 自定 (follow_up_plans.h) above a date-and-time box; editing the box picks
// 自定. A customer that has a plan shows it, and "清除计划" removes it.
// The same choices (PlanTimePicker) sit in the "已跟进…" window, where the
// next time is optional.
#pragma once

#include "follow_up_plans.h"

#include <QDateTime>
#include <QDialog>
#include <QWidget>

#include <optional>

struct AppState;
struct MainList;
class QButtonGroup;
class QDateTimeEdit;

class PlanTimePicker : public QWidget {
    Q_OBJECT
public:
    // Starts at `initial` (自定) when given, else at 明天 from `now`.
    PlanTimePicker(const QDateTime& now, std::optional<QDateTime> initial, QWidget* parent);
    // Sets the box as the quick choice gives it and checks that choice.
    void choose(PlanChoice choice);
    PlanChoice choice() const;
    // The date and time in the box, to the minute.
    QDateTime plannedTime() const;

private:
    QDateTime now_;
    QButtonGroup* choices_ = nullptr;
    QDateTimeEdit* box_ = nullptr;
    bool choosing_ = false;  // the box is being set by a quick choice
};

class PlanFollowUpWindow : public QDialog {
    Q_OBJECT
public:
    // `customer` is the customer's Wangwang ID, shown in the caption;
    // `current` its plan, if any.
    PlanFollowUpWindow(const QString& customer, const QDateTime& now, std::optional<QDateTime> current,
                       QWidget* parent);
    PlanTimePicker& picker() { return *picker_; }
    // After exec: the time to plan, or nullopt when "清除计划" was clicked.
    std::optional<QDateTime> chosenTime() const {
        return cleared_ ? std::nullopt : std::optional(picker_->plannedTime());
    }

private:
    PlanTimePicker* picker_ = nullptr;
    bool cleared_ = false;
};

// The handler of "下次跟进…" and Ctrl+D: nothing without a selected customer;
// after the window's OK (or "清除计划") one write pass, "下次跟进没有保存：" with
// the reason on failure, and on success a reload that keeps the customer
// selected; the status bar says "下次跟进：ID yyyy-MM-dd HH:mm" or
// "已清除下次跟进：ID".
void planFollowUp(AppState& state, const MainList& list);

// A planned time as the program shows it: "yyyy-MM-dd HH:mm".
QString plannedTimeText(const QDateTime& when);
