/*
 * Turns the search bar's chosen field and two days into a filter clause and a status line, then
 * reloads the list under that filter. dateRangeColumn maps the field box text to a date column,
 * dateRangeFilter and dateRangeStatusText format the days, and searchByDateRange stores the filter
 * and its end in AppState before reloadCustomerList runs with them.
 */
#include "date_range_search.h"

#include "app_state.h"
#include "customer_list.h"
#include "date_text.h"
#include "main_list.h"
#include "message_box.h"

#include <QComboBox>
#include <QDateTimeEdit>

using namespace Qt::StringLiterals;

QString dateRangeColumn(const QString& fieldText) {
    if (fieldText == u"第一次咨询日期"_s) return u"time1"_s;
    if (fieldText == u"最后跟踪日期"_s) return u"time2"_s;
    if (fieldText == u"成功交易日期"_s) return u"time3"_s;
    return {};
}

QString dateRangeFilter(const QString& column, QDate start, QDate endPlusOneDay) {
    const auto day = [](QDate d) { return formatDate(oleDateOf(d), u"%y-%m-%d"); };
    return u" and "_s + column + u">=#"_s + day(start) + u"# and "_s + column + u"<=#"_s +
           day(endPlusOneDay) + u"#"_s;
}

QString dateRangeStatusText(const QString& fieldText, QDate start, QDate end) {
    const auto day = [](QDate d) { return formatDate(oleDateOf(d), u"%y年%m月%d日"); };
    return fieldText + u"从"_s + day(start) + u"到"_s + day(end) + u"的客户"_s;
}

void searchByDateRange(AppState& state, const MainList& list, const DateRangeSearchBar& bar) {
    const QString fieldText = bar.field.currentText();
    const QString column = dateRangeColumn(fieldText);
    if (column.isEmpty()) {
        AppMessageBox::information(&list.window, u"您还未选择要搜索的方式哦！"_s);
        return;
    }
    const QDate start = bar.start.date();
    const QDate end = bar.end.date();
    // The upper bound is the start of the day after the end day, so a row stamped late on the end
    // day still passes the <= test.
    const QDate endPlusOneDay = end.addDays(1);
    state.rangeEnd = oleDateOf(endPlusOneDay);
    state.rangeFilter = dateRangeFilter(column, start, endPlusOneDay);
    if (bar.showStatus) bar.showStatus(dateRangeStatusText(fieldText, start, end));
    reloadCustomerList(state, list);
}
