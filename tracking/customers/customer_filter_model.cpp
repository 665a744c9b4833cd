#include "customer_filter_model.h"

#include "app_state.h"
#include "clock.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "due_follow_ups.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

bool isOnline(const CustomerListRow& row) {
    return row.presence == u"在线"_s;
}

char16_t foldedUnit(char16_t u) {
    if (u < 0x80) return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    if (u >= 0xFF01 && u <= 0xFF5E)
        u = char16_t(u - 0xFEE0);
    else if (u == 0x3000)
        return u' ';
    // Chinese, Japanese and Korean scripts have no letter case: most of a
    // Chinese remark skips the table look-up below.
    else if ((u > 0x3000 && u < 0xA640) || (u >= 0xAC00 && u < 0xD800))
        return u;
    // Surrogate halves stay as they are: letters outside the BMP keep their case.
    if (QChar::isSurrogate(u)) return u;
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}

void appendFolded(QString& out, QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char16_t* to = reinterpret_cast<char16_t*>(out.data()) + at;
    for (QChar c : text) *to++ = foldedUnit(c.unicode());
}

}  // namespace

QString CustomerFilterModel::dueText() {
    return u"待跟进"_s;
}

// Amber follows the list's text colour: a theme's style sheet may paint the
// text in its own colour whatever the model says, so dark themes (light text)
// get a deep amber and light ones a pale amber, each legible under its text.
namespace {

bool listTextIsLight() {
    return QGuiApplication::palette().color(QPalette::Text).lightnessF() > 0.5;
}

}  // namespace

QColor CustomerFilterModel::dueBackground() {
    const QColor amber = listTextIsLight() ? QColor(0x5C, 0x40, 0x00) : QColor(0xFF, 0xE4, 0xA0);
    // Tinted with the theme's list colour: with a backlog most rows are due,
    // and one amber for every theme would make the themes look alike.
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    auto mix = [](int a, int b) { return (a * 13 + b * 7) / 20; };
    return QColor(mix(amber.red(), base.red()), mix(amber.green(), base.green()),
                  mix(amber.blue(), base.blue()));
}

QColor CustomerFilterModel::dueForeground() {
    return listTextIsLight() ? QColor(Qt::white) : QColor(Qt::black);
}

QString CustomerFilterModel::foldedForFind(QStringView text) {
    QString folded;
    appendFolded(folded, text);
    return folded;
}

CustomerFilterModel::CustomerFilterModel(CustomerListModel& source, const AppState& state, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source), state_(state), followUpDays_(kDefaultFollowUpDays) {
    // The caches must be current before the base class filters the new rows:
    // these connections are made before the base class makes its own, so
    // they run first.
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        indexed_ = false;
        matched_.clear();
        due_.clear();
        dueCount_ = 0;
    });
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        rebuildCaches();
        // Folding a long list's texts takes longer than a keystroke may: it
        // is done once the loaded list is on screen, before anyone types.
        if (!indexed_)
            QTimer::singleShot(0, this, [this] {
                if (!indexed_) buildFindIndex();
            });
    });
    // Rows added or removed one by one, or texts changed in place (another
    // seat's changes): only their part of each cache is redone, since on a
    // long list a whole rebuild per row would cost more than the change.
    // Presence texts that arrive later change only the status column, which
    // no cache holds; the due list's order follows them through the sort.
    connect(&source_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { spliceCaches(first, 0, last - first + 1); });
    connect(&source_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { spliceCaches(first, last - first + 1, 0); });
    connect(&source_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (bottomRight.column() >= CustomerListModel::CustomerColumn &&
                    topLeft.column() <= CustomerListModel::RemarkColumn) {
                    const int rows = bottomRight.row() - topLeft.row() + 1;
                    spliceCaches(topLeft.row(), rows, rows);
                }
            });
    setSourceModel(&source_);
    setDynamicSortFilter(true);
    rebuildCaches();
}

void CustomerFilterModel::rebuildCaches() {
    markDue();
    indexed_ = false;
    findIndex_.clear();
    matched_.clear();
    if (!foldedFind_.isEmpty()) matchRows(false);
}

