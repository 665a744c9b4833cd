#include "tracking/customer_filter_model.h"

#include "tracking/app_state.h"
#include "tracking/clock.h"
#include "tracking/customer_list_model.h"
#include "tracking/due_follow_ups.h"
#include "tracking/text_number.h"

using namespace Qt::StringLiterals;

namespace {

bool isOnline(const CustomerListRow& row) {
    return row.presence == u"在线"_s;
}

QString foldedRow(const CustomerListRow& row) {
    // U+0000 never comes from the find box, so no match spans two fields.
    return CustomerFilterModel::foldedForFind(row.wang + QChar(u'\0') + row.wang2 + QChar(u'\0') +
                                              row.remark);
}

}  // namespace

QString CustomerFilterModel::dueText() {
    return u"待跟进"_s;
}

// A pale amber with black text: the pair is set together, so the text stays
// legible whatever background and text colours a theme gives the list.
QColor CustomerFilterModel::dueBackground() {
    return QColor(0xFF, 0xE4, 0xA0);
}

QColor CustomerFilterModel::dueForeground() {
    return QColor(Qt::black);
}

QString CustomerFilterModel::foldedForFind(const QString& text) {
    return foldFullWidth(text).toCaseFolded();
}

CustomerFilterModel::CustomerFilterModel(CustomerListModel& source, const AppState& state, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source), state_(state), followUpDays_(kDefaultFollowUpDays) {
    // The caches must be current before the base class filters the new rows,
    // so they are dropped when the reset is announced, not after it.
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        folded_.clear();
        due_.clear();
        dueCount_ = 0;
    });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] { rebuildCaches(); });
    setSourceModel(&source_);
    setDynamicSortFilter(true);
    rebuildCaches();
}

void CustomerFilterModel::rebuildCaches() {
    const auto& rows = source_.rows();
    due_.assign(rows.size(), 0);
    dueCount_ = 0;
    // Traded customers are never due.
    if (isUntradedView(state_)) {
        const double now = oleDateTimeOf(currentDateTime());
        for (size_t i = 0; i < rows.size(); ++i) {
            due_[i] = isFollowUpDue(rows[i].lastFollowUp, now, followUpDays_) ? 1 : 0;
            dueCount_ += due_[i];
        }
    }
    // Folding every remark costs time on a large list; it waits for the first find.
    folded_.clear();
    if (!foldedFind_.isEmpty()) {
        folded_.reserve(rows.size());
        for (const CustomerListRow& row : rows) folded_.push_back(foldedRow(row));
    }
}

void CustomerFilterModel::setFindText(const QString& text) {
    if (text == findText_) return;
    findText_ = text;
    foldedFind_ = foldedForFind(text);
    if (!foldedFind_.isEmpty() && folded_.size() != source_.rows().size()) rebuildCaches();
    invalidateRowsFilter();
}

void CustomerFilterModel::setFollowUpDays(int days) {
    if (days == followUpDays_) return;
    followUpDays_ = days;
    refreshDueMarking();
}

void CustomerFilterModel::refreshDueMarking() {
    rebuildCaches();
    invalidateRowsFilter();
    const int rows = rowCount();
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

void CustomerFilterModel::setDueOnly(bool on) {
    if (on == dueOnly_) return;
    dueOnly_ = on;
    invalidateRowsFilter();
    applyOrder();
}

void CustomerFilterModel::applyOrder() {
    // Column -1 is the list model's own order: newest first.
    sort(dueOnly_ ? 0 : -1, Qt::AscendingOrder);
}

bool CustomerFilterModel::isDue(int sourceRow) const {
    return sourceRow >= 0 && size_t(sourceRow) < due_.size() && due_[size_t(sourceRow)] != 0;
}

int CustomerFilterModel::dueCount() const {
    return dueCount_;
}

QVariant CustomerFilterModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::AccessibleDescriptionRole) {
        if (!index.isValid() || !isDue(mapToSource(index).row()))
            return QSortFilterProxyModel::data(index, role);
        if (role == Qt::BackgroundRole) return dueBackground();
        if (role == Qt::ForegroundRole) return dueForeground();
        return dueText();
    }
    return QSortFilterProxyModel::data(index, role);
}

bool CustomerFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent.isValid()) return false;
    if (dueOnly_ && !isDue(sourceRow)) return false;
    if (foldedFind_.isEmpty()) return true;
    const auto& rows = source_.rows();
    if (sourceRow < 0 || size_t(sourceRow) >= rows.size()) return false;
    // Rows announced before the caches caught up are folded on the spot.
    if (size_t(sourceRow) >= folded_.size()) return foldedRow(rows[size_t(sourceRow)]).contains(foldedFind_);
    return folded_[size_t(sourceRow)].contains(foldedFind_);
}

bool CustomerFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto& rows = source_.rows();
    const size_t l = size_t(left.row());
    const size_t r = size_t(right.row());
    if (l >= rows.size() || r >= rows.size()) return l < r;
    const bool leftOnline = isOnline(rows[l]);
    if (leftOnline != isOnline(rows[r])) return leftOnline;
    if (rows[l].lastFollowUp != rows[r].lastFollowUp) return rows[l].lastFollowUp < rows[r].lastFollowUp;
    return l < r;
}
