#include "customer_list.h"

#include "app_state.h"
#include "backups.h"
#include "clock.h"
#include "customer_list_model.h"
#include "follow_up_plans.h"
#include "list_load_progress.h"
#include "main_list.h"
#include "message_box.h"
#include "presence.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "text_number.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString readText(const jet::Session& session, const char* column) {
    return QString::fromStdString(session.readText(column));
}

// Marks the list busy for the whole load, however it ends.
class ListLoadingScope {
public:
    explicit ListLoadingScope(CustomerListModel& model) : model_(model) { model_.setLoading(true); }
    ~ListLoadingScope() { model_.setLoading(false); }
    ListLoadingScope(const ListLoadingScope&) = delete;
    ListLoadingScope& operator=(const ListLoadingScope&) = delete;

private:
    CustomerListModel& model_;
};

// Reads the rows of the open row set: rowCount once, then each row in turn.
std::vector<CustomerListRow> readListedCustomers(jet::Session& session, bool untradedView) {
    std::vector<CustomerListRow> rows;
    const int n = session.rowCount();
    if (n <= 0) return rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        CustomerListRow row;
        row.id = session.readInteger("id");
        row.wang = readText(session, "wang");
        row.wang2 = readText(session, "wang2");
        row.firstDate = CustomerListModel::dateText(session.readDate("time1"));
        row.lastDate = CustomerListModel::dateText(session.readDate(untradedView ? "time2" : "time3"));
        row.lastFollowUp = session.readDate("time2");
        row.remark = readText(session, "bs");
        row.damaged = session.currentRowDamaged();
        rows.push_back(std::move(row));
        session.nextRow();
    }
    return rows;
}

// The newest backup that opens, or the empty text. Backups that fail the
// full check are kept apart from the good ones (backups.h).
QString newestGoodBackup(const QString& dbPath) {
    // Only daily copies passed the full check; the file a restore replaced
    // was kept as it was, and damaged copies are listed but never offered.
    for (const BackupFile& backup : listBackups(dbPath, currentDateTime().date()))
        if (backup.kind == BackupKind::Daily && backup.customers >= 0) return backup.path;
    return {};
}

// Says once per start that the file is damaged: what could not be read of
// it, that nothing was changed, and what to do. Later loads mark the rows and
// the list without a word.
void reportDamageOnce(AppState& state, ListDamage damage, const std::vector<CustomerListRow>& rows,
                      QWidget& window) {
    if (state.damageReported) return;
    damage.damagedCustomers =
        int(std::count_if(rows.begin(), rows.end(), [](const CustomerListRow& r) { return r.damaged; }));
    if (damage.damagedCustomers == 0 && !damage.incomplete) return;
    state.damageReported = true;
    AppMessageBox::information(&window, damagedFileMessage(damage, state.dbPath, newestGoodBackup(state.dbPath)));
}

}  // namespace

QString damagedFileMessage(const ListDamage& damage, const QString& dbPath, const QString& newestBackup) {
    QString text = u"数据库文件已损坏：\n%1\n\n"_s.arg(QDir::toNativeSeparators(dbPath));
    if (damage.incomplete)
        text += u"文件中有客户未能读出，列表不完整，缺少这些客户；状态栏中标有“列表不完整”。"_s;
    if (damage.damagedCustomers > 0)
        text += u"有 %1 位客户的资料未能完整读出，已在列表中用红色标出。"_s.arg(damage.damagedCustomers);
    if (!damage.detail.isEmpty()) text += u"\n（未能读出：%1）"_s.arg(damage.detail);
    text += u"\n\n本软件没有改动文件中的任何内容，也不会写入未能读出的资料。\n\n"
            u"请先复制一份数据库文件留作备份，再用 jetdb check 检查它。"_s;
    if (newestBackup.isEmpty())
        text += u"\n\n目前没有可以恢复的完好备份。"_s;
    else
        text += u"\n\n最新的完好备份是：\n%1\n可以用“更多功能”菜单中的“恢复备份…”恢复它。"_s.arg(
            QDir::toNativeSeparators(newestBackup));
    return text;
}

