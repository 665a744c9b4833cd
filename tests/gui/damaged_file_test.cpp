// A damaged tbcust.db (a copy of tbcust-small.db missing its last page, or
// with a broken long-value chain): the customers it cannot give in full are
// marked in the list, the program says so once per start, handlers can tell
// those customers apart, and the file stays byte for byte as it was. A copy
// whose customers cannot all be read (pages cut off or overwritten, a broken
// table definition) shows what can be read, says so once, and marks the list
// as incomplete: an empty list never passes for an empty file.
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "startup.h"

#include <QAction>
#include <QLabel>
#include <QRandomGenerator>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
constexpr qint64 kPageSize = 4096;
// The last page of tbcust-small.db holds the long-value rows of two remarks.
constexpr qint64 kLastPage = 64;
// tbcust's definition and its one data page.
constexpr qint64 kTableDefPage = 24;
constexpr qint64 kDataPage = 35;

enum class Damage { CutOnePage, CutToHalf, DataPageZeroed, RandomRowTable, DamagedTableDef };

QByteArray damaged(QByteArray bytes, Damage damage) {
    QRandomGenerator random(7);
    auto scramble = [&](qint64 from, qint64 count) {
        for (qint64 i = from; i < from + count; ++i) bytes[i] = char(random.bounded(256));
    };
    switch (damage) {
    case Damage::CutOnePage:
        bytes.chop(kPageSize);
        break;
    case Damage::CutToHalf:
        bytes.truncate(bytes.size() / kPageSize / 2 * kPageSize);
        break;
    case Damage::DataPageZeroed:
        bytes.replace(kDataPage * kPageSize, kPageSize, QByteArray(kPageSize, '\0'));
        break;
    case Damage::RandomRowTable:
        scramble(kDataPage * kPageSize + 14, 2 * qint64(uchar(bytes[kDataPage * kPageSize + 12])));
        break;
    case Damage::DamagedTableDef:
        scramble(kTableDefPage * kPageSize + 43, 157);
        break;
    }
    return bytes;
}

bool incompleteMarkShown(MainWindow& window) {
    auto* label = window.findChild<QLabel*>(u"incompleteListLabel"_s);
    return label && label->isVisibleTo(&window) && label->text() == CustomerListModel::incompleteListText();
}

QList<int> damagedRows(const CustomerListModel& model) {
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.rows()[size_t(row)].damaged) rows.append(row);
    return rows;
}

}  // namespace

class DamagedFileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void damageIsMarkedAndSaidOnce_data();
    void damageIsMarkedAndSaidOnce();
    void wholeFileSaysNothing();
    void incompleteListIsMarkedAndSaidOnce_data();
    void incompleteListIsMarkedAndSaidOnce();

private:
    guitest::TestEnvironment& env_ = guitest::environment();
};

void DamagedFileTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent");
}

void DamagedFileTest::init() {
    env_.startCase();
}

void DamagedFileTest::damageIsMarkedAndSaidOnce_data() {
    QTest::addColumn<bool>("cutLastPage");
    QTest::newRow("last page missing") << true;
    QTest::newRow("broken long-value chain") << false;
}

