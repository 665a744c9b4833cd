// "数据位置…" and the server's password: an address with a password is never
// shown; a server that asks for a password the address and ~/.pgpass do not
// give gets one typed into a masked box, used for this run only and found
// in no setting, message, log line or status text; a wrong one is asked for
// again; a bad sslmode is said plainly. Against the throw-away server's role
// that must give a password (tools/with-test-server.sh). Choosing an empty
// server database offers to copy the file's customers into it: all or
// nothing, cancelled or not.
#include "data_back_end.h"
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "data_location.h"
#include "data_location_copy.h"
#include "data_location_window.h"
#include "main_window.h"
#include "pg_connection.h"
#include "server_password_window.h"
#include "startup.h"
#include "test_server_address.h"
#include "work_progress.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {

// Every log line of the program while a case runs.
QStringList& loggedLines() {
    static QStringList lines;
    return lines;
}

void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    loggedLines().append(text);
}

}  // namespace

class DataLocationTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addressWithPasswordIsShownWithoutIt();
    void badSslModeIsSaidPlainly();
    void typedPasswordIsUsedForThisRunOnly();
    void wrongPasswordIsAskedForAgainThenCancelled();
    void testButtonAsksForThePassword();
    void startOnServerAsksAndNamesItWithoutPassword();
    void emptyServerIsOfferedTheFile_data();
    void emptyServerIsOfferedTheFile();

private:
    // The role that must give a password; skips or fails without a server.
    bool havePasswordServer();
    // Answers the next password boxes in turn with `typed` (nothing: cancels
    // it), checking that each masks what is typed and that every box after
    // the first says the last one was wrong.
    void answerPasswords(std::vector<std::optional<QString>> typed, std::size_t index = 0);
    // True when `secret` appears in no setting, message, log line or label.
    void verifyNowhere(const QString& secret, MainWindow* window = nullptr);

    guitest::TestEnvironment& env_ = guitest::environment();
    QString address_, password_;
    std::unique_ptr<QTemporaryFile> passFile_;
};

void DataLocationTest::init() {
    env_.startCase();
    qunsetenv("QILU_DATABASE");
    // ~/.pgpass of whoever runs the tests must not answer for the server.
    passFile_ = std::make_unique<QTemporaryFile>();
    QVERIFY(passFile_->open());
    qputenv("PGPASSFILE", QFile::encodeName(passFile_->fileName()));
    loggedLines().clear();
    qInstallMessageHandler(keepLogLine);
}

void DataLocationTest::cleanup() {
    qInstallMessageHandler(nullptr);
    if (!address_.isEmpty()) pgstore::forgetPasswordForRun(address_.toStdString());
    qunsetenv("QILU_DATABASE");
    qunsetenv("PGPASSFILE");
    passFile_.reset();
}

bool DataLocationTest::havePasswordServer() {
    address_ = qEnvironmentVariable("QILU_TEST_PG_PASSWORD_ADDRESS");
    password_ = qEnvironmentVariable("QILU_TEST_PG_PASSWORD");
    return !address_.isEmpty() && !password_.isEmpty();
}

#define NEED_PASSWORD_SERVER()                                                                         \
    do {                                                                                               \
        if (!havePasswordServer()) {                                                                   \
            if (pgstore::testing::testServerRequired())                                                \
                QFAIL("QILU_TEST_PG_PASSWORD_ADDRESS names no server, but the server tests must run"); \
            QSKIP("no test server: run under tools/with-test-server.sh");                              \
        }                                                                                              \
    } while (false)

void DataLocationTest::answerPasswords(std::vector<std::optional<QString>> typed, std::size_t index) {
    guitest::answerModalWindow<ServerPasswordWindow>([this, typed, index](ServerPasswordWindow& window) {
        QCOMPARE(window.passwordEdit().echoMode(), QLineEdit::Password);
        QCOMPARE(window.findChild<QLabel*>(u"serverPasswordWrong"_s) != nullptr, index > 0);
        if (typed[index]) {
            QTest::keyClicks(&window.passwordEdit(), *typed[index]);
            window.accept();
        } else {
            window.reject();
        }
        if (index + 1 < typed.size()) answerPasswords(typed, index + 1);
    });
}

