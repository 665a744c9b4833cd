// The filtering and sorting model between the main list's view and its
// CustomerListModel. It works on the loaded rows only (no store pass, no
// presence request):
//
//   - find as you type: only rows whose customer ID, our account or remark
//     contains the find text, letters compared without regard to case and
//     full-width ASCII equal to its ASCII form;
//   - due follow-ups: in the untraded view, rows whose planned next
//     follow-up has come, or without a plan whose last follow-up is
//     `followUpDays` or more days old, are marked (a background and text colour
//     legible in every theme, and the accessible description "待跟进"); with
//     `dueOnly` the list shows only them, those online first, then the
//     longest-waiting first;
//   - sorting by a column the user clicked (dates as dates, the running
//     number and the id as numbers, texts by their folded form), until
//     clearColumnSort goes back to the list's own order.
//
// Every cell passes through unchanged, so the running numbers and the status
// column stay those of the full list. Handlers map the view's rows back with
// selectedListRow (customer_list.h).
#pragma once

#include <QColor>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

struct AppState;
class CustomerListModel;

class CustomerFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    static QString dueText();  // "待跟进"
    static QColor dueBackground();
    static QColor dueForeground();
    // The text a find compares: full-width ASCII and the ideographic space
    // as ASCII, letters in simple case folding (one UTF-16 unit for one).
    static QString foldedForFind(QStringView text);

    // The view and "now" of the due marking are read from `state` and the
    // clock (clock.h) whenever the list is reloaded or refreshDueMarking runs.
    CustomerFilterModel(CustomerListModel& source, const AppState& state, QObject* parent = nullptr);

    void setFindText(const QString& text);
    QString findText() const { return findText_; }

    void setFollowUpDays(int days);
    int followUpDays() const { return followUpDays_; }
    // Marks the due rows afresh for the current view and time.
    void refreshDueMarking();
    void setDueOnly(bool on);
    bool dueOnly() const { return dueOnly_; }

    // Sorts the rows by `column` (a CustomerListModel column) in `order`;
    // clearColumnSort returns to newest first (or the due order).
    void sortByColumn(int column, Qt::SortOrder order);
    void clearColumnSort();
    int sortedColumn() const { return sortColumn_; }
    Qt::SortOrder sortedOrder() const { return sortOrder_; }

    // Whether the customer in `sourceRow` of the list model is due.
    bool isDue(int sourceRow) const;
    // Due customers among all loaded rows, whatever the find text.
    int dueCount() const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void rebuildCaches();
    void markDue();
    // After `removed` rows from `first` of the list model were replaced by
    // `added` rows (rows come, go or change in place): redoes only their
    // part of the caches.
    void spliceCaches(int first, int removed, int added);
    // Builds the folded text of all rows when a find needs it first.
    void buildFindIndex();
    // Fills matched_ for the find text; when the text only grew, only the
    // rows that matched before are compared again.
    void matchRows(bool narrowing);
    void applyOrder();
    // -1, 0 or 1 as the source rows compare in the user's sort column.
    int compareInColumn(size_t left, size_t right) const;
    void refilter();

    CustomerListModel& source_;
    const AppState& state_;
    QString findText_;
    QString foldedFind_;
    int followUpDays_ = 3;
    bool dueOnly_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // Rebuilt when the list is reloaded: the folded customer ID, our account
    // and remark of every row, each followed by U+0000 (never typed, so no
    // match spans two texts), in one string searched in one pass; and where
    // each row begins in it, plus the end.
    QString findIndex_;
    std::vector<qsizetype> rowStart_;
    bool indexed_ = false;
    std::vector<char> matched_;
    std::vector<char> due_;
    int dueCount_ = 0;
};
