#include "customer_list_model.h"

#include "date_text.h"
#include "presence.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kToolTipLength = 500;

}  // namespace

QString CustomerListModel::untradedLastDateTitle() {
    return u"最后跟踪日期"_s;
}

QString CustomerListModel::tradedLastDateTitle() {
    return u"成功交易日期"_s;
}

QString CustomerListModel::singleLineRemark(const QString& remark) {
    if (!remark.contains(u'\n') && !remark.contains(u'\r')) return remark;
    QString line = remark;
    line.replace(u"\r\n"_s, u"↵"_s);
    line.replace(u'\r', u'↵');
    line.replace(u'\n', u'↵');
    return line;
}

QString CustomerListModel::dateText(double oleDate) {
    return oleDate == 0.0 ? QString() : formatDate(oleDate, u"%y-%m-%d");
}

CustomerListModel::CustomerListModel(QObject* parent)
    : QAbstractTableModel(parent), lastDateTitle_(untradedLastDateTitle()) {}

// Children go before the rows: the presence checks of the rows
// (ListLoadProgress::of) stop while the rows are still there.
CustomerListModel::~CustomerListModel() {
    const QObjectList children = this->children();
    qDeleteAll(children);
}

void CustomerListModel::setRows(std::vector<CustomerListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    ++generation_;
    endResetModel();
}

void CustomerListModel::setPresence(int row, const QString& text) {
    if (row >= 0 && size_t(row) < rows_.size()) rows_[size_t(row)].presence = text;
}

void CustomerListModel::presenceChanged(int firstRow, int lastRow) {
    if (firstRow > lastRow) return;
    emit dataChanged(index(firstRow, StatusColumn), index(lastRow, StatusColumn));
}

void CustomerListModel::clear() {
    setRows({});
}

namespace {

// The list's own order: newest (highest id) first.
bool newerThan(const CustomerListRow& row, qint32 id) {
    return row.id > id;
}

}  // namespace

int CustomerListModel::rowOfCustomer(qint32 id) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), id, newerThan);
    if (it != rows_.end() && it->id == id) return int(it - rows_.begin());
    // Rows always come newest first; should they not, a search still finds it.
    const auto any =
        std::find_if(rows_.begin(), rows_.end(), [id](const CustomerListRow& r) { return r.id == id; });
    return any == rows_.end() ? -1 : int(any - rows_.begin());
}

bool CustomerListModel::mergeCustomers(const std::vector<qint32>& ids, std::vector<CustomerListRow> fresh) {
    std::vector<qint32> looked(ids);
    std::sort(looked.begin(), looked.end());
    looked.erase(std::unique(looked.begin(), looked.end()), looked.end());
    std::sort(fresh.begin(), fresh.end(),
              [](const CustomerListRow& a, const CustomerListRow& b) { return a.id < b.id; });
    const auto freshRowOf = [&fresh](qint32 id) -> CustomerListRow* {
        const auto it = std::lower_bound(fresh.begin(), fresh.end(), id,
                                         [](const CustomerListRow& r, qint32 v) { return r.id < v; });
        return it != fresh.end() && it->id == id ? &*it : nullptr;
    };

    bool moved = false;
    // Customers gone from the list first, oldest (lowest) first: rows
    // further down go before those above them, whose places stay put.
    for (const qint32 id : looked) {
        if (freshRowOf(id) != nullptr) continue;
        const int row = rowOfCustomer(id);
        if (row < 0) continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        ++generation_;
        endRemoveRows();
        moved = true;
    }
    for (const qint32 id : looked) {
        CustomerListRow* row = freshRowOf(id);
        if (row == nullptr) continue;
        const int at = rowOfCustomer(id);
        if (at >= 0) {
            rows_[size_t(at)] = std::move(*row);
            emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
            continue;
        }
        const int place = int(std::lower_bound(rows_.begin(), rows_.end(), id, newerThan) - rows_.begin());
        beginInsertRows({}, place, place);
        rows_.insert(rows_.begin() + place, std::move(*row));
        ++generation_;
        endInsertRows();
        moved = true;
    }
    return moved;
}

void CustomerListModel::setLastDateTitle(const QString& title) {
    if (title == lastDateTitle_) return;
    lastDateTitle_ = title;
    emit headerDataChanged(Qt::Horizontal, LastDateColumn, LastDateColumn);
}