void DataLocationTest::verifyNowhere(const QString& secret, MainWindow* window) {
    QSettings().sync();
    QSettings seat(QSettings::IniFormat, QSettings::UserScope, u"qilu"_s, u"qilu"_s);
    seat.sync();
    for (const QString& name : {QSettings().fileName(), seat.fileName()}) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(name));
    }
    for (const QString& said : AppMessageBox::history()) QVERIFY2(!said.contains(secret), qPrintable(said));
    for (const QString& line : loggedLines()) QVERIFY2(!line.contains(secret), qPrintable(line));
    if (window != nullptr) {
        for (int part = 0; part < 3; ++part) QVERIFY(!window->statusText(part).contains(secret));
        for (const QLabel* label : window->findChildren<QLabel*>()) QVERIFY(!label->text().contains(secret));
    }
}

void DataLocationTest::addressWithPasswordIsShownWithoutIt() {
    const QString address = u"postgresql://qilu:s3cret-pw@shop-server:5433/qilu?sslmode=require"_s;
    qputenv("QILU_DATABASE", address.toUtf8());
    DataLocationWindow window(address, QString(), nullptr);
    QVERIFY(!window.addressEdit().text().contains(u"s3cret"_s));
    QVERIFY(window.addressEdit().text().contains(u"qilu@shop-server:5433/qilu"_s));
    QVERIFY(!window.addressEdit().isEnabled());
    // Typed into the box instead, it is not kept.
    qunsetenv("QILU_DATABASE");
    QVERIFY(!saveDataLocation(address));
    QVERIFY(chosenDataLocation().isEmpty());
}

void DataLocationTest::badSslModeIsSaidPlainly() {
    const QString problem = testDataLocation(u"postgresql://qilu:s3cret-pw@shop-server/qilu?sslmode=bogus"_s);
    QVERIFY2(problem.contains(u"服务器不接受这个地址或请求"_s), qPrintable(problem));
    QVERIFY2(problem.contains(u"the address is not valid"_s) && problem.contains(u"sslmode"_s),
             qPrintable(problem));
    QVERIFY(!problem.contains(u"s3cret"_s));
}

void DataLocationTest::typedPasswordIsUsedForThisRunOnly() {
    NEED_PASSWORD_SERVER();
    // Without a password the server cannot be used, and nothing is asked.
    QVERIFY(testDataLocation(address_).contains(u"身份验证失败"_s));

    answerPasswords({password_});
    QCOMPARE(connectDataLocation(address_, nullptr), QString());
    // Every later connection of this run uses it without asking again.
    QCOMPARE(testDataLocation(address_), QString());
    QVERIFY(saveDataLocation(address_));
    QCOMPARE(chosenDataLocation(), address_);
    verifyNowhere(password_);

    // The next run (nothing in memory) has to ask again.
    pgstore::forgetPasswordForRun(address_.toStdString());
    QVERIFY(!testDataLocation(address_).isEmpty());
}

void DataLocationTest::wrongPasswordIsAskedForAgainThenCancelled() {
    NEED_PASSWORD_SERVER();
    const QString wrong = u"not-"_s + password_;
    answerPasswords({wrong, std::nullopt});
    const QString problem = connectDataLocation(address_, nullptr);
    QVERIFY2(problem.contains(u"身份验证失败"_s), qPrintable(problem));
    QVERIFY(!problem.contains(wrong));
    QVERIFY(!testDataLocation(address_).isEmpty());
    verifyNowhere(wrong);
}

void DataLocationTest::testButtonAsksForThePassword() {
    NEED_PASSWORD_SERVER();
    DataLocationWindow window(QString(), QString(), nullptr);
    window.addressEdit().setText(address_);
    answerPasswords({password_});
    window.testButton().click();
    QCOMPARE(window.resultLabel().text(), u"连接成功。"_s);
    verifyNowhere(password_);
}