QString customerListSource(const AppState& state) {
    return u"tbcust where "_s + state.viewFilter + state.rangeFilter + u" order by id desc"_s;
}

namespace {

// Presence the list shows now, by ID: a refresh keeps it, so that only
// customers new to the list are asked ("未知" included: asking again is for
// the refresh command).
using ShownPresence = QHash<QString, QString>;

ShownPresence shownPresence(const CustomerListModel& model) {
    ShownPresence shown;
    const QString waiting = presencePendingText();
    for (const CustomerListRow& row : model.rows())
        if (row.presence != waiting) shown.insert(row.wang, row.presence);
    return shown;
}

void keepShownPresence(std::vector<CustomerListRow>& rows, const ShownPresence& shown) {
    if (shown.isEmpty()) return;
    const QString waiting = presencePendingText();
    for (CustomerListRow& row : rows) {
        if (row.presence != waiting) continue;
        const auto it = shown.constFind(row.wang);
        if (it != shown.constEnd()) row.presence = *it;
    }
}

// The index of the view's model that stands for `row` of the list's model,
// through any filtering or sorting models between them; invalid when the
// row is filtered out.
QModelIndex viewIndexOfListRow(const MainList& list, int row) {
    std::vector<const QAbstractProxyModel*> proxies;
    const QAbstractItemModel* model = list.view.model();
    while (model != nullptr && model != &list.model) {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model);
        if (proxy == nullptr) return {};
        proxies.push_back(proxy);
        model = proxy->sourceModel();
    }
    if (model == nullptr) return {};
    QModelIndex index = list.model.index(row, 0);
    for (auto it = proxies.rbegin(); it != proxies.rend() && index.isValid(); ++it) index = (*it)->mapFromSource(index);
    return index;
}

int listRowOfView(const MainList& list, const QModelIndex& viewIndex) {
    QModelIndex index = viewIndex;
    while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model())) index = proxy->mapToSource(index);
    return index.isValid() && index.model() == &list.model ? index.row() : -1;
}

qint32 listRowId(const MainList& list, int row) {
    return row >= 0 && size_t(row) < list.model.rows().size() ? list.model.rows()[size_t(row)].id : 0;
}

// `byCommand`: a command of the user's asked for the load, and is told when
// the server cannot be reached; a refresh says nothing.
void loadCustomerList(AppState& state, const MainList& list, const ShownPresence& shown, bool byCommand,
                      const ListReadStep& whenRead) {
    // A load never starts inside another (a message box of the export step
    // runs the event loop).
    if (list.model.isLoading()) return;
    CustomerListModel& model = list.model;
    ListLoadingScope busy(model);
    // The presence checks of the rows shown so far end here, whatever follows.
    ListLoadProgress::of(model).stop();
    const bool untraded = isUntradedView(state);
    model.setLastDateTitle(untraded ? CustomerListModel::untradedLastDateTitle()
                                    : CustomerListModel::tradedLastDateTitle());

    jet::Session& session = list.session;
    bool listed = false;
    ListDamage damage;
    if (session.connect(utf8(state.dbPath), jet::kDatabasePassword)) {
        const bool listRead = session.openRows(utf8(customerListSource(state)));
        if (listRead) {
            damage.incomplete = session.rowSetIncomplete();
            damage.detail = QString::fromStdString(session.incompleteRowSetDetail());
        } else if (session.lastFailureCause() == jet::FailureCause::Damaged) {
            // Not one customer could be read: the empty list must not pass for an empty file.
            damage.incomplete = true;
            damage.detail = QString::fromStdString(session.lastFailureDetail());
        }
        model.setComplete(!damage.incomplete);
        model.clear();
        std::vector<CustomerListRow> rows = readListedCustomers(session, untraded);
        session.closeRows();
        applyFollowUpPlans(rows, readFollowUpPlans(session));
        session.disconnect();
        // Shown at once: answers of the last minute in place, "…" elsewhere.
        ListLoadProgress::fillKnownPresence(rows);
        keepShownPresence(rows, shown);
        model.setRows(std::move(rows));
        listed = true;
        // Before the checks: what the caller does with the rows needs no presence.
        if (whenRead) whenRead(listRead);
    } else {
        // The rows it had stay; whether they are all of the file is unknown now.
        if (session.lastFailureCause() == jet::FailureCause::Damaged) model.setComplete(false);
        const bool unreachable = session.lastFailureCause() == jet::FailureCause::Unreachable;
        if (whenRead) {
            whenRead(false);
        } else if (unreachable && byCommand) {
            AppMessageBox::information(&list.window,
                                       u"列表没有刷新："_s + storeFailureReason(session, state.dbPath));
        }
    }

    if (listed) reportDamageOnce(state, damage, model.rows(), list.window);
    // Presence comes last and in the background: nothing above waits for it.
    if (listed) ListLoadProgress::of(model).start();
}

}  // namespace

