// Loading the customer list: both views of tbcust-small.db as its .tsv
// implies, presence texts from a local server, remarks shown on one row, what
// a failed file or source does to the list, and a long load that keeps the
// window painted while holding off every other command.
#include "gui_test_environment.h"

#include "tracking/app_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/tray.h"
#include "tracking/customer_list.h"
#include "tracking/customer_list_model.h"
#include "tracking/list_load_progress.h"

#include <QAction>
#include <QProgressDialog>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;

}  // namespace

class CustomerListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsEachViewAsStored_data();
    void listsEachViewAsStored();
    void multiLineRemarkShowsOnOneRow();
    void unopenableFileKeepsTheRows();
    void unreadableSourceEmptiesTheList();
    void selectedIdFollowsTheSelection();
    void longLoadShowsProgressAndHoldsOffCommands();

private:
    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<MainWindow> window_;
};

void CustomerListTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to list");
}

void CustomerListTest::init() {
    env_.startCase();
    server_ = std::make_unique<HttpTestServer>();
    server_->setHandler("/realonline.aw", guitest::mixedPresenceAnswer);
    env_.setNetwork(server_->baseUrl());
    QVERIFY(env_.installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    server_->clearRecords();
}

void CustomerListTest::cleanup() {
    window_.reset();
    server_.reset();
}

void CustomerListTest::listsEachViewAsStored_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("lastDateTitle");
    QTest::newRow("untraded") << u"yn=false"_s << u"最后跟踪日期"_s;
    QTest::newRow("traded") << u"yn=true"_s << u"成功交易日期"_s;
}

void CustomerListTest::listsEachViewAsStored() {
    QFETCH(QString, view);
    QFETCH(QString, lastDateTitle);
    appState().viewFilter = view;
    reloadCustomerList(appState(), window_->mainList());

    const bool untraded = view == u"yn=false"_s;
    const auto expected = guitest::expectedList(kFixture, untraded);
    const CustomerListModel& model = window_->customerListModel();
    QCOMPARE(model.headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(), lastDateTitle);
    QCOMPARE(model.rowCount(), int(expected.size()));
    QCOMPARE(server_->requestCount("/realonline.aw"), int(expected.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const guitest::ExpectedRow& e = expected[size_t(row)];
        const QStringList cells = {QString::number(e.id), QString::number(row + 1), guitest::mixedPresenceText(e.wang),
                                   e.wang, e.wang2, e.firstDate, e.lastDate, e.remark};
        for (int column = 0; column < CustomerListModel::ColumnCount; ++column)
            QCOMPARE(model.cellText(row, column), cells[column]);
    }
    QVERIFY(window_->customerListView().selectionModel()->selectedRows().isEmpty());
}

void CustomerListTest::multiLineRemarkShowsOnOneRow() {
    const CustomerListModel& model = window_->customerListModel();
    int checked = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString stored = model.cellText(row, CustomerListModel::RemarkColumn);
        if (!stored.contains(u'\n') && !stored.contains(u'\r')) continue;
        const QModelIndex index = model.index(row, CustomerListModel::RemarkColumn);
        const QString shown = index.data(Qt::DisplayRole).toString();
        QVERIFY(!shown.contains(u'\n') && !shown.contains(u'\r'));
        QCOMPARE(shown.count(u'↵'), stored.count(u"\r\n"_s) + stored.count(u'\r') + stored.count(u'\n') -
                                        2 * stored.count(u"\r\n"_s));
        QCOMPARE(index.data(Qt::EditRole).toString(), stored);
        const QString tip = index.data(Qt::ToolTipRole).toString();
        QVERIFY(tip == stored || (tip.size() == 501 && stored.startsWith(tip.chopped(1)) && tip.endsWith(u'…')));
        ++checked;
    }
    QVERIFY2(checked >= 2, "the fixture lists remarks with CR LF, bare LF and bare CR");
    QCOMPARE(CustomerListModel::singleLineRemark(u"a\r\nb\nc\rd\r\n"_s), u"a↵b↵c↵d↵"_s);
}

void CustomerListTest::unopenableFileKeepsTheRows() {
    const auto before = window_->customerListModel().rows().size();
    QVERIFY(before > 0);
    QVERIFY(env_.installBytes(QByteArray()));
    appState().viewFilter = u"yn=true"_s;
    reloadCustomerList(appState(), window_->mainList());
    // The title follows the view at once; the rows stay as they were.
    QCOMPARE(window_->customerListModel().headerData(CustomerListModel::LastDateColumn, Qt::Horizontal).toString(),
             u"成功交易日期"_s);
    QCOMPARE(window_->customerListModel().rows().size(), before);
    QCOMPARE(server_->requestCount(), 0);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void CustomerListTest::unreadableSourceEmptiesTheList() {
    appState().viewFilter = u"yn=maybe"_s;  // not a condition the store understands
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(window_->customerListModel().rowCount(), 0);
    QVERIFY(AppMessageBox::history().isEmpty());
}

void CustomerListTest::selectedIdFollowsTheSelection() {
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
    const auto expected = guitest::expectedList(kFixture, true);
    window_->customerListView().selectRow(4);
    QCOMPARE(selectedCustomerId(window_->mainList()), expected[4].id);
    reloadCustomerList(appState(), window_->mainList());
    QCOMPARE(selectedCustomerId(window_->mainList()), 0);
}

void CustomerListTest::longLoadShowsProgressAndHoldsOffCommands() {
    const auto expected = guitest::expectedList(kFixture, true);
    server_->setHandler("/realonline.aw", [](const HttpTestServer::Request& request) {
        return guitest::mixedPresenceAnswer(request).delayed(700);
    });
    showMainWindow(*window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

    QString progressSeen;
    bool commandRan = false;
    QTimer::singleShot(ListLoadProgress::kShowAfterMs + 300, this, [&] {
        auto* dialog = window_->findChild<QProgressDialog*>(u"listLoadProgressDialog"_s);
        if (dialog && dialog->isVisible()) progressSeen = dialog->labelText();
        // Neither a toolbar command nor the tray may act now.
        window_->findChild<QAction*>(u"tradedViewAction"_s)->trigger();
        handleTrayActivation(*window_, QSystemTrayIcon::Trigger, QPoint(10, 10));
        commandRan = appState().viewFilter != u"yn=false"_s || !window_->isVisible();
    });
    reloadCustomerList(appState(), window_->mainList());

    QVERIFY2(progressSeen.startsWith(u"正在检查在线状态… "_s), qPrintable(progressSeen));
    QVERIFY(progressSeen.endsWith(u" / %1"_s.arg(expected.size())));
    QVERIFY(!commandRan);
    QCOMPARE(server_->requestCount("/realonline.aw"), int(expected.size()));
    QCOMPARE(window_->customerListModel().rowCount(), int(expected.size()));
    QCOMPARE(window_->customerListModel().cellText(0, CustomerListModel::StatusColumn),
             guitest::mixedPresenceText(expected[0].wang));
    QVERIFY(!window_->isListLoading());
    QVERIFY(!window_->findChild<QProgressDialog*>(u"listLoadProgressDialog"_s));
    QVERIFY(window_->customerListView().selectionModel()->selectedRows().isEmpty());
}

QILU_GUI_TEST_MAIN(CustomerListTest)
#include "customer_list_test.moc"
