// The search bar's "搜索": narrows the current view to the customers whose
// first consultation, last follow-up or trade falls within a range of days.
// It only sets AppState::rangeFilter (and rangeEnd) and reloads the list; the
// range stays in force for every reload until a toolbar command drops it.
#pragma once

#include <QDate>
#include <QString>

#include <functional>

struct AppState;
struct MainList;
class QComboBox;
class QDateTimeEdit;

// The controls the search reads, and where its status text goes.
struct DateRangeSearchBar {
    QComboBox& field;
    QDateTimeEdit& start;
    QDateTimeEdit& end;
    std::function<void(const QString&)> showStatus;
};

// The date column a field box item names: "time1", "time2", "time3", or empty.
QString dateRangeColumn(const QString& fieldText);

// " and COLUMN>=#START# and COLUMN<=#END#" with both days as "%y-%m-%d".
QString dateRangeFilter(const QString& column, QDate start, QDate endPlusOneDay);

// FIELD + "从" + start + "到" + end + "的客户", the days as "%y年%m月%d日".
QString dateRangeStatusText(const QString& fieldText, QDate start, QDate end);

// Without a chosen field says "您还未选择要搜索的方式哦！" and changes nothing.
// Otherwise sets rangeEnd (the end day plus one, so the whole end day is
// taken in) and rangeFilter, shows the status text and reloads the list.
void searchByDateRange(AppState& state, const MainList& list, const DateRangeSearchBar& bar);
