// Refreshing only the customers others changed (refreshCustomers): whatever
// the change, the list, what the find and due filters show, the due count and
// the presence column end exactly as a whole reload would leave them, with
// no reset of the model and the selected customer still selected. On both
// back ends.
#include "data_back_end.h"
#include "gui_test_environment.h"

#include "app_state.h"
#include "clock.h"
#include "customer_filter_model.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "due_follow_ups.h"
#include "follow_up_plans.h"
#include "main_window.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The database installed on each back end before every case.
const QString kFixture = u"tbcust-small.db"_s;
// Some of the fixture's untraded customers are due on this day, some not.
const QDateTime kNow(QDate(2016, 3, 2), QTime(10, 0));

// What another seat does; the ids of the customers it touched (as its news
// would name them).
using Change =
    std::function<QList<qint32>(jet::Session& seat, const QString& location, const QList<qint32>& listed)>;

// Connects another seat with the database password. Callers disconnect themselves.
bool connected(jet::Session& seat, const QString& location) {
    return seat.connect(location.toStdString(), jet::kDatabasePassword);
}

// The steps short-circuit in order: connect, open the row with this id, require exactly one row,
// write, then store. For example, an unknown id gives 0 rows, so write never runs. The disconnect
// always runs, even after a failed step, so the session is closed for the case's next call.
bool updateCustomer(jet::Session& seat, const QString& location, qint32 id,
                    const std::function<bool(jet::Session&)>& write) {
    const bool ok = connected(seat, location) && seat.openRows("tbcust where id=" + std::to_string(id)) &&
                    seat.rowCount() == 1 && write(seat) && seat.updateRow();
    seat.disconnect();
    return ok;
}

// Both dates fall one day before kNow. A traded customer gets a trade date equal to its first
// consultation. The stored id is returned, and callers take an id above 0 as success.
qint32 addCustomer(jet::Session& seat, const QString& location, const char* wang, const char* wang2,
                   bool traded) {
    guitest::StoredCustomer c;
    c.wang = QString::fromUtf8(wang);
    c.wang2 = QString::fromUtf8(wang2);
    c.time1 = c.time2 = oleDateTimeOf(kNow.addDays(-1));
    c.traded = traded;
    if (traded) c.time3 = c.time1;
    const qint32 id = guitest::addStoredCustomer(seat, location, c);
    seat.disconnect();
    return id;
}

// Deletes one row by id and disconnects whether or not the statement succeeded.
bool deleteCustomer(jet::Session& seat, const QString& location, qint32 id) {
    const bool ok = connected(seat, location) &&
                    seat.executeStatement("delete * from tbcust where id=" + std::to_string(id));
    seat.disconnect();
    return ok;
}

// Records the failure and returns an empty list. The test checks currentTestFailed right after the
// change, so this list never reaches refreshCustomers.
QList<qint32> failed() {
    QTest::qFail("the other seat's change could not be stored", __FILE__, __LINE__);
    return {};
}

// The rows of the list model as the user sees them, minus nothing.
struct Snapshot {
    // Every row of the list model in model order, including presence and the planned follow-up. A
    // tuple gives the defaulted comparison below for free.
    std::vector<std::tuple<qint32, QString, QString, QString, QString, QString, QString, double>> rows;
    // Ids in on-screen order after the find text and due filter.
    QList<qint32> shown;
    // The filter model's due count, the figure the due button and tray follow.
    int due = 0;

    // Compares all three fields member by member, so one differing cell, shown id or count makes
    // snapshots unequal.
    bool operator==(const Snapshot&) const = default;
};

}  // namespace

// Lets the data table carry a std::function, which QTest::addColumn and QFETCH need.
Q_DECLARE_METATYPE(Change)

class ListRefreshTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void refreshedCustomersEndAsAReloadWould_data();
    void refreshedCustomersEndAsAReloadWould();

private:
    Snapshot snapshot() const;
    QList<qint32> listedIds() const;

    guitest::TestEnvironment& env_ = guitest::environment();
    guitest::DataPlace place_;
    // A local HTTP server answering presence requests for the window's list.
    std::unique_ptr<HttpTestServer> presence_;
    std::unique_ptr<MainWindow> window_;
};

