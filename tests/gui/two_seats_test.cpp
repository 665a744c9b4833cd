// Two seats on one customer list, on both back ends: a database file that two
// copies of the program share, and a server database (a throw-away one from
// tools/with-test-server.sh, named in QILU_TEST_PG). Each seat has its own
// list, session and AppState, as two copies of the program would; "someone
// else" is another session writing between a seat's read and its save.
// Nothing a seat saves may silently overwrite what the other stored since:
// the save is refused with a message, the editor keeps its text, and the
// list reloads. Adding one customer from several processes at once stores it
// once.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "app_state.h"
#include "customer_editor.h"
#include "customer_editor_window.h"
#include "customer_fields.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "ensure_database.h"
#include "follow_up.h"
#include "main_list.h"
#include "message_box.h"
#include "session_factory.h"
#include "store_session.h"
#include "trade_date_window.h"
#include "trades.h"

#include <libpq-fe.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kOurAccount = u"店名:售前01"_s;
constexpr double kFirstDay = 41700.25;   // 2014-03-01 06:00
constexpr double kFollowedUp = 41702.5;  // 2014-03-03 12:00

enum class Backend { File, Server };

QString serverAddress() {
    return qEnvironmentVariable("QILU_TEST_PG");
}

bool serverRequired() {
    return qEnvironmentVariableIsSet("QILU_TEST_PG_REQUIRED") || qEnvironmentVariableIsSet("CI");
}

// Runs one SQL text on the test server; empty on success, else the error.
QString runOnServer(const QString& address, const QString& sql) {
    PGconn* conn = PQconnectdb(address.toUtf8().constData());
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(conn);
    return error;
}

// The server's address (a libpq URI) naming another database.
QString addressWithDatabase(const QString& address, const QString& database) {
    const qsizetype query = address.indexOf(u'?');
    QString head = query < 0 ? address : address.left(query);
    const QString tail = query < 0 ? QString() : address.mid(query);
    const qsizetype path = head.indexOf(u'/', head.indexOf(u"://"_s) + 3);
    if (path >= 0) head.truncate(path);
    return head + u'/' + database + tail;
}

// Where one test case keeps its customers: a new file in the case's data
// folder, or a new database on the test server, dropped afterwards.
class CaseStore {
public:
    ~CaseStore() {
        if (!database_.isEmpty()) runOnServer(serverAddress(), u"drop database if exists %1 with (force)"_s.arg(database_));
    }

    // Empty on success, else why not.
    QString make(Backend backend) {
        if (backend == Backend::File) {
            const std::string dir = guitest::environment().dataDir().toStdString();
            location_ = QString::fromStdString(jet::ensureDatabaseFile(dir, dir));
            return QFile::exists(location_) ? QString() : u"no database file could be made"_s;
        }
        static int counter = 0;
        database_ = u"qilu_seats_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(counter++);
        if (const QString error = runOnServer(serverAddress(), u"create database "_s + database_); !error.isEmpty())
            return u"the test server cannot be used: "_s + error;
        location_ = addressWithDatabase(serverAddress(), database_);
        return {};
    }

    const QString& location() const { return location_; }

private:
    QString location_;
    QString database_;
};

// One seat: its own list, session and state, as one copy of the program.
struct Seat {
    explicit Seat(const QString& location, bool untradedView = true) {
        state.dbPath = location;
        state.viewFilter = untradedView ? untradedViewFilter() : tradedViewFilter();
        view.setModel(&model);
    }
    ~Seat() { ListLoadProgress::of(model).stop(); }

    MainList list() { return {model, view, *session, window}; }
    void reload() { reloadCustomerList(state, list()); }
    bool lists(qint32 id) const { return rowOf(id) >= 0; }
    int rowOf(qint32 id) const {
        for (size_t i = 0; i < model.rows().size(); ++i)
            if (model.rows()[i].id == id) return int(i);
        return -1;
    }
    bool select(qint32 id) {
        const int row = rowOf(id);
        if (row >= 0) view.selectRow(row);
        return row >= 0;
    }