void DataLocationTest::startOnServerAsksAndNamesItWithoutPassword() {
    NEED_PASSWORD_SERVER();
    qputenv("QILU_DATABASE", address_.toUtf8());
    answerPasswords({password_});
    MainWindow window;
    runStartupSequence(appState(), window);
    QCOMPARE(appState().dbPath, address_);
    QVERIFY2(window.statusText(0).contains(u"qilu_pw@"_s), qPrintable(window.statusText(0)));
    QVERIFY(AppMessageBox::history().isEmpty());
    verifyNowhere(password_, &window);
}

void DataLocationTest::emptyServerIsOfferedTheFile_data() {
    QTest::addColumn<QString>("onServer");  // fixture already there; empty: none
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("cancelAfterSteps");  // 0: not cancelled
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("said");
    const QString question =
        u"温馨提示：|服务器上的数据库 %1 还没有客户。\n要把本机数据库文件中的 35 个客户复制过去吗？"_s;
    // The file has 35 customers: the progress steps once, at the last.
    guitest::newRow(guitest::BackEnd::Server, "copied")
        << QString() << true << 0 << true << QStringList{question, u"恭喜：|已把 35 个客户复制到服务器。"_s};
    guitest::newRow(guitest::BackEnd::Server, "declined")
        << QString() << false << 0 << false << QStringList{question};
    guitest::newRow(guitest::BackEnd::Server, "cancelled at the last step")
        << QString() << true << 1 << false
        << QStringList{question, u"信息：|复制已取消，服务器上的数据库没有改动。"_s};
    guitest::newRow(guitest::BackEnd::Server, "server holds customers")
        << u"tbcust-small.db"_s << true << 0 << false << QStringList{};
}

void DataLocationTest::emptyServerIsOfferedTheFile() {
    QFETCH(QString, onServer);
    QFETCH(bool, yes);
    QFETCH(int, cancelAfterSteps);
    QFETCH(bool, copied);
    QFETCH(QStringList, said);
    if (!guitest::haveFixture(u"tbcust-small.db"_s))
        QSKIP("the shared fixtures folder is absent; nothing to copy");
    guitest::DataPlace server;
    QILU_INSTALL_ON_BACK_END(server, onServer, env_);
    QVERIFY(env_.installFixture(u"tbcust-small.db"_s));
    const std::vector<guitest::StoredCustomer> before = server.stored(u"tbcust"_s);
    const std::vector<guitest::StoredCustomer> onFile =
        guitest::storedCustomers(env_.databasePath(), u"tbcust"_s);
    QCOMPARE(onFile.size(), size_t(35));

    AppMessageBox::setNextAnswer(yes ? AppMessageBox::Answer::Yes : AppMessageBox::Answer::No);
    if (cancelAfterSteps > 0) WorkProgress::cancelAfterStepsForTests(cancelAfterSteps);
    QCOMPARE(offerCopyToServer(env_.databasePath(), server.location(), nullptr), copied);
    for (QString& line : said) line = line.arg(locationForDisplay(server.location()));
    QCOMPARE(AppMessageBox::history(), said);

    const std::vector<guitest::StoredCustomer> after = server.stored(u"tbcust"_s);
    if (!copied) {
        QCOMPARE(after.size(), before.size());
        return;
    }
    // Every customer with its id, texts, dates and flag; new ones come after.
    QCOMPARE(after.size(), onFile.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].id, onFile[i].id);
        QCOMPARE(after[i].wang, onFile[i].wang);
        QCOMPARE(after[i].remark, onFile[i].remark);
        QCOMPARE(after[i].time1, onFile[i].time1);
        QCOMPARE(after[i].traded, onFile[i].traded);
    }
    guitest::StoredCustomer added;
    added.wang = u"after_copy"_s;
    added.wang2 = u"清风茶舍"_s;
    QVERIFY(server.add(added) > onFile.back().id);
}

QILU_GUI_TEST_MAIN(DataLocationTest)
#include "data_location_test.moc"