void CustomerFilterModel::markDue() {
    const auto& rows = source_.rows();
    due_.assign(rows.size(), 0);
    dueCount_ = 0;
    // Traded customers are never due.
    if (!isUntradedView(state_)) return;
    const double now = oleDateTimeOf(currentDateTime());
    for (size_t i = 0; i < rows.size(); ++i) {
        due_[i] = isFollowUpDue(rows[i].lastFollowUp, rows[i].plannedFollowUp, now, followUpDays_) ? 1 : 0;
        dueCount_ += due_[i];
    }
}

namespace {

// A row's part of the find index: its folded texts, each ended by U+0000.
QString foldedRowTexts(const CustomerListRow& row) {
    QString texts;
    for (const QString* text : {&row.wang, &row.wang2, &row.remark}) {
        appendFolded(texts, *text);
        texts.append(QChar(u'\0'));
    }
    return texts;
}

}  // namespace

void CustomerFilterModel::spliceCaches(int first, int removed, int added) {
    const auto& rows = source_.rows();
    const size_t at = size_t(first);
    // Caches that do not match the rows before the change are rebuilt whole.
    if (first < 0 || removed < 0 || added < 0 ||
        due_.size() + size_t(added) != rows.size() + size_t(removed) || at + size_t(removed) > due_.size() ||
        (!foldedFind_.isEmpty() && matched_.size() != due_.size()) ||
        (indexed_ && rowStart_.size() != due_.size() + 1)) {
        rebuildCaches();
        return;
    }
    for (size_t i = at; i < at + size_t(removed); ++i) dueCount_ -= due_[i];
    due_.erase(due_.begin() + qsizetype(at), due_.begin() + qsizetype(at) + removed);
    due_.insert(due_.begin() + qsizetype(at), size_t(added), 0);
    if (isUntradedView(state_)) {
        const double now = oleDateTimeOf(currentDateTime());
        for (size_t i = at; i < at + size_t(added); ++i) {
            due_[i] =
                isFollowUpDue(rows[i].lastFollowUp, rows[i].plannedFollowUp, now, followUpDays_) ? 1 : 0;
            dueCount_ += due_[i];
        }
    }

    std::vector<QString> texts;
    texts.reserve(size_t(added));
    for (size_t i = at; i < at + size_t(added); ++i) texts.push_back(foldedRowTexts(rows[i]));
    if (!foldedFind_.isEmpty()) {
        matched_.erase(matched_.begin() + qsizetype(at), matched_.begin() + qsizetype(at) + removed);
        matched_.insert(matched_.begin() + qsizetype(at), size_t(added), 0);
        for (size_t i = 0; i < texts.size(); ++i) matched_[at + i] = texts[i].contains(foldedFind_) ? 1 : 0;
    }
    if (!indexed_) return;
    // The index keeps the other rows' texts: only this stretch is replaced.
    const qsizetype from = rowStart_[at];
    const qsizetype to = rowStart_[at + size_t(removed)];
    QString joined;
    std::vector<qsizetype> starts;
    for (const QString& text : texts) {
        starts.push_back(from + joined.size());
        joined += text;
    }
    findIndex_.replace(from, to - from, joined);
    const qsizetype shift = joined.size() - (to - from);
    rowStart_.erase(rowStart_.begin() + qsizetype(at), rowStart_.begin() + qsizetype(at) + removed);
    rowStart_.insert(rowStart_.begin() + qsizetype(at), starts.begin(), starts.end());
    for (size_t i = at + size_t(added); i < rowStart_.size(); ++i) rowStart_[i] += shift;
}

void CustomerFilterModel::buildFindIndex() {
    const auto& rows = source_.rows();
    qsizetype size = 0;
    for (const CustomerListRow& row : rows)
        size += row.wang.size() + row.wang2.size() + row.remark.size() + 3;
    findIndex_.clear();
    findIndex_.reserve(size);
    rowStart_.clear();
    rowStart_.reserve(rows.size() + 1);
    for (const CustomerListRow& row : rows) {
        rowStart_.push_back(findIndex_.size());
        for (const QString* text : {&row.wang, &row.wang2, &row.remark}) {
            appendFolded(findIndex_, *text);
            findIndex_.append(QChar(u'\0'));
        }
    }
    rowStart_.push_back(findIndex_.size());
    indexed_ = true;
}