// The clock is fixed before the window is built, so due status doesn't depend on the real date.
// The presence server and network are set up before startup reads the list. Waiting for presence
// makes the first snapshot include the presence column.
void ListRefreshTest::init() {
    env_.startCase();
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to refresh");
    setClockForTests([] { return kNow; });
    presence_ = std::make_unique<HttpTestServer>();
    presence_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_.setNetwork(presence_->baseUrl());
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    window_->resize(MainWindow::kDesignSize);
    window_->show();
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
}

// Tears down in reverse: the window before the presence server it may still ask, then the clock.
void ListRefreshTest::cleanup() {
    window_.reset();
    presence_.reset();
    setClockForTests({});
}

// Uses the list model's own order, not the view's, so listed[i] names the same customer whatever
// the find or due filter hides.
QList<qint32> ListRefreshTest::listedIds() const {
    QList<qint32> ids;
    for (const CustomerListRow& row : window_->customerListModel().rows()) ids.append(row.id);
    return ids;
}

Snapshot ListRefreshTest::snapshot() const {
    Snapshot s;
    for (const CustomerListRow& r : window_->customerListModel().rows())
        s.rows.emplace_back(r.id, r.presence, r.wang, r.wang2, r.firstDate, r.lastDate, r.remark,
                            r.plannedFollowUp);
    QAbstractItemModel* view = window_->customerListView().model();
    for (int row = 0; row < view->rowCount(); ++row)
        s.shown.append(view->index(row, CustomerListModel::IdColumn).data(Qt::EditRole).toInt());
    s.due = window_->customerFilterModel().dueCount();
    return s;
}

// Nine changes on two back ends, each with no filter, a find for 阿明 and due only: 9 × 2 × 3 = 54
// rows.
void ListRefreshTest::refreshedCustomersEndAsAReloadWould_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("find");
    QTest::addColumn<bool>("dueOnly");

    struct Case {
        const char* name;
        Change change;
    };
    const std::vector<Case> cases = {
        {"a remark changed",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             // The remark gets two lines joined by CRLF, so a multi-line remark must refresh like
             // any other text.
             const qint32 id = listed[2];
             return updateCustomer(seat, at, id,
                                   [](jet::Session& s) { return s.writeText("bs", "改过\r\n两行"); })
                        ? QList<qint32>{id}
                        : failed();
         }},
        {"followed up long ago, so due",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             const qint32 id = listed.last();
             return updateCustomer(seat, at, id,
                                   [](jet::Session& s) {
                                       // A last follow-up a year before kNow makes this customer
                                       // due.
                                       return s.writeDate("time2", oleDateTimeOf(kNow.addYears(-1)));
                                   })
                        ? QList<qint32>{id}
                        : failed();
         }},
        {"a new customer of 阿明",
         [](jet::Session& seat, const QString& at, const QList<qint32>&) {
             // The account is 阿明, so the new row is among those the find for 阿明 shows.
             const qint32 id = addCustomer(seat, at, "newbuyer", "阿明", false);
             return id > 0 ? QList<qint32>{id} : failed();
         }},
        {"a new customer, traded",
         [](jet::Session& seat, const QString& at, const QList<qint32>&) {
             const qint32 id = addCustomer(seat, at, "tbnewtrade", "阿明", true);
             return id > 0 ? QList<qint32>{id} : failed();
         }},
        {"a customer deleted",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             const qint32 id = listed[4];
             return deleteCustomer(seat, at, id) ? QList<qint32>{id} : failed();
         }},
        {"traded, so out of the view",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             // Marks the customer traded and gives it today's trade date.
             const qint32 id = listed[1];
             return updateCustomer(seat, at, id,
                                   [](jet::Session& s) {
                                       return s.writeFlag("yn", true) &&
                                              s.writeDate("time3", oleDateTimeOf(kNow));
                                   })
                        ? QList<qint32>{id}
                        : failed();
         }},
        {"our account changed, so out of the find",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             const qint32 id = listed[0];
             // The new account text doesn't contain 阿明.
             return updateCustomer(seat, at, id,
                                   [](jet::Session& s) { return s.writeText("wang2", "店名:小周"); })
                        ? QList<qint32>{id}
                        : failed();
         }},
        {"a plan comes due",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             const qint32 id = listed[3];
             // The plan falls one hour before kNow, so it is already due. The case disconnects the
             // session itself afterwards.
             const bool ok = saveFollowUpPlan(seat, at, id, kNow.addSecs(-3600));
             seat.disconnect();
             return ok ? QList<qint32>{id} : failed();
         }},
        {"several at once, one never stored",
         [](jet::Session& seat, const QString& at, const QList<qint32>& listed) {
             const qint32 changed = listed[5];
             const qint32 deleted = listed[listed.size() - 2];
             const qint32 added = addCustomer(seat, at, "xy", "店名:售后", false);
             const bool ok = added > 0 && deleteCustomer(seat, at, deleted) &&
                             updateCustomer(seat, at, changed, [](jet::Session& s) {
                                 return s.writeText("wang", "阿明的朋友");
                             });
             // The news includes 999999, an id never stored, so refreshCustomers must pass over an
             // id it can't find. The list mixes changed, unknown, deleted and added ids.
             return ok ? QList<qint32>{changed, 999999, deleted, added} : failed();
         }},
    };
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds)
        for (const Case& c : cases) {
            guitest::newRow(backEnd, c.name) << c.change << QString() << false;
            guitest::newRow(backEnd, (c.name + std::string(", finding 阿明")).c_str())
                << c.change << u"阿明"_s << false;
            guitest::newRow(backEnd, (c.name + std::string(", due only")).c_str())
                << c.change << QString() << true;
        }
}

