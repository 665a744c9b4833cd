// The main list as a worker goes down it: sorting by a clicked column title
// (and back to newest first with F5 or a view switch), the find box handing
// the keyboard to the first row, left-aligned remarks, whole IDs in tooltips
// and empty cells for dates without a value. Starts from tbcust-small.db with
// the presence service unreachable.
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "date_text.h"
#include "main_window.h"
#include "startup.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

// The database installed fresh before every case. The cases rely on it having more than five rows,
// more than one row matching 米粒, and a customer with id 4 that has no last follow-up.
const QString kFixture = u"tbcust-small.db"_s;

}  // namespace

// Every case gets a freshly installed database and a new main window. The window is destroyed in
// cleanup, so no sort, find text or focus carries over to the next case.
class ListOrderTest : public QObject {
    Q_OBJECT
private slots:
    // Skips the whole test when the database can't be found, so init doesn't fail once per case on
    // installFixture.
    void initTestCase();
    // The order matters: the case's environment is started and the database installed before the
    // window exists, so the startup sequence reads that database. Waiting until the window is
    // exposed lets header clicks and key presses reach real widgets.
    void init();
    void cleanup();

    void headerClickSortsThenReverses_data();
    void headerClickSortsThenReverses();
    void refreshAndViewSwitchRestoreTheOrder_data();
    void refreshAndViewSwitchRestoreTheOrder();
    void findBoxHandsOnToTheFirstRow_data();
    void findBoxHandsOnToTheFirstRow();
    void cellsReadWell();

private:
    // Reads ids through the model the view shows, so they come in on-screen order after any sort
    // or find. EditRole gives the plain value rather than display text.
    QList<int> shownIds() const;
    // Collects the EditRole text of one column in on-screen order; these are the texts the sort
    // checks compare.
    QStringList shownColumn(int column) const;
    // Clicks the middle of the section in viewport coordinates, so the view's own header handling
    // chooses the sort, as it would for a user.
    void clickHeader(int column);

    guitest::TestEnvironment* env_ = &guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void ListOrderTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to list");
}