void CustomerFilterModel::matchRows(bool narrowing) {
    if (!indexed_) buildFindIndex();
    const size_t n = rowStart_.size() - 1;
    const QStringView all(findIndex_);
    if (narrowing && matched_.size() == n) {
        // Only rows that held the shorter text can hold the longer one.
        for (size_t i = 0; i < n; ++i) {
            if (matched_[i])
                matched_[i] =
                    all.mid(rowStart_[i], rowStart_[i + 1] - rowStart_[i]).contains(foldedFind_) ? 1 : 0;
        }
        return;
    }
    matched_.assign(n, 0);
    qsizetype from = 0;
    while ((from = all.indexOf(foldedFind_, from)) >= 0) {
        const size_t row =
            size_t(std::upper_bound(rowStart_.begin(), rowStart_.end(), from) - rowStart_.begin()) - 1;
        matched_[row] = 1;
        from = rowStart_[row + 1];
    }
}

void CustomerFilterModel::setFindText(const QString& text) {
    if (text == findText_) return;
    const QString before = foldedFind_;
    findText_ = text;
    foldedFind_ = foldedForFind(text);
    if (!foldedFind_.isEmpty()) matchRows(!before.isEmpty() && foldedFind_.contains(before));
    refilter();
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
    applyOrder();
    refilter();
}

void CustomerFilterModel::refilter() {
    // One layout change instead of the removals and insertions of each run
    // of rows: a view answers those one by one, which on a long list with
    // scattered matches takes seconds.
    invalidate();
}

void CustomerFilterModel::applyOrder() {
    // Column -1 is the list model's own order: newest first. The due order
    // (lessThan) sorts "by" the status column, so that presence answers
    // arriving later move their rows: the base class sorts again only rows
    // changed in the column it sorts by.
    if (sortColumn_ >= 0)
        sort(sortColumn_, sortOrder_);
    else
        sort(dueOnly_ ? CustomerListModel::StatusColumn : -1, Qt::AscendingOrder);
}

void CustomerFilterModel::sortByColumn(int column, Qt::SortOrder order) {
    if (column < 0 || column >= CustomerListModel::ColumnCount) return clearColumnSort();
    sortColumn_ = column;
    sortOrder_ = order;
    applyOrder();
}

void CustomerFilterModel::clearColumnSort() {
    if (sortColumn_ < 0) return;
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    applyOrder();
}

int CustomerFilterModel::compareInColumn(size_t l, size_t r) const {
    const auto& rows = source_.rows();
    auto order = [](auto a, auto b) { return a < b ? -1 : b < a ? 1 : 0; };
    auto dateValue = [](const QString& text) {
        // A date without a value sorts before every date.
        const std::optional<double> day = parseDateText(text);
        return day ? *day : -std::numeric_limits<double>::infinity();
    };
    switch (sortColumn_) {
        case CustomerListModel::IdColumn:
            return order(rows[l].id, rows[r].id);
        case CustomerListModel::NumberColumn:
            return order(l, r);
        case CustomerListModel::FirstDateColumn:
            return order(dateValue(rows[l].firstDate), dateValue(rows[r].firstDate));
        case CustomerListModel::LastDateColumn:
            return order(dateValue(rows[l].lastDate), dateValue(rows[r].lastDate));
        default: {
            const QString left = foldedForFind(source_.cellText(int(l), sortColumn_));
            const QString right = foldedForFind(source_.cellText(int(r), sortColumn_));
            return order(left.compare(right), 0);
        }
    }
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
    if (sourceRow < 0 || size_t(sourceRow) >= source_.rows().size()) return false;
    return size_t(sourceRow) < matched_.size() && matched_[size_t(sourceRow)] != 0;
}

bool CustomerFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const auto& rows = source_.rows();
    const size_t l = size_t(left.row());
    const size_t r = size_t(right.row());
    if (l >= rows.size() || r >= rows.size()) return l < r;
    if (sortColumn_ >= 0) {
        // Equal cells keep the list's own order, whichever way the column sorts.
        const int c = compareInColumn(l, r);
        if (c != 0) return c < 0;
        return sortOrder_ == Qt::AscendingOrder ? l < r : l > r;
    }
    const bool leftOnline = isOnline(rows[l]);
    if (leftOnline != isOnline(rows[r])) return leftOnline;
    if (rows[l].lastFollowUp != rows[r].lastFollowUp) return rows[l].lastFollowUp < rows[r].lastFollowUp;
    return l < r;
}