void reloadCustomerList(AppState& state, const MainList& list, const ListReadStep& whenRead) {
    loadCustomerList(state, list, {}, true, whenRead);
}

namespace {

// Where the user is in the list: what a refresh puts back.
struct ListPlace {
    qint32 selectedId = 0;
    qint32 topId = 0;
    int vertical = 0;
    int horizontal = 0;
};

ListPlace rememberListPlace(const MainList& list) {
    ListPlace place;
    place.selectedId = listRowId(list, selectedListRow(list));
    place.topId = listRowId(list, listRowOfView(list, list.view.indexAt(QPoint(0, 0))));
    place.vertical = list.view.verticalScrollBar()->value();
    place.horizontal = list.view.horizontalScrollBar()->value();
    return place;
}

// The row of customer `id` in the list's model; -1 for none (id 0: nothing).
int listRowOfCustomer(const MainList& list, qint32 id) {
    return id == 0 ? -1 : list.model.rowOfCustomer(id);
}

void restoreListPlace(const MainList& list, const ListPlace& place) {
    QScrollBar* vertical = list.view.verticalScrollBar();
    // The view lays the new rows out late; the scroll range must fit them now.
    list.view.doItemsLayout();
    // Selecting moves the view to the row; the place in the list follows.
    const QModelIndex selected = viewIndexOfListRow(list, listRowOfCustomer(list, place.selectedId));
    if (selected.isValid()) {
        QItemSelectionModel* selection = list.view.selectionModel();
        selection->setCurrentIndex(selected, QItemSelectionModel::NoUpdate);
        selection->select(selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A list at its top stays there, where new customers come in.
    const QModelIndex top =
        place.vertical == 0 ? QModelIndex() : viewIndexOfListRow(list, listRowOfCustomer(list, place.topId));
    if (top.isValid()) {
        // The customer's line goes to the top, counted in lines or pixels
        // as the view scrolls.
        const QHeaderView* lines = list.view.verticalHeader();
        vertical->setValue(list.view.verticalScrollMode() == QAbstractItemView::ScrollPerItem
                               ? lines->visualIndex(top.row())
                               : lines->sectionPosition(top.row()));
    } else {
        vertical->setValue(place.vertical);
    }
    list.view.horizontalScrollBar()->setValue(place.horizontal);
}

// Customers whose ids lie this close together are read in one pass.
constexpr qint32 kIdRangeSpan = 64;

// The customers `ids` as the current view and date range list them, read
// afresh in passes over ranges of neighbouring ids; those the view no longer
// holds (deleted, traded, out of the range) are missing from the answer.
// False when the store could not be read.
bool readCustomersAgain(const AppState& state, jet::Session& session, std::vector<qint32> ids,
                        std::vector<CustomerListRow>& fresh) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!session.connect(utf8(state.dbPath), jet::kDatabasePassword)) return false;
    const bool untraded = isUntradedView(state);
    bool read = true;
    for (size_t first = 0; first < ids.size() && read;) {
        size_t last = first;
        while (last + 1 < ids.size() && ids[last + 1] - ids[first] < kIdRangeSpan) ++last;
        const QString source = u"tbcust where "_s + state.viewFilter + state.rangeFilter + u" and id>="_s +
                               QString::number(ids[first]) + u" and id<="_s + QString::number(ids[last]) +
                               u" order by id desc"_s;
        read = session.openRows(utf8(source));
        if (read) {
            for (CustomerListRow& row : readListedCustomers(session, untraded))
                if (std::binary_search(ids.begin() + qsizetype(first), ids.begin() + qsizetype(last) + 1,
                                       row.id))
                    fresh.push_back(std::move(row));
            session.closeRows();
        }
        first = last + 1;
    }
    if (read) applyFollowUpPlans(fresh, readFollowUpPlans(session));
    session.disconnect();
    return read;
}

// Presence for customers read again: the answer of the last minute, else
// what the list already shows for that Wangwang ID, else "…" (asked next).
void fillPresenceOfFresh(std::vector<CustomerListRow>& fresh, const CustomerListModel& model) {
    ListLoadProgress::fillKnownPresence(fresh);
    const QString waiting = presencePendingText();
    QSet<QString> needed;
    for (const CustomerListRow& row : fresh)
        if (row.presence == waiting) needed.insert(row.wang);
    if (needed.isEmpty()) return;
    ShownPresence shown;
    for (const CustomerListRow& row : model.rows())
        if (row.presence != waiting && needed.contains(row.wang)) shown.insert(row.wang, row.presence);
    keepShownPresence(fresh, shown);
}

bool anyPresenceWaiting(const std::vector<CustomerListRow>& rows) {
    const QString waiting = presencePendingText();
    return std::any_of(rows.begin(), rows.end(),
                       [&](const CustomerListRow& r) { return r.presence == waiting; });
}

}  // namespace

