// "联系客户" and "查询客户" from the list's context menu: they act on the
// selected row's customer Wangwang ID, read through the list model, and send
// it with the right encoding (UTF-8 escapes to the contact service, GBK
// escapes to the member profile).
#include "gui_test_environment.h"

#include "addresses.h"
#include "app_state.h"
#include "contact_window.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "startup.h"
#include "url_encoding.h"

#include <QAction>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString kFixture = u"tbcust-small.db"_s;
constexpr int kContactTimeoutMs = 20000;

// The first row of the untraded list whose customer ID is not plain ASCII.
int rowWithChineseId() {
    const auto rows = guitest::expectedList(kFixture, true);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].wang.toUtf8().size() != rows[i].wang.size()) return int(i);
    return -1;
}

}  // namespace

class CustomerLinksMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void queryOpensTheSelectedCustomersProfile();
    void queryWithoutSelectionSendsTheEmptyId();
    void contactSendsTheSelectedCustomersId();

private:
    QAction* action(const char* name) const {
        return window_->findChild<QAction*>(QString::fromLatin1(name));
    }

    guitest::TestEnvironment* env_ = &guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void CustomerLinksMenuTest::initTestCase() {
    if (!guitest::haveFixture(kFixture))
        QSKIP("the shared fixtures folder is absent; no customers to act on");
    QVERIFY(rowWithChineseId() >= 0);
}

void CustomerLinksMenuTest::init() {
    env_->startCase();
    QVERIFY(env_->installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
}

void CustomerLinksMenuTest::cleanup() {
    window_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!ContactWindow::current(), ContactWindow::kLifetimeMs + 5000);
}

void CustomerLinksMenuTest::queryOpensTheSelectedCustomersProfile() {
    const int row = rowWithChineseId();
    const QString id = guitest::expectedList(kFixture, true)[size_t(row)].wang;
    window_->customerListView().selectRow(row);
    action("queryCustomerAction")->trigger();
    QCOMPARE(env_->openedUrls, QStringList{profileAddress(id)});
    QVERIFY(env_->openedUrls.first().endsWith(QString::fromLatin1(encodeForWangwangUrl(toGbk(id)))));
    QVERIFY(!ContactWindow::current());
}

void CustomerLinksMenuTest::queryWithoutSelectionSendsTheEmptyId() {
    action("queryCustomerAction")->trigger();
    QCOMPARE(env_->openedUrls, QStringList{profileAddress(QString())});
}

void CustomerLinksMenuTest::contactSendsTheSelectedCustomersId() {
    HttpTestServer server;
    server.setRoute("/getcid.aw", HttpTestServer::Response::ok("<html></html>", "text/html"));
    env_->setNetwork(server.baseUrl());
    const int row = rowWithChineseId();
    const QString id = guitest::expectedList(kFixture, true)[size_t(row)].wang;
    window_->customerListView().selectRow(row);
    action("contactCustomerAction")->trigger();
    QVERIFY(ContactWindow::current());
    QVERIFY(!ContactWindow::current()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/getcid.aw"), 1, kContactTimeoutMs);
    QCOMPARE(server.requests().first().queryValue("uid"), encodeForWangwangUrl(id.toUtf8()));
    QVERIFY(env_->openedUrls.isEmpty());  // the contact never goes to the default browser
}

QILU_GUI_TEST_MAIN(CustomerLinksMenuTest)
#include "customer_links_menu_test.moc"