    AppState state;
    CustomerListModel model;
    QTableView view;
    std::unique_ptr<jet::Session> session = makeSession();
    QWidget window;
};

// What another seat does meanwhile, each in a pass of its own.
bool connectTo(jet::Session& session, const QString& location) {
    return session.connect(location.toStdString(), jet::kDatabasePassword);
}

qint32 addCustomer(const QString& location, const QString& wang, const QString& remark, bool traded) {
    auto session = makeSession();
    if (!connectTo(*session, location) || !session->openRows("tbcust order by id desc") || !session->addRow())
        return 0;
    const bool written = session->writeText("wang", wang.toStdString()) &&
                         session->writeText("wang2", kOurAccount.toStdString()) &&
                         session->writeText("bs", remark.toStdString()) && session->writeDate("time1", kFirstDay) &&
                         session->writeDate("time2", kFollowedUp) &&
                         (!traded || session->writeDate("time3", kFollowedUp + 1)) &&
                         session->writeFlag("yn", traded) && session->updateRow();
    if (!written || !session->openRows("tbcust order by id desc")) return 0;
    return session->readInteger("id");
}

bool setRemark(const QString& location, qint32 id, const QString& remark) {
    auto session = makeSession();
    return connectTo(*session, location) && session->openRows(u"tbcust where id=%1"_s.arg(id).toStdString()) &&
           session->writeText("bs", remark.toStdString()) && session->updateRow();
}

bool deleteStored(const QString& location, qint32 id) {
    auto session = makeSession();
    return connectTo(*session, location) &&
           session->executeStatement(u"delete * from tbcust where id=%1"_s.arg(id).toStdString());
}

bool setOurAccounts(const QString& location, const QString& accounts) {
    auto session = makeSession();
    return connectTo(*session, location) && session->openRows("qilu_ww where id=1") &&
           session->writeText("ww", accounts.toStdString()) && session->updateRow();
}

std::optional<CustomerFields> stored(const QString& location, qint32 id) {
    auto session = makeSession();
    if (!connectTo(*session, location) || !session->openRows(u"tbcust where id=%1"_s.arg(id).toStdString()) ||
        session->rowCount() != 1)
        return std::nullopt;
    return readCustomerFields(*session);
}

int storedCount(const QString& location, const QString& source) {
    auto session = makeSession();
    if (!connectTo(*session, location) || !session->openRows(source.toStdString())) return -1;
    return session->rowCount();
}

// Runs `body` on the editor that `open` opens modally; false when none opened.
bool withEditor(const std::function<void()>& open, const std::function<void(CustomerEditorWindow&)>& body) {
    return guitest::withModalWindow<CustomerEditorWindow>(open, body);
}

// A process of this test that adds one customer through the editor as one
// seat: it sets the editor up, says "ready", waits for the go file and
// saves, then prints the message the save gave.
int addAsOneSeat() {
    const QString location = qEnvironmentVariable("QILU_SEAT_ADD");
    const QString go = qEnvironmentVariable("QILU_SEAT_GO");
    Seat seat(location);
    QString said = u"no editor"_s;
    withEditor([&] { openEditorForNew(seat.state, seat.list()); },
               [&](CustomerEditorWindow& editor) {
                   editor.customerEdit().setText(u"same-buyer"_s);
                   editor.accountCombo().setCurrentIndex(editor.accountCombo().findText(kOurAccount));
                   std::puts("ready");
                   std::fflush(stdout);
                   QDeadlineTimer deadline(30000);
                   while (!QFile::exists(go) && !deadline.hasExpired()) QThread::msleep(1);
                   saveCustomer(editor);
                   said = AppMessageBox::lastText();
               });
    std::printf("said:%s\n", said.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}

}  // namespace