void ListRefreshTest::refreshedCustomersEndAsAReloadWould() {
    QFETCH(Change, change);
    QFETCH(QString, find);
    QFETCH(bool, dueOnly);
    const QList<qint32> listed = listedIds();
    // The cases touch listed indexes 0 to 5 and the last two. With 9 customers these are 0–5, 7
    // and 8, all distinct, and index 6 is left to select.
    QVERIFY(listed.size() > 8);
    window_->findEdit().setText(find);
    if (dueOnly) window_->findChild<QAction*>(u"dueFollowUpsAction"_s)->setChecked(true);
    // The selected customer is one no case touches.
    QTableView& view = window_->customerListView();
    qint32 selected = 0;
    // Picks the first shown row whose customer no case touches. If the filter hides all such rows,
    // selected stays 0 and the selection check is skipped.
    for (int row = 0; row < view.model()->rowCount() && selected == 0; ++row) {
        const qint32 id = view.model()->index(row, CustomerListModel::IdColumn).data(Qt::EditRole).toInt();
        if (listed.indexOf(id) > 5 && id != listed[listed.size() - 2] && id != listed.last()) {
            view.selectRow(row);
            selected = id;
        }
    }

    // A separate session acts as the other seat, writing to the same database the window reads.
    std::unique_ptr<jet::Session> other = makeSession();
    const QList<qint32> ids = change(*other, place_.location(), listed);
    // Stops before refreshing when the change failed, so an empty id list is never refreshed.
    if (QTest::currentTestFailed()) return;
    // The spy starts after the change and before the refresh, so it counts only resets caused by
    // refreshCustomers.
    QSignalSpy resets(&window_->customerListModel(), &QAbstractItemModel::modelReset);
    refreshCustomers(appState(), window_->mainList(), ids);
    QCOMPARE(resets.size(), 0);
    if (selected != 0) QCOMPARE(selectedCustomerId(window_->mainList()), selected);
    // New customers are asked for; the rest keep what they showed.
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    const Snapshot refreshed = snapshot();

    // Reloads the whole list in the same window with the same find text and due filter, so the two
    // snapshots differ only by how they were reached. Rows are compared with == because QTest
    // can't print the tuples.
    reloadCustomerList(appState(), window_->mainList());
    QVERIFY(guitest::waitForPresence(window_->customerListModel()));
    const Snapshot reloaded = snapshot();
    QCOMPARE(refreshed.shown, reloaded.shown);
    QCOMPARE(refreshed.due, reloaded.due);
    QVERIFY(refreshed.rows == reloaded.rows);
}

QILU_GUI_TEST_MAIN(ListRefreshTest)
#include "list_refresh_test.moc"