QString CustomerListModel::cellText(int row, int column) const {
    if (row < 0 || size_t(row) >= rows_.size()) return {};
    const CustomerListRow& r = rows_[size_t(row)];
    switch (column) {
    case IdColumn: return QString::number(r.id);
    case NumberColumn: return QString::number(row + 1);
    case StatusColumn: return r.presence;
    case CustomerColumn: return r.wang;
    case OurAccountColumn: return r.wang2;
    case FirstDateColumn: return r.firstDate;
    case LastDateColumn: return r.lastDate;
    case RemarkColumn: return r.remark;
    default: return {};
    }
}

int CustomerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int CustomerListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CustomerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole: {
        // The id is for the handlers (Qt::EditRole, cellText), not for the
        // eye or a screen reader: the accessible table of this Qt version
        // lists hidden columns too, and would read the number out first.
        if (index.column() == IdColumn) return QString();
        const QString text = cellText(index.row(), index.column());
        return index.column() == RemarkColumn ? singleLineRemark(text) : text;
    }
    case Qt::EditRole:
        return cellText(index.row(), index.column());
    case Qt::AccessibleTextRole: {
        if (index.column() == IdColumn) return QString();
        const QString text = cellText(index.row(), index.column());
        if (index.column() == CustomerColumn && rows_[size_t(index.row())].damaged)
            return text + u"（"_s + damagedRowText() + u"）"_s;
        if (index.column() != StatusColumn) return text;
        // An empty cell means offline, and "…" is only a sign: say both in words.
        if (text.isEmpty()) return u"离线"_s;
        if (text == presencePendingText()) return u"正在检查"_s;
        return text;
    }
    case Qt::ToolTipRole: {
        const bool damaged = rows_[size_t(index.row())].damaged;
        // IDs are cut when their column is narrow: the tooltip shows them whole.
        if (index.column() == CustomerColumn || index.column() == OurAccountColumn) {
            const QString text = cellText(index.row(), index.column());
            if (damaged) return text.isEmpty() ? damagedRowText() : text + u'\n' + damagedRowText();
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        if (index.column() != RemarkColumn) return damaged ? QVariant(damagedRowText()) : QVariant();
        // The whole remark, within reason: a memo of pages would cover the screen.
        const QString& remark = rows_[size_t(index.row())].remark;
        return remark.size() <= kToolTipLength ? remark : remark.left(kToolTipLength) + u'…';
    }
    case Qt::TextAlignmentRole:
        // A remark reads from its start, however much of it the column shows.
        return index.column() == IdColumn || index.column() == RemarkColumn
                   ? int(Qt::AlignLeft | Qt::AlignVCenter)
                   : int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // A customer the file could not give in full stands out in red.
        if (rows_[size_t(index.row())].damaged) return QBrush(QColor(0xff, 0xd6, 0xd6));
        return {};
    case Qt::ForegroundRole:
        if (rows_[size_t(index.row())].damaged) return QBrush(QColor(0x9c, 0x00, 0x06));
        return {};
    case Qt::AccessibleDescriptionRole:
        if (rows_[size_t(index.row())].damaged) return damagedRowText();
        return {};
    default:
        return {};
    }
}

void CustomerListModel::setComplete(bool complete) {
    if (complete_ == complete) return;
    complete_ = complete;
    emit completenessChanged(complete);
}

QString CustomerListModel::incompleteListText() {
    return u"客户列表不完整：数据库文件已损坏，有客户未能读出"_s;
}

QString CustomerListModel::damagedRowText() {
    return u"资料已损坏，未能完整读出"_s;
}

QVariant CustomerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::TextAlignmentRole)
        return section == IdColumn ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    // "编号" titles a column nobody sees; a screen reader need not hear it.
    if (section == IdColumn) return QString();
    static const QString titles[ColumnCount] = {u"编号"_s,       u"序号"_s,       u"状态"_s,
                                               u"客户旺旺名"_s, u"我们旺旺名"_s, u"第一次咨询日期"_s,
                                               QString(),      u"备注"_s};
    return section == LastDateColumn ? lastDateTitle_ : titles[section];
}

Qt::ItemFlags CustomerListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