Q_DECLARE_METATYPE(Backend)

class TwoSeatsTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void secondOfTwoEditorSavesIsRefused_data();
    void secondOfTwoEditorSavesIsRefused();
    void editorOpensWithWhatIsStoredNotTheListsCopy_data();
    void editorOpensWithWhatIsStoredNotTheListsCopy();
    void commandsOnACustomerChangedOrDeletedMeanwhile_data();
    void commandsOnACustomerChangedOrDeletedMeanwhile();
    void sameCustomerAddedAtOnceIsStoredOnce_data();
    void sameCustomerAddedAtOnceIsStoredOnce();

private:
    // Both back ends, as rows of a data table.
    static void backendRows(const std::function<void(const char* name, Backend)>& add);
    // Makes the case's store; skips (or fails, when the server is required)
    // a server case without a test server.
    bool makeStore(Backend backend);

    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<CaseStore> store_;
};

void TwoSeatsTest::init() {
    env_.startCase();
    store_ = std::make_unique<CaseStore>();
}

void TwoSeatsTest::backendRows(const std::function<void(const char* name, Backend)>& add) {
    add("file", Backend::File);
    add("server", Backend::Server);
}

bool TwoSeatsTest::makeStore(Backend backend) {
    if (backend == Backend::Server && serverAddress().isEmpty()) {
        if (serverRequired()) {
            [] { QFAIL("QILU_TEST_PG names no server, but the server tests must run"); }();
            return false;
        }
        [] { QSKIP("no test server: run under tools/with-test-server.sh (QILU_TEST_PG unset)"); }();
        return false;
    }
    QString error = store_->make(backend);
    if (error.isEmpty() && !setOurAccounts(store_->location(), kOurAccount + u"\r\n店名:售后"_s))
        error = u"our accounts could not be stored"_s;
    if (!error.isEmpty()) [&] { QFAIL(qPrintable(error)); }();
    return error.isEmpty();
}

void TwoSeatsTest::secondOfTwoEditorSavesIsRefused_data() {
    QTest::addColumn<Backend>("backend");
    backendRows([](const char* name, Backend b) { QTest::newRow(name) << b; });
}

// Both seats open the customer; the first saves, the second's save is refused
// and its editor stays open with what was typed; the first one's save stays.
void TwoSeatsTest::secondOfTwoEditorSavesIsRefused() {
    QFETCH(Backend, backend);
    if (!makeStore(backend)) return;
    const QString location = store_->location();
    const qint32 id = addCustomer(location, u"buyer"_s, u"first remark"_s, false);
    QVERIFY(id > 0);
    Seat first(location), second(location);
    first.reload();
    second.reload();
    QVERIFY(first.select(id) && second.select(id));

    bool firstSaved = false, secondSaved = true, secondKept = false;
    QString secondSaid;
    const bool opened = withEditor([&] { openEditorForModify(first.state, first.list()); },
                                   [&](CustomerEditorWindow& firstEditor) {
        withEditor([&] { openEditorForModify(second.state, second.list()); },
                   [&](CustomerEditorWindow& secondEditor) {
            firstEditor.remarksEdit().setPlainText(u"from the first seat"_s);
            firstSaved = saveCustomer(firstEditor);
            secondEditor.remarksEdit().setPlainText(u"from the second seat"_s);
            secondSaved = saveCustomer(secondEditor);
            secondSaid = AppMessageBox::lastText();
            secondKept = secondEditor.isVisible() &&
                         secondEditor.remarksEdit().toPlainText() == u"from the second seat"_s;
        });
    });
    QVERIFY(opened);
    QVERIFY(firstSaved);
    QVERIFY(!secondSaved);
    QCOMPARE(secondSaid, customerChangedInEditorText());
    QVERIFY2(secondKept, "the refused editor stays open with its text");
    QCOMPARE(stored(location, id)->remark, u"from the first seat"_s);
}