void DamagedFileTest::damageIsMarkedAndSaidOnce() {
    QFETCH(bool, cutLastPage);
    QVERIFY(env_.installFixture(kFixture));
    QByteArray bytes = env_.databaseBytes();
    QCOMPARE(bytes.size(), (kLastPage + 1) * kPageSize);
    if (cutLastPage)
        bytes.chop(kPageSize);
    else
        bytes.replace(kLastPage * kPageSize + 4, 4, QByteArray(4, '\0'));
    QVERIFY(env_.installBytes(bytes));

    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    CustomerListModel& model = window.customerListModel();

    // Marked wherever they are listed, and selectable as damaged.
    int damagedInViews = 0;
    auto checkMarks = [&](int* count) {
        const QList<int> rows = damagedRows(model);
        for (int row : rows) {
            const CustomerListRow& r = model.rows()[size_t(row)];
            QVERIFY(r.remark.isEmpty());  // what was lost shows as no value
            QVERIFY(!r.wang.isEmpty());   // the rest of the row is there
            const QModelIndex customer = model.index(row, CustomerListModel::CustomerColumn);
            QVERIFY(customer.data(Qt::BackgroundRole).isValid());
            QCOMPARE(customer.data(Qt::AccessibleTextRole).toString(),
                     r.wang + u"（"_s + CustomerListModel::damagedRowText() + u"）"_s);
            window.customerListView().selectRow(row);
            QVERIFY(selectedCustomerDamaged(window.mainList()));
        }
        if (count) *count += int(rows.size());
    };
    // The two views together list the two customers whose remarks are lost.
    checkMarks(&damagedInViews);
    window.findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    checkMarks(&damagedInViews);
    QCOMPARE(damagedInViews, 2);
    window.findChild<QAction*>(u"untradedViewAction"_s)->trigger();
    checkMarks(nullptr);
    window.findChild<QAction*>(u"refreshAction"_s)->trigger();
    checkMarks(nullptr);
    const QStringList messages = AppMessageBox::history();
    QCOMPARE(messages.size(), 1);  // once per start, however many loads meet the damage
    const QString text = AppMessageBox::lastText();
    QVERIFY2(text.contains(u"jetdb check"_s) && text.contains(u"没有改动"_s), qPrintable(text));
    QVERIFY(text.contains(QDir::toNativeSeparators(env_.databasePath())));

    // A whole row is not marked.
    for (int row = 0; row < model.rowCount(); ++row)
        if (!model.rows()[size_t(row)].damaged)
            QVERIFY(!model.index(row, CustomerListModel::CustomerColumn).data(Qt::BackgroundRole).isValid());
    QVERIFY(guitest::waitForPresence(model));
    QCOMPARE(env_.databaseBytes(), bytes);
}

void DamagedFileTest::wholeFileSaysNothing() {
    QVERIFY(env_.installFixture(kFixture));
    MainWindow window;
    runStartupSequence(appState(), window);
    window.findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    QVERIFY(damagedRows(window.customerListModel()).isEmpty());
    QVERIFY(AppMessageBox::history().isEmpty());
    QVERIFY(!selectedCustomerDamaged(window.mainList()));
    QVERIFY(window.customerListModel().isComplete());
    QVERIFY(!incompleteMarkShown(window));
}

void DamagedFileTest::incompleteListIsMarkedAndSaidOnce_data() {
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("incomplete");
    // A file cut by its last page loses two remarks, not customers: those are
    // marked as damaged rows and the list is whole.
    QTest::newRow("cut by one page") << Damage::CutOnePage << false;
    QTest::newRow("cut to half") << Damage::CutToHalf << true;
    QTest::newRow("data page zeroed") << Damage::DataPageZeroed << true;
    QTest::newRow("random row table") << Damage::RandomRowTable << true;
    QTest::newRow("damaged table definition") << Damage::DamagedTableDef << true;
}

void DamagedFileTest::incompleteListIsMarkedAndSaidOnce() {
    QFETCH(Damage, damage);
    QFETCH(bool, incomplete);
    QVERIFY(env_.installFixture(kFixture));
    const QByteArray bytes = damaged(env_.databaseBytes(), damage);
    QVERIFY(env_.installBytes(bytes));

    MainWindow window;
    runStartupSequence(appState(), window);
    showMainWindow(window);
    CustomerListModel& model = window.customerListModel();
    QCOMPARE(model.isComplete(), !incomplete);
    QCOMPARE(incompleteMarkShown(window), incomplete);

    QCOMPARE(AppMessageBox::history().size(), 1);
    const QString text = AppMessageBox::lastText();
    QVERIFY2(text.contains(QDir::toNativeSeparators(env_.databasePath())), qPrintable(text));
    QVERIFY2(text.contains(u"没有改动"_s) && text.contains(u"jetdb check"_s), qPrintable(text));
    QVERIFY2(text.contains(u"恢复备份…"_s) || text.contains(u"没有可以恢复的完好备份"_s), qPrintable(text));
    QCOMPARE(text.contains(u"列表不完整"_s), incomplete);

    // The other view and a refresh: the mark stays, nothing more is said.
    window.findChild<QAction*>(u"tradedViewAction"_s)->trigger();
    QCOMPARE(incompleteMarkShown(window), incomplete);
    window.findChild<QAction*>(u"refreshAction"_s)->trigger();
    QCOMPARE(incompleteMarkShown(window), incomplete);
    QCOMPARE(AppMessageBox::history().size(), 1);
    QVERIFY(guitest::waitForPresence(model));
    QCOMPARE(env_.databaseBytes(), bytes);
}

QILU_GUI_TEST_MAIN(DamagedFileTest)
#include "damaged_file_test.moc"