void ListOrderTest::init() {
    env_->startCase();
    QVERIFY(env_->installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void ListOrderTest::cleanup() {
    window_.reset();
}

QList<int> ListOrderTest::shownIds() const {
    QList<int> ids;
    const QAbstractItemModel* m = window_->customerListView().model();
    for (int r = 0; r < m->rowCount(); ++r)
        ids.append(m->index(r, CustomerListModel::IdColumn).data(Qt::EditRole).toInt());
    return ids;
}

QStringList ListOrderTest::shownColumn(int column) const {
    QStringList texts;
    const QAbstractItemModel* m = window_->customerListView().model();
    for (int r = 0; r < m->rowCount(); ++r) texts.append(m->index(r, column).data(Qt::EditRole).toString());
    return texts;
}

void ListOrderTest::clickHeader(int column) {
    QHeaderView* header = window_->customerListView().horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Five columns, one of them with rows that have no date.
void ListOrderTest::headerClickSortsThenReverses_data() {
    QTest::addColumn<int>("column");
    QTest::newRow("customer ID") << int(CustomerListModel::CustomerColumn);
    QTest::newRow("our account") << int(CustomerListModel::OurAccountColumn);
    QTest::newRow("first consultation") << int(CustomerListModel::FirstDateColumn);
    QTest::newRow("last follow-up (some without a date)") << int(CustomerListModel::LastDateColumn);
    QTest::newRow("running number") << int(CustomerListModel::NumberColumn);
}

// Keys are chosen per column. Running numbers compare as integers, so 9 comes before 10. Date
// texts are parsed, and undated cells become -1e300, so they sort first in ascending order. Other
// text is folded as the find box folds it. sortedBy fails only on a strict inversion of
// neighbours, so equal keys may stand in either order.
void ListOrderTest::headerClickSortsThenReverses() {
    QFETCH(int, column);
    const int rows = int(shownIds().size());
    // More than five rows makes the order checks meaningful and guarantees that row 2 exists for
    // the selection check.
    QVERIFY(rows > 5);
    auto key = [column](const QString& text) -> QVariant {
        if (column == CustomerListModel::NumberColumn) return text.toInt();
        if (column == CustomerListModel::FirstDateColumn || column == CustomerListModel::LastDateColumn)
            return parseDateText(text).value_or(-1e300);
        return CustomerFilterModel::foldedForFind(text);
    };
    auto sortedBy = [&](bool ascending) {
        const QStringList texts = shownColumn(column);
        for (int r = 1; r < texts.size(); ++r) {
            const QVariant a = key(texts[r - 1]);
            const QVariant b = key(texts[r]);
            if (QVariant::compare(a, b) == (ascending ? QPartialOrdering::Greater : QPartialOrdering::Less))
                return false;
        }
        return true;
    };
    // The first click sorts ascending and the second reverses it. Neither adds nor drops a row.
    clickHeader(column);
    QVERIFY(sortedBy(true));
    QCOMPARE(window_->customerListView().horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(column);
    QVERIFY(sortedBy(false));
    QCOMPARE(window_->customerListView().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(int(shownIds().size()), rows);
    // The selected customer is still the one the handlers act on.
    window_->customerListView().selectRow(2);
    // Compares against the id shown in row 2 of the sorted view, so selectedCustomerId must map
    // the view row through the sort to the right customer.
    QCOMPARE(selectedCustomerId(window_->mainList()), shownIds()[2]);
}

// Each command is either the F5 key or an action looked up by its object name.
void ListOrderTest::refreshAndViewSwitchRestoreTheOrder_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("F5") << u"F5"_s;
    QTest::newRow("refresh button") << u"refreshAction"_s;
    QTest::newRow("untraded view button") << u"untradedViewAction"_s;
}

// The order before any click is the newest-first default. The header click must change it, or the
// restore would prove nothing. QTRY_COMPARE waits because the list may be read again only after
// the command returns, and the sort indicator must be hidden afterwards.
void ListOrderTest::refreshAndViewSwitchRestoreTheOrder() {
    QFETCH(QString, command);
    const QList<int> newestFirst = shownIds();
    clickHeader(CustomerListModel::CustomerColumn);
    QVERIFY(shownIds() != newestFirst);
    if (command == u"F5"_s) {
        window_->customerListView().setFocus();
        QTest::keyClick(window_.get(), Qt::Key_F5);
    } else {
        window_->findChild<QAction*>(command)->trigger();
    }
    QTRY_COMPARE(shownIds(), newestFirst);
    QVERIFY(!window_->customerListView().horizontalHeader()->isSortIndicatorShown());
}

void ListOrderTest::findBoxHandsOnToTheFirstRow_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Down") << int(Qt::Key_Down);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// 米粒 must match more than one row, so both the first row and the Down step to the second exist.
// The window is activated before setFocus so the find box really holds the keyboard, and focus
// moving to the list is waited for rather than assumed.
void ListOrderTest::findBoxHandsOnToTheFirstRow() {
    QFETCH(int, key);
    QLineEdit& find = window_->findEdit();
    window_->activateWindow();
    find.setFocus();
    find.insert(u"米粒"_s);
    QVERIFY(window_->customerListView().model()->rowCount() > 1);
    QTest::keyClick(&find, Qt::Key(key));
    QTRY_VERIFY(window_->customerListView().hasFocus());
    const int first = shownIds().value(0);
    QCOMPARE(selectedCustomerId(window_->mainList()), first);
    QCOMPARE(window_->customerListView().currentIndex().row(), 0);
    // Down goes on from there.
    QTest::keyClick(&window_->customerListView(), Qt::Key_Down);
    QCOMPARE(selectedCustomerId(window_->mainList()), shownIds().value(1));
}

// Checks every row. For remarks only the horizontal alignment bits are compared, so vertical flags
// don't matter. A non-empty customer or account cell's tooltip equals its full text. No date cell
// shows 1899-12-30, the day an OLE date of 0 falls on.
void ListOrderTest::cellsReadWell() {
    const QAbstractItemModel* m = window_->customerListView().model();
    QVERIFY(m->rowCount() > 0);
    for (int r = 0; r < m->rowCount(); ++r) {
        const int align = m->index(r, CustomerListModel::RemarkColumn).data(Qt::TextAlignmentRole).toInt();
        QCOMPARE(align & int(Qt::AlignHorizontal_Mask), int(Qt::AlignLeft));
        for (int c : {int(CustomerListModel::CustomerColumn), int(CustomerListModel::OurAccountColumn)}) {
            const QString text = m->index(r, c).data(Qt::EditRole).toString();
            if (!text.isEmpty()) QCOMPARE(m->index(r, c).data(Qt::ToolTipRole).toString(), text);
        }
        for (int c : {int(CustomerListModel::FirstDateColumn), int(CustomerListModel::LastDateColumn)})
            QVERIFY(m->index(r, c).data(Qt::DisplayRole).toString() != u"1899-12-30"_s);
    }
    // Customer 4 was never followed up: its last follow-up cell is empty.
    const int row = int(shownIds().indexOf(4));
    // Customer 4 must be among the shown rows before its cell is read.
    QVERIFY(row >= 0);
    QCOMPARE(m->index(row, CustomerListModel::LastDateColumn).data().toString(), QString());
}

QILU_GUI_TEST_MAIN(ListOrderTest)
#include "list_order_test.moc"