void TwoSeatsTest::editorOpensWithWhatIsStoredNotTheListsCopy_data() {
    QTest::addColumn<Backend>("backend");
    backendRows([](const char* name, Backend b) { QTest::newRow(name) << b; });
}

// A seat whose list is older than another seat's save: its editor shows the
// saved remark, and saving it unchanged does not undo that save.
void TwoSeatsTest::editorOpensWithWhatIsStoredNotTheListsCopy() {
    QFETCH(Backend, backend);
    if (!makeStore(backend)) return;
    const QString location = store_->location();
    const qint32 id = addCustomer(location, u"buyer"_s, u"old remark"_s, false);
    QVERIFY(id > 0);
    Seat seat(location);
    seat.reload();
    QVERIFY(seat.select(id));
    QVERIFY(setRemark(location, id, u"the other seat's remark"_s));

    QString shown;
    bool saved = false;
    QVERIFY(withEditor([&] { openEditorForModify(seat.state, seat.list()); },
                       [&](CustomerEditorWindow& editor) {
                           shown = editor.remarksEdit().toPlainText();
                           saved = saveCustomer(editor);
                       }));
    QCOMPARE(shown, u"the other seat's remark"_s);
    QVERIFY(saved);
    QCOMPARE(AppMessageBox::lastText(), u"保存成功！"_s);
    const std::optional<CustomerFields> after = stored(location, id);
    QVERIFY(after);
    QCOMPARE(after->remark, u"the other seat's remark"_s);
    QCOMPARE(after->time2, kFollowedUp);
}

void TwoSeatsTest::commandsOnACustomerChangedOrDeletedMeanwhile_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("deleted");
    for (const char* command : {"editor", "trade", "revert", "delete", "follow-up"}) {
        for (const bool deleted : {false, true}) {
            backendRows([&](const char* name, Backend b) {
                QTest::addRow("%s %s, %s", command, deleted ? "deleted" : "changed", name)
                    << b << QString::fromLatin1(command) << deleted;
            });
        }
    }
}

// The seat read the customer (the editor when it opened, the list when it
// loaded); another seat then changed its remark or deleted it. The command
// is refused with the message, nothing the other seat stored is undone, and
// the seat's list shows how the customer now stands.
void TwoSeatsTest::commandsOnACustomerChangedOrDeletedMeanwhile() {
    QFETCH(Backend, backend);
    QFETCH(QString, command);
    QFETCH(bool, deleted);
    if (!makeStore(backend)) return;
    const QString location = store_->location();
    const bool traded = command == u"revert";
    const qint32 id = addCustomer(location, u"buyer"_s, u"ours"_s, traded);
    QVERIFY(id > 0);
    Seat seat(location, !traded);
    seat.reload();
    QVERIFY(seat.select(id));
    const auto meanwhile = [&] {
        return deleted ? deleteStored(location, id) : setRemark(location, id, u"theirs"_s);
    };
    AppMessageBox::clearHistory();

    if (command == u"editor") {
        bool kept = false;
        QVERIFY(withEditor([&] { openEditorForModify(seat.state, seat.list()); },
                           [&](CustomerEditorWindow& editor) {
                               QVERIFY(meanwhile());
                               editor.remarksEdit().setPlainText(u"mine"_s);
                               QVERIFY(!saveCustomer(editor));
                               kept = editor.isVisible() && editor.remarksEdit().toPlainText() == u"mine"_s;
                           }));
        QVERIFY2(kept, "the editor stays open with its text");
    } else if (command == u"trade") {
        QVERIFY(meanwhile());
        bool closed = false;
        guitest::answerModalWindow<TradeDateWindow>([&](TradeDateWindow& window) {
            confirmTradeDate(seat.state, window, seat.list());
            closed = !window.isVisible();
            if (window.isVisible()) window.reject();
        });
        registerTrade(seat.state, seat.list());
        QVERIFY2(closed, "the trade window closes once the list shows how the customer stands");
    } else if (command == u"revert") {
        QVERIFY(meanwhile());
        revertToUntraded(seat.state, seat.list());
    } else if (command == u"delete") {
        QVERIFY(meanwhile());
        AppMessageBox::setNextAnswer(AppMessageBox::Answer::Yes);
        deleteCustomer(seat.state, seat.list());
    } else {
        QVERIFY(meanwhile());
        guitest::answerModalWindow<FollowUpWindow>([](FollowUpWindow& window) {
            window.findChild<QLineEdit*>(u"followUpNoteEdit"_s)->setText(u"called"_s);
            window.accept();
        });
        recordFollowUp(seat.state, seat.list());
    }

    const QString expected = deleted               ? customerDeletedText()
                             : command == u"editor" ? customerChangedInEditorText()
                                                    : customerChangedInListText();
    QCOMPARE(AppMessageBox::lastText(), expected);
    const std::optional<CustomerFields> after = stored(location, id);
    if (deleted) {
        QVERIFY(!after);
        QVERIFY2(!seat.lists(id), "the list reloaded without the deleted customer");
        return;
    }
    QVERIFY2(after, "a changed customer is not deleted");
    QCOMPARE(after->remark, u"theirs"_s);
    QCOMPARE(after->traded, traded);
    QCOMPARE(after->time2, kFollowedUp);
    const int row = seat.rowOf(id);
    QVERIFY(row >= 0);
    QCOMPARE(seat.model.rows()[size_t(row)].remark, u"theirs"_s);
}