void refreshCustomerList(AppState& state, const MainList& list) {
    // A pending export belongs to the load its command started.
    if (list.model.isLoading() || !state.exportMode.isEmpty()) return;
    const ListPlace place = rememberListPlace(list);
    loadCustomerList(state, list, shownPresence(list.model), false, {});
    restoreListPlace(list, place);
}

void refreshCustomers(AppState& state, const MainList& list, const QList<qint32>& ids) {
    if (list.model.isLoading() || !state.exportMode.isEmpty()) return;
    // A list that lacks customers of a damaged file is not patched row by row.
    if (!list.model.isComplete()) return refreshCustomerList(state, list);
    std::vector<CustomerListRow> fresh;
    const std::vector<qint32> changed(ids.cbegin(), ids.cend());
    // Unread, the list stays as it is: a lost server is found by the change
    // watch, which reads the whole list again once it is back.
    if (!readCustomersAgain(state, list.session, changed, fresh)) return;
    fillPresenceOfFresh(fresh, list.model);
    const bool freshWaiting = anyPresenceWaiting(fresh);

    const ListPlace place = rememberListPlace(list);
    const bool moved = list.model.mergeCustomers(changed, std::move(fresh));
    // Rows that moved void the answers under way (they go by row); the check
    // starts again for every row still waiting, new ones included.
    if ((moved || freshWaiting) && anyPresenceWaiting(list.model.rows()))
        ListLoadProgress::of(list.model).start();
    restoreListPlace(list, place);
}

int selectedListRow(const MainList& list) {
    const QModelIndexList selected = list.view.selectionModel()->selectedRows();
    if (selected.isEmpty()) return -1;
    QModelIndex index = selected.first();
    while (auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model())) index = proxy->mapToSource(index);
    return index.model() == &list.model ? index.row() : -1;
}

bool selectedCustomerDamaged(const MainList& list) {
    const int row = selectedListRow(list);
    return row >= 0 && size_t(row) < list.model.rows().size() && list.model.rows()[size_t(row)].damaged;
}

QString damagedCustomerMessage() {
    return u"该客户的资料在数据库文件中已损坏，未能完整读出。为免覆盖剩余的资料，本次没有写入任何内容。"
           u"请先备份数据库文件，再用 jetdb check 检查它。"_s;
}

qint32 selectedCustomerId(const MainList& list) {
    const int row = selectedListRow(list);
    if (row < 0) return 0;
    return textToInteger(list.model.cellText(row, CustomerListModel::IdColumn));
}