void TwoSeatsTest::sameCustomerAddedAtOnceIsStoredOnce_data() {
    QTest::addColumn<Backend>("backend");
    backendRows([](const char* name, Backend b) { QTest::newRow(name) << b; });
}

// Four processes add the same customer for the same account at one moment:
// one is stored, the others are told "请勿重复添加客户！".
void TwoSeatsTest::sameCustomerAddedAtOnceIsStoredOnce() {
    QFETCH(Backend, backend);
    if (!makeStore(backend)) return;
    const QString location = store_->location();
    const QString go = QDir(env_.dataDir()).filePath(u"go"_s);
    constexpr int kSeats = 4;
    std::vector<std::unique_ptr<QProcess>> seats;
    for (int i = 0; i < kSeats; ++i) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QILU_SEAT_ADD"_s, location);
        environment.insert(u"QILU_SEAT_GO"_s, go);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(process->waitForStarted(10000));
        seats.push_back(std::move(process));
    }
    for (auto& process : seats) {
        QDeadlineTimer deadline(30000);
        while (!process->canReadLine() && !deadline.hasExpired()) process->waitForReadyRead(100);
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
    }
    QFile goFile(go);
    QVERIFY(goFile.open(QIODevice::WriteOnly));
    goFile.close();
    QStringList said;
    for (auto& process : seats) {
        QVERIFY(process->waitForFinished(60000));
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        const qsizetype at = output.indexOf(u"said:"_s);
        QVERIFY2(at >= 0, qPrintable(output + QString::fromUtf8(process->readAllStandardError())));
        said << output.mid(at + 5).trimmed();
    }
    said.sort();
    QStringList expected(kSeats - 1, u"请勿重复添加客户！"_s);
    expected.prepend(u"保存成功！"_s);
    expected.sort();
    QCOMPARE(said, expected);
    QCOMPARE(storedCount(location, u"tbcust where wang='same-buyer'"_s), 1);
}

int main(int argc, char** argv) {
    guitest::TestEnvironment environment;
    prepareContactBrowserBeforeApplication();
    QApplication app(argc, argv);
    useChineseThroughout(app);
    if (qEnvironmentVariableIsSet("QILU_SEAT_ADD")) return addAsOneSeat();
    TwoSeatsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "two_seats_test.moc"
