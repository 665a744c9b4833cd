// The customer editor driven as the user drives it, opened from the main
// window over a copy of tbcust-small.db (or of the template), its modal
// boxes answered through the message wrapper; after each save the file is
// read back with the engine. The saves that matter also on a server database.
#include "data_back_end.h"
#include "gui_test_environment.h"
#include "modal_window.h"
#include "stored_customers.h"

#include "app_state.h"
#include "clock.h"
#include "customer_editor.h"
#include "customer_editor_window.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "ole_date_time.h"
#include "session_factory.h"
#include "source_text.h"
#include "startup.h"
#include "store_session.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// init installs this fixture for every case; start can install another one, or the template.
const QString kFixture = u"tbcust-small.db"_s;
// The frozen clock returns this moment. First-contact dates and stored times can then be compared
// exactly against oleOf(2014, 3, 5, 10, 20, 30).
const QDateTime kNow(QDate(2014, 3, 5), QTime(10, 20, 30));

// One customer row as the engine reads it back.
using guitest::StoredCustomer;

// Converts a UTC date and time to the OLE date value kept in the time columns, so stored values
// can be compared with a known moment.
double oleOf(int y, int m, int d, int h, int min, int s) {
    return oleDateOfDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC));
}

}  // namespace

// init gives each case a fresh main window over newly installed data and the frozen clock. The
// helpers read and write the store through their own sessions, separate from the window's, to
// check what a save left behind.
class CustomerEditorTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addsCustomerWithCleanedIdAndTypedRemark_data();
    void addsCustomerWithCleanedIdAndTypedRemark();
    void addsToTemplateWithoutAccountsAsksForOne();
    void addedInTradedViewStartsUntraded();
    void newCustomerStartsAtTheLastSavedAccount();
    void refusesIncompleteOrOverlongDetails_data();
    void refusesIncompleteOrOverlongDetails();
    void duplicateCheckComparesBothIds_data();
    void duplicateCheckComparesBothIds();
    void apostropheIdIsAddedRefusedAndModified_data();
    void apostropheIdIsAddedRefusedAndModified();
    void unchangedModifyKeepsStoredTimesAndRemark_data();
    void unchangedModifyKeepsStoredTimesAndRemark();
    void modifyFromTradedViewKeepsLastFollowUp();
    void modifyPicksTheAccountEqualToTheStoredOne_data();
    void modifyPicksTheAccountEqualToTheStoredOne();
    void pastedControlCharactersAreRemoved_data();
    void pastedControlCharactersAreRemoved();
    void modifyNeedsASelectedRow();
    void damagedCustomerIsNotOpened();
    void textLiteralDoublesApostrophes_data();
    void textLiteralDoublesApostrophes();
    void trackedDaysCountsBothEnds_data();
    void trackedDaysCountsBothEnds();
    void trackedDaysLabelFollowsTheDates();
    void contactButtonAppearsOnceTheBoxIsLeftWithText();
    void writeFailureKeepsEditorAndTypedText();
    void keyboardInputMethodsAndNames();

private:
    // Starts the main window on a copy of `fixture`, or on the template for "".
    bool start(const QString& fixture);
    // Starts the main window on the data in place.
    bool openWindow();
    QAction* action(const char* name) const;
    bool selectCustomer(qint32 id);
    // Runs `open`, which should open the editor modally, and `body` on the
    // open editor; the editor is closed afterwards if the body left it open.
    // False when no editor opened.
    bool withEditor(const std::function<void()>& open,
                    const std::function<void(CustomerEditorWindow&)>& body);
    bool addWith(const std::function<void(CustomerEditorWindow&)>& body);
    bool modifyWith(qint32 id, const std::function<void(CustomerEditorWindow&)>& body);
    std::vector<StoredCustomer> stored(const QString& source) const;
    std::optional<StoredCustomer> storedById(qint32 id) const;
    int storedCount(const QString& source) const;
    void setStoredText(qint32 id, const char* column, const QString& text) const;
    void setOurAccounts(const QString& accounts) const;

    // Shared environment. startCase resets it, and databaseBytes lets a case prove the file was
    // left untouched.
    guitest::TestEnvironment& env_ = guitest::environment();
    // Where this case's data lives. Every read-back session connects to its location, whether the
    // data is a file or on the server.
    guitest::DataPlace place_;
    // Owned main window. It is reset before new data is installed, so no old window holds the
    // previous data.
    std::unique_ptr<MainWindow> window_;
};

void CustomerEditorTest::initTestCase() {
    // Skipping in initTestCase skips every case in the class.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no customers to edit");
}

void CustomerEditorTest::init() {
    // Order matters: the old window goes first, then the case is reset and the clock frozen. Only
    // then is the fixture installed on the back end the data row names, and the window opened over
    // it.
    window_.reset();
    env_.startCase();
    setClockForTests([] { return kNow; });
    QILU_INSTALL_ON_BACK_END(place_, kFixture, env_);
    QVERIFY(openWindow());
}

void CustomerEditorTest::cleanup() {
    // The window is dropped before setClockForTests gets an empty function in place of the frozen
    // one.
    window_.reset();
    setClockForTests({});
}

bool CustomerEditorTest::start(const QString& fixture) {
    // Unlike init, this always installs on the file back end. If the install is not Ready it
    // returns false, and no window is open because window_ was already reset.
    window_.reset();
    env_.startCase();
    setClockForTests([] { return kNow; });
    if (place_.install(guitest::BackEnd::File, fixture, env_) != guitest::DataPlace::Outcome::Ready)
        return false;
    return openWindow();
}

bool CustomerEditorTest::openWindow() {
    // Startup, show, then wait for exposure, so the actions and the list view are live before a
    // case drives them.
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    return QTest::qWaitForWindowExposed(window_.get());
}

QAction* CustomerEditorTest::action(const char* name) const {
    // findChild returns null when no action has that object name. Callers trigger the result
    // directly.
    return window_->findChild<QAction*>(QString::fromLatin1(name));
}

bool CustomerEditorTest::selectCustomer(qint32 id) {
    // Matches the id column's text and selects that row in the view. It returns false when the
    // current view does not list the id.
    const CustomerListModel& model = window_->customerListModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.cellText(row, CustomerListModel::IdColumn) == QString::number(id)) {
            window_->customerListView().selectRow(row);
            return true;
        }
    }
    return false;
}

bool CustomerEditorTest::withEditor(const std::function<void()>& open,
                                    const std::function<void(CustomerEditorWindow&)>& body) {
    // The shared helper runs open, waits for a modal CustomerEditorWindow, runs body on it, and
    // reports whether one appeared.
    return guitest::withModalWindow<CustomerEditorWindow>(open, body);
}

bool CustomerEditorTest::addWith(const std::function<void(CustomerEditorWindow&)>& body) {
    // Opens the editor in add mode through the main window's action, as the menu would.
    return withEditor([this] { action("addCustomerAction")->trigger(); }, body);
}

bool CustomerEditorTest::modifyWith(qint32 id, const std::function<void(CustomerEditorWindow&)>& body) {
    // A modify needs a selected row, so an id missing from the list returns false before any
    // editor is opened.
    if (!selectCustomer(id)) return false;
    return withEditor([this] { action("modifyCustomerAction")->trigger(); }, body);
}

std::vector<StoredCustomer> CustomerEditorTest::stored(const QString& source) const {
    // Reads back the rows a source such as "tbcust where id=4" names, at this case's data place.
    return guitest::storedCustomers(place_.location(), source);
}

std::optional<StoredCustomer> CustomerEditorTest::storedById(qint32 id) const {
    // Exactly one row is required. None or several gives nullopt, so a case that dereferences the
    // result relies on the id being unique.
    const std::vector<StoredCustomer> rows = stored(u"tbcust where id=%1"_s.arg(id));
    if (rows.size() != 1) return std::nullopt;
    return rows.front();
}

int CustomerEditorTest::storedCount(const QString& source) const {
    // Returns -1 when the connect fails; otherwise it returns the row count after opening the rows
    // named by source.
    const std::unique_ptr<jet::Session> owned = makeSession();
    jet::Session& session = *owned;
    if (!session.connect(place_.location().toStdString(), jet::kDatabasePassword)) return -1;
    session.openRows(source.toStdString());
    return session.rowCount();
}

// Writes one text column of one row straight into the store, without the editor, to set up states
// such as an odd stored account. A QVERIFY here returns from this helper only.
void CustomerEditorTest::setStoredText(qint32 id, const char* column, const QString& text) const {
    const std::unique_ptr<jet::Session> owned = makeSession();
    jet::Session& session = *owned;
    QVERIFY(session.connect(place_.location().toStdString(), jet::kDatabasePassword));
    QVERIFY(session.openRows(u"tbcust where id=%1"_s.arg(id).toStdString()));
    QVERIFY(session.writeText(column, text.toStdString()));
    QVERIFY(session.updateRow());
}

void CustomerEditorTest::setOurAccounts(const QString& accounts) const {
    // Replaces the account list held in row 1 of qilu_ww. The data rows' item counts show the
    // editor's combo is filled from it, one item per CRLF-ended line.
    const std::unique_ptr<jet::Session> owned = makeSession();
    jet::Session& session = *owned;
    QVERIFY(session.connect(place_.location().toStdString(), jet::kDatabasePassword));
    QVERIFY(session.openRows("qilu_ww where id=1"));
    QVERIFY(session.writeText("ww", accounts.toStdString()));
    QVERIFY(session.updateRow());
}

void CustomerEditorTest::addsCustomerWithCleanedIdAndTypedRemark_data() {
    // One data row per back end, so the same add is checked on the file and on the server.
    guitest::addBackEndRows();
}

void CustomerEditorTest::addsCustomerWithCleanedIdAndTypedRemark() {
    const int before = storedCount(u"tbcust"_s);
    const bool opened = addWith([](CustomerEditorWindow& editor) {
        QCOMPARE(editor.windowTitle(), u"添加新客户"_s);
        QCOMPARE(editor.size(), CustomerEditorWindow::kDesignSize);
        QVERIFY(editor.trackedDaysLabel().isHidden());
        QCOMPARE(editor.accountCombo().currentIndex(), -1);
        QCOMPARE(editor.accountCombo().count(), 4);
        QCOMPARE(editor.firstDateEdit().dateTime(), wallClock(kNow));
        // Typed with spaces and a full-width colon. The stored ID must be 'ab:c', with the spaces
        // gone and the colon made ASCII.
        editor.customerEdit().setText(u"  a b：c "_s);
        // In the fixture, index 2 is the account stored as wang2 below.
        editor.accountCombo().setCurrentIndex(2);
        // Return is typed between the words, and the remark must come back with CRLF between them.
        QTest::keyClicks(&editor.remarksEdit(), u"first"_s);
        QTest::keyClick(&editor.remarksEdit(), Qt::Key_Return);
        QTest::keyClicks(&editor.remarksEdit(), u"second"_s);
        editor.saveButton().click();
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Accepted));
    });
    QVERIFY(opened);
    // Exactly one box appears, recorded by the wrapper as title and text joined by '|'.
    QCOMPARE(AppMessageBox::history(), QStringList{u"恭喜：|保存成功！"_s});
    QCOMPARE(storedCount(u"tbcust"_s), before + 1);

    const std::vector<StoredCustomer> added = stored(u"tbcust where wang='ab:c' and yn=false"_s);
    QCOMPARE(added.size(), size_t(1));
    QCOMPARE(added[0].wang2, u"清风茶舍:阿明"_s);
    QCOMPARE(added[0].remark, u"first\r\nsecond"_s);
    // A new customer's first and second times are both the frozen clock, and time3 stays 0.
    QCOMPARE(added[0].time1, oleOf(2014, 3, 5, 10, 20, 30));
    QCOMPARE(added[0].time2, oleOf(2014, 3, 5, 10, 20, 30));
    QCOMPARE(added[0].time3, 0.0);
    // The reloaded untraded view lists the new customer first.
    QCOMPARE(window_->customerListModel().cellText(0, CustomerListModel::CustomerColumn), u"ab:c"_s);
    QCOMPARE(window_->customerListModel().cellText(0, CustomerListModel::IdColumn),
             QString::number(added[0].id));
}

void CustomerEditorTest::addsToTemplateWithoutAccountsAsksForOne() {
    // The template has no accounts, so the combo is empty. The save must be refused with the
    // account question and nothing written.
    QVERIFY(start(QString()));
    QVERIFY(addWith([](CustomerEditorWindow& editor) {
        QCOMPARE(editor.accountCombo().count(), 0);
        editor.customerEdit().setText(u"new_buyer"_s);
        QVERIFY(!saveCustomer(editor));
        QVERIFY(editor.isVisible());
    }));
    QCOMPARE(AppMessageBox::lastText(), u"该客户是在我们哪家店？哪一个旺旺号上咨询的呢？！"_s);
    QCOMPARE(storedCount(u"tbcust"_s), 0);
}

void CustomerEditorTest::addedInTradedViewStartsUntraded() {
    // In the traded view, an added customer is still saved untraded. Because it is not traded, the
    // view's top row stays the same.
    action("tradedViewAction")->trigger();
    const QString topBefore = window_->customerListModel().cellText(0, CustomerListModel::IdColumn);
    QVERIFY(addWith([](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(u"bought_later"_s);
        editor.accountCombo().setCurrentIndex(3);
        QVERIFY(saveCustomer(editor));
    }));
    QCOMPARE(storedCount(u"tbcust where wang='bought_later' and yn=false"_s), 1);
    QCOMPARE(window_->customerListModel().cellText(0, CustomerListModel::IdColumn), topBefore);
}

void CustomerEditorTest::newCustomerStartsAtTheLastSavedAccount() {
    QString saved;
    // The editor starts at the account of the last successful save. The final add is cancelled
    // with reject, and the check after it shows the second save's account is what is stored.
    QVERIFY(addWith([&saved](CustomerEditorWindow& editor) {
        // The first time from this seat: no account chosen.
        QCOMPARE(editor.accountCombo().currentIndex(), -1);
        editor.customerEdit().setText(u"first_buyer"_s);
        editor.accountCombo().setCurrentIndex(2);
        saved = editor.accountCombo().currentText();
        QVERIFY(saveCustomer(editor));
    }));
    QVERIFY(addWith([&saved](CustomerEditorWindow& editor) {
        QCOMPARE(editor.accountCombo().currentText(), saved);
        editor.customerEdit().setText(u"second_buyer"_s);
        editor.accountCombo().setCurrentIndex(3);
        saved = editor.accountCombo().currentText();
        QVERIFY(saveCustomer(editor));
    }));
    // Opened again: the account of the last save.
    QVERIFY(addWith([&saved](CustomerEditorWindow& editor) {
        QCOMPARE(editor.accountCombo().currentText(), saved);
        editor.reject();
    }));
    QCOMPARE(storedCount(u"tbcust where wang='second_buyer' and wang2='"_s + saved + u"'"_s), 1);
}

void CustomerEditorTest::refusesIncompleteOrOverlongDetails_data() {
    // Each row types an ID and picks (or adds) an account. It names what the ID box must hold
    // after the refused save and the one message shown.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("account");  // empty: none chosen
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QString>("message");
    // Fifty wide characters; adding one more makes 51, one past the limit.
    const QString fifty(50, u'长');
    // The blanks include a tab and a full-width space. All are removed, leaving the box empty when
    // the save is refused.
    QTest::newRow("only blanks") << u" \t　 "_s << u"清风茶舍"_s << QString()
                                 << u"客户的旺旺号还没输入哦！"_s;
    QTest::newRow("no account") << u"buyer"_s << QString() << u"buyer"_s
                                << u"该客户是在我们哪家店？哪一个旺旺号上咨询的呢？！"_s;
    QTest::newRow("ID of 51") << fifty + u"x"_s << u"清风茶舍"_s << fifty + u"x"_s
                              << u"客户旺旺号最多只能有50个字，请改短后再保存！"_s;
    QTest::newRow("account of 51") << u"buyer"_s << fifty + u"y"_s << u"buyer"_s
                                   << u"我们的旺旺号最多只能有50个字，请改短后再保存！"_s;
}

void CustomerEditorTest::refusesIncompleteOrOverlongDetails() {
    QFETCH(QString, typed);
    QFETCH(QString, account);
    QFETCH(QString, boxAfter);
    QFETCH(QString, message);
    // The file's bytes are taken first, so a refused save is shown to write nothing at all.
    const QByteArray bytes = env_.databaseBytes();
    QVERIFY(addWith([&](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(typed);
        if (!account.isEmpty()) {
            // An account missing from the combo, like the 51-character one, is added to it before
            // being selected.
            if (editor.accountCombo().findText(account) < 0) editor.accountCombo().addItem(account);
            editor.accountCombo().setCurrentIndex(editor.accountCombo().findText(account));
        }
        // The remark must survive the refusal unchanged.
        editor.remarksEdit().setPlainText(u"kept"_s);
        editor.saveButton().click();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.customerEdit().text(), boxAfter);
        QCOMPARE(editor.remarksEdit().toPlainText(), u"kept"_s);
    }));
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|"_s + message});
    QCOMPARE(env_.databaseBytes(), bytes);
}

void CustomerEditorTest::duplicateCheckComparesBothIds_data() {
    QTest::addColumn<qint32>("modifiedId");  // 0: a new customer
    QTest::addColumn<QString>("wang");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("message");  // empty: accepted
    // Uniqueness is on the pair of customer ID and account: the same ID on another account is
    // accepted. Each row is made once per back end.
    for (const guitest::BackEnd backEnd : guitest::kBothBackEnds) {
        // Row 1 is xy on 清风茶舍:阿明; row 4 is vivian_leo9 on 清风茶舍:小雅.
        guitest::newRow(backEnd, "new, same pair")
            << 0 << u"xy"_s << u"清风茶舍:阿明"_s << u"请勿重复添加客户！"_s;
        guitest::newRow(backEnd, "new, same ID on another account")
            << 0 << u"xy"_s << u"清风茶舍"_s << QString();
        guitest::newRow(backEnd, "modify to another row's pair")
            << 4 << u"xy"_s << u"清风茶舍:阿明"_s << u"您修改后的客户已存在，请勿重复添加！"_s;
        guitest::newRow(backEnd, "modify unchanged")
            << 4 << u"vivian_leo9"_s << u"清风茶舍:小雅"_s << QString();
    }
}

void CustomerEditorTest::duplicateCheckComparesBothIds() {
    QFETCH(qint32, modifiedId);
    QFETCH(QString, wang);
    QFETCH(QString, account);
    QFETCH(QString, message);
    const auto fill = [&](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(wang);
        editor.accountCombo().setCurrentIndex(editor.accountCombo().findText(account));
        // saveCustomer must succeed exactly when the row expects no message.
        QCOMPARE(saveCustomer(editor), message.isEmpty());
    };
    // The pair's count before the save is the baseline. An add raises it by one, a modify leaves
    // exactly one such row, and a refusal leaves it unchanged.
    const int pairsBefore =
        storedCount(u"tbcust where wang="_s + textLiteral(wang) + u" and wang2="_s + textLiteral(account));
    QVERIFY(modifiedId == 0 ? addWith(fill) : modifyWith(modifiedId, fill));
    if (message.isEmpty()) {
        QCOMPARE(AppMessageBox::lastText(), u"保存成功！"_s);
        QCOMPARE(storedCount(u"tbcust where wang="_s + textLiteral(wang) + u" and wang2="_s +
                             textLiteral(account)),
                 modifiedId == 0 ? pairsBefore + 1 : 1);
    } else {
        QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|"_s + message});
        QCOMPARE(storedCount(u"tbcust where wang="_s + textLiteral(wang) + u" and wang2="_s +
                             textLiteral(account)),
                 pairsBefore);
    }
}

void CustomerEditorTest::apostropheIdIsAddedRefusedAndModified_data() {
    guitest::addBackEndRows();
}

void CustomerEditorTest::apostropheIdIsAddedRefusedAndModified() {
    // Adding 'o'neil' twice: the second attempt is refused. The query finds one row only with the
    // apostrophe doubled inside the literal.
    const auto addONeil = [](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(u"o'neil"_s);
        editor.accountCombo().setCurrentIndex(0);
        saveCustomer(editor);
    };
    QVERIFY(addWith(addONeil));
    QCOMPARE(AppMessageBox::lastText(), u"保存成功！"_s);
    QVERIFY(addWith(addONeil));
    QCOMPARE(AppMessageBox::lastText(), u"请勿重复添加客户！"_s);
    const std::vector<StoredCustomer> rows = stored(u"tbcust where wang='o''neil'"_s);
    QCOMPARE(rows.size(), size_t(1));

    // Row 28 came with an apostrophe: modified unchanged, then with a new remark.
    QVERIFY(modifyWith(28, [](CustomerEditorWindow& editor) {
        QCOMPARE(editor.customerEdit().text(), u"o'neil_shop"_s);
        QVERIFY(saveCustomer(editor));
    }));
    // Renaming the new row to row 28's ID on the same account is refused. With the name put back,
    // a remark full of apostrophes is then saved.
    QVERIFY(modifyWith(rows[0].id, [](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(u"o'neil_shop"_s);
        QVERIFY(!saveCustomer(editor));
        QCOMPARE(AppMessageBox::lastText(), u"您修改后的客户已存在，请勿重复添加！"_s);
        editor.customerEdit().setText(u"o'neil"_s);
        editor.remarksEdit().setPlainText(u"it's the shop's owner"_s);
        QVERIFY(saveCustomer(editor));
    }));
    QCOMPARE(storedCount(u"tbcust where wang='o''neil_shop' and wang2='清风茶舍'"_s), 1);
    QCOMPARE(storedById(rows[0].id)->wang, u"o'neil"_s);
    QCOMPARE(storedById(rows[0].id)->remark, u"it's the shop's owner"_s);
}

void CustomerEditorTest::unchangedModifyKeepsStoredTimesAndRemark_data() {
    guitest::addBackEndRows();
}

void CustomerEditorTest::unchangedModifyKeepsStoredTimesAndRemark() {
    // Row 37: 2016-02-29 00:00:00 and 23:59:59; row 2: a remark with bare LF and CR.
    for (const qint32 id : {37, 2}) {
        const std::optional<StoredCustomer> before = storedById(id);
        QVERIFY(before);
        QVERIFY(modifyWith(id, [](CustomerEditorWindow& editor) {
            QCOMPARE(editor.windowTitle(), u"修改客户信息"_s);
            QVERIFY(saveCustomer(editor));
        }));
        const std::optional<StoredCustomer> after = storedById(id);
        QVERIFY(after);
        // Times are compared with == rather than QCOMPARE, which compares doubles fuzzily, so even
        // a tiny drift fails.
        QVERIFY2(after->time1 == before->time1, qPrintable(QString::number(id)));
        QVERIFY2(after->time2 == before->time2, qPrintable(QString::number(id)));
        QCOMPARE(after->remark, before->remark);
        QCOMPARE(after->wang, before->wang);
        QCOMPARE(after->wang2, before->wang2);
    }
    // The end-of-day leap-day time is checked by value too, in case both reads were off the same
    // way.
    QCOMPARE(storedById(37)->time2, oleOf(2016, 2, 29, 23, 59, 59));
}

void CustomerEditorTest::modifyFromTradedViewKeepsLastFollowUp() {
    action("tradedViewAction")->trigger();
    // Row 8 is traded: last follow-up 2013-8-13 11:28:24, traded 2013-7-8.
    const std::optional<StoredCustomer> before = storedById(8);
    QVERIFY(before);
    QVERIFY(modifyWith(8, [](CustomerEditorWindow& editor) {
        // The second date box shows the last follow-up, not the trade date.
        QCOMPARE(editor.secondDateEdit().date(), QDate(2013, 8, 13));
        QCOMPARE(editor.trackedDaysLabel().text(), u"已跟踪了：55天"_s);
        editor.remarksEdit().setPlainText(u"开了发票"_s);
        QVERIFY(saveCustomer(editor));
    }));
    const std::optional<StoredCustomer> after = storedById(8);
    // Saving a traded customer keeps its last follow-up and trade times. Only the remark changes,
    // and the row stays traded.
    QVERIFY(after->time2 == before->time2);
    QVERIFY(after->time3 == before->time3);
    QCOMPARE(after->remark, u"开了发票"_s);
    QCOMPARE(storedCount(u"tbcust where id=8 and yn=true"_s), 1);
}

void CustomerEditorTest::modifyPicksTheAccountEqualToTheStoredOne_data() {
    // The columns are: our account list (or the fixture's), the account stored on row 4, the index
    // the combo must show, its item count, an index to choose (-1 for none), and what must end up
    // stored.
    QTest::addColumn<QString>("ourAccounts");  // empty: the fixture's list
    QTest::addColumn<QString>("storedAccount");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("chosen");  // -1: saved unchanged
    QTest::addColumn<QString>("saved");
    // Two accounts with the longer one first. The stored account must match one exactly, not by
    // prefix.
    const QString longerFirst = u"林间木作家居:售前01\r\n林间木作家居\r\n"_s;
    QTest::newRow("equal") << QString() << u"清风茶舍:小雅"_s << 1 << 4 << -1 << u"清风茶舍:小雅"_s;
    QTest::newRow("equal, a longer one listed first")
        << longerFirst << u"林间木作家居"_s << 1 << 2 << -1 << u"林间木作家居"_s;
    QTest::newRow("only a longer one listed") << u"林间木作家居:售前01\r\n"_s << u"林间木作家居"_s << 1 << 2
                                              << -1 << u"林间木作家居"_s;
    // When the stored account is not in our list, it is added as an extra item: one listed plus
    // one stored gives 2.
    QTest::newRow("renamed in our list")
        << u"linjian_mu_new\r\n"_s << u"linjian_mu"_s << 1 << 2 << -1 << u"linjian_mu"_s;
    QTest::newRow("renamed, another chosen")
        << u"linjian_mu_new\r\n"_s << u"linjian_mu"_s << 1 << 2 << 0 << u"linjian_mu_new"_s;
    // The fixture's list has 4 items. An account differing only in letter case counts as absent,
    // so it is added as index 4, making 5.
    QTest::newRow("other letter case") << QString() << u"QF_TEA_SHOP"_s << 4 << 5 << -1 << u"QF_TEA_SHOP"_s;
    QTest::newRow("not in our list") << QString() << u"旧店铺"_s << 4 << 5 << -1 << u"旧店铺"_s;
    // With nothing stored, no index is selected, and saving asks for an account.
    QTest::newRow("none stored") << QString() << QString() << -1 << 4 << -1 << QString();
}

void CustomerEditorTest::modifyPicksTheAccountEqualToTheStoredOne() {
    QFETCH(QString, ourAccounts);
    QFETCH(QString, storedAccount);
    QFETCH(int, selected);
    QFETCH(int, items);
    QFETCH(int, chosen);
    QFETCH(QString, saved);
    // Both writes go through their own sessions. The refresh makes the main window read the store
    // again before the editor opens.
    if (!ourAccounts.isEmpty()) setOurAccounts(ourAccounts);
    setStoredText(4, "wang2", storedAccount);
    action("refreshAction")->trigger();
    QVERIFY(modifyWith(4, [&](CustomerEditorWindow& editor) {
        QComboBox& combo = editor.accountCombo();
        QCOMPARE(combo.currentIndex(), selected);
        QCOMPARE(combo.count(), items);
        if (selected < 0) {
            QVERIFY(!saveCustomer(editor));
            QCOMPARE(AppMessageBox::lastText(), u"该客户是在我们哪家店？哪一个旺旺号上咨询的呢？！"_s);
            return;
        }
        QCOMPARE(combo.currentText(), storedAccount);  // shown as stored
        if (chosen >= 0) combo.setCurrentIndex(chosen);
        QVERIFY(saveCustomer(editor));
    }));
    if (selected >= 0) QCOMPARE(storedById(4)->wang2, saved);
}

void CustomerEditorTest::pastedControlCharactersAreRemoved_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");
    // Each row pastes an ID containing control characters; every one of them must be gone from the
    // stored ID.
    QTest::newRow("NUL") << u"nul\0id"_s << u"nulid"_s;
    QTest::newRow("BEL") << u"bel\aid"_s << u"belid"_s;
    QTest::newRow("CR") << u"cr\rid"_s << u"crid"_s;
    QTest::newRow("LF") << u"lf\nid"_s << u"lfid"_s;
    QTest::newRow("CR LF") << u"crlf\r\nid\r\n"_s << u"crlfid"_s;
    QTest::newRow("TAB") << u"tab\tid"_s << u"tabid"_s;
    // The literal is split after \x1b because 'e' is a hex digit: \x1besc would be read as \x1be
    // followed by "sc".
    QTest::newRow("ESC and DEL") << u"\x1b" "esc\x7fid"_s << u"escid"_s;
    QTest::newRow("C1 next line") << u"c1\x85id"_s << u"c1id"_s;
    // NUL, a space, a full-width space, the inner space and the trailing CRLF and space all go.
    QTest::newRow("with spaces at the ends") << u"\0 　sp ace\r\n "_s << u"space"_s;
}

void CustomerEditorTest::pastedControlCharactersAreRemoved() {
    QFETCH(QString, pasted);
    QFETCH(QString, stored);
    const int before = storedCount(u"tbcust"_s);
    QVERIFY(addWith([&](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(pasted);
        editor.accountCombo().setCurrentIndex(0);
        QVERIFY(saveCustomer(editor));
    }));
    // this-> names the member function, because the local QString stored hides it.
    const std::vector<StoredCustomer> added = this->stored(u"tbcust where wang='%1'"_s.arg(stored));
    QCOMPARE(added.size(), size_t(1));
    QCOMPARE(added[0].wang, stored);
    QCOMPARE(storedCount(u"tbcust"_s), before + 1);
}

void CustomerEditorTest::modifyNeedsASelectedRow() {
    // Three tries with no selected row: the action on a cleared selection, then a double click on
    // the empty template's list, then the action there. None opens an editor, and no box is shown.
    window_->customerListView().clearSelection();
    QVERIFY(!withEditor([this] { action("modifyCustomerAction")->trigger(); }, [](CustomerEditorWindow&) {}));

    QVERIFY(start(QString()));
    QVERIFY(!withEditor(
        [this] {
            QTest::mouseDClick(window_->customerListView().viewport(), Qt::LeftButton, {}, QPoint(50, 50));
        },
        [](CustomerEditorWindow&) {}));
    QVERIFY(!withEditor([this] { action("modifyCustomerAction")->trigger(); }, [](CustomerEditorWindow&) {}));
    QVERIFY(AppMessageBox::history().isEmpty());

    // A double click on a row edits that row.
    QVERIFY(start(kFixture));
    // The view shows the list through a filtering model: ask it for its own first row.
    const QRect firstRow = window_->customerListView().visualRect(
        window_->customerListView().model()->index(0, CustomerListModel::CustomerColumn));
    QVERIFY(withEditor(
        [&] {
            QWidget* rows = window_->customerListView().viewport();
            // A single click selects the row before the double click asks to edit it.
            QTest::mouseClick(rows, Qt::LeftButton, {}, firstRow.center());
            QTest::mouseDClick(rows, Qt::LeftButton, {}, firstRow.center());
        },
        [&](CustomerEditorWindow& editor) {
            QCOMPARE(editor.customerEdit().text(),
                     window_->customerListModel().cellText(0, CustomerListModel::CustomerColumn));
        }));
}

void CustomerEditorTest::damagedCustomerIsNotOpened() {
    CustomerListModel& model = window_->customerListModel();
    std::vector<CustomerListRow> rows = model.rows();
    // Only the model's copy of the row is marked damaged. The modify must be refused with
    // damagedCustomerMessage, leaving the file unchanged.
    rows[0].damaged = true;
    model.setRows(rows);
    const QByteArray bytes = env_.databaseBytes();
    QVERIFY(!modifyWith(rows[0].id, [](CustomerEditorWindow&) {}));
    QCOMPARE(AppMessageBox::history(), QStringList{u"信息：|"_s + damagedCustomerMessage()});
    QCOMPARE(env_.databaseBytes(), bytes);
}

void CustomerEditorTest::textLiteralDoublesApostrophes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << u"qf_tea_shop"_s << u"'qf_tea_shop'"_s;
    QTest::newRow("empty") << QString() << u"''"_s;
    QTest::newRow("inside") << u"o'neil"_s << u"'o''neil'"_s;
    // ''x' becomes '''''x''': each of its three apostrophes is doubled and the whole is wrapped in
    // one pair.
    QTest::newRow("at both ends, twice") << u"''x'"_s << u"'''''x'''"_s;
}

void CustomerEditorTest::textLiteralDoublesApostrophes() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(textLiteral(text), literal);
}

void CustomerEditorTest::trackedDaysCountsBothEnds_data() {
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("second");
    QTest::addColumn<int>("days");
    // Times are in UTC, with the hour 0 unless given.
    const auto at = [](int y, int m, int d, int h = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC);
    };
    // Both ends count: the same day gives 1, and the 1st to the 5th gives 5.
    QTest::newRow("same day") << at(2014, 3, 5) << at(2014, 3, 5) << 1;
    QTest::newRow("next day") << at(2014, 3, 5) << at(2014, 3, 6) << 2;
    QTest::newRow("1st to 5th") << at(2014, 3, 1) << at(2014, 3, 5) << 5;
    // A second date before the first gives a negative count: 5 March back to 2 March is -3 days
    // elapsed, plus 1, giving -2.
    QTest::newRow("three days before") << at(2014, 3, 5) << at(2014, 3, 2) << -2;
    // 18:00 to 06:00 the next day is half a day elapsed, which gives 1. Whole elapsed days are
    // counted plus one, not calendar days.
    QTest::newRow("times of day count") << at(2014, 3, 5, 18) << at(2014, 3, 6, 6) << 1;
    // 1899-12-30 is OLE day zero. The 29th to the 31st across it still gives 3.
    QTest::newRow("across 1899-12-30") << at(1899, 12, 29) << at(1899, 12, 31) << 3;
}

void CustomerEditorTest::trackedDaysCountsBothEnds() {
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, second);
    QFETCH(int, days);
    QCOMPARE(trackedDays(first, second), days);
}

void CustomerEditorTest::trackedDaysLabelFollowsTheDates() {
    QVERIFY(modifyWith(37, [](CustomerEditorWindow& editor) {
        QVERIFY(!editor.trackedDaysLabel().isHidden());
        // Row 37 runs from 2016-02-29 00:00:00 to 23:59:59 the same day, giving 1.
        QCOMPARE(editor.trackedDaysLabel().text(), u"已跟踪了：1天"_s);
        editor.firstDateEdit().setDate(QDate(2016, 2, 25));
        QCOMPARE(editor.trackedDaysLabel().text(), u"已跟踪了：5天"_s);
        editor.secondDateEdit().setDate(QDate(2016, 2, 20));
        // The second box keeps 23:59:59. 20 Feb 23:59:59 minus 25 Feb 00:00 is just under -4 days,
        // counted as -4 plus 1, giving -3.
        QCOMPARE(editor.trackedDaysLabel().text(), u"已跟踪了：-3天"_s);
        editor.secondDateEdit().setCurrentSection(QDateTimeEdit::DaySection);
        // Up in the day section steps the second date to the 21st, giving -2.
        QTest::keyClick(&editor.secondDateEdit(), Qt::Key_Up);
        QCOMPARE(editor.trackedDaysLabel().text(), u"已跟踪了：-2天"_s);
        QVERIFY(saveCustomer(editor));
    }));
    // Changed days keep the times of day the boxes held.
    QCOMPARE(storedById(37)->time1, oleOf(2016, 2, 25, 0, 0, 0));
    QCOMPARE(storedById(37)->time2, oleOf(2016, 2, 21, 23, 59, 59));
}

void CustomerEditorTest::contactButtonAppearsOnceTheBoxIsLeftWithText() {
    QVERIFY(modifyWith(4, [](CustomerEditorWindow& editor) {
        QCOMPARE(editor.customerEdit().text(), u"vivian_leo9"_s);
        QVERIFY(editor.contactButton().isHidden());
        // A FocusOut with TabFocusReason stands for leaving the box. The text is cleaned as it is
        // on save, and the contact button appears because text remains.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        editor.customerEdit().setText(u" vivian leo9：x "_s);
        QApplication::sendEvent(&editor.customerEdit(), &leave);
        QCOMPARE(editor.customerEdit().text(), u"vivianleo9:x"_s);
        QVERIFY(!editor.contactButton().isHidden());
        // A pop-up (calendar, input method) takes the focus without leaving the box.
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        // A lone full-width space cleans to empty. Only a real leave, not the pop-up one, then
        // hides the button.
        editor.customerEdit().setText(u"　"_s);
        QApplication::sendEvent(&editor.customerEdit(), &popup);
        QVERIFY(!editor.contactButton().isHidden());
        QApplication::sendEvent(&editor.customerEdit(), &leave);
        QVERIFY(editor.contactButton().isHidden());
    }));
    QVERIFY(AppMessageBox::history().isEmpty());
}

void CustomerEditorTest::writeFailureKeepsEditorAndTypedText() {
    QVERIFY(addWith([this](CustomerEditorWindow& editor) {
        editor.customerEdit().setText(u"buyer_ro"_s);
        editor.accountCombo().setCurrentIndex(1);
        editor.remarksEdit().setPlainText(u"line 1\nline 2"_s);
        QVERIFY(QFile::setPermissions(env_.databasePath(), QFile::ReadOwner | QFile::ReadGroup));
        // Permissions do not bind the superuser; a directory where the
        // journal has to go stops every write just the same.
        QDir dir(env_.dataDir());
        // Only while the file is still writable, as it is for the superuser, is the journal's path
        // taken by a directory.
        if (QFileInfo(env_.databasePath()).isWritable()) QVERIFY(dir.mkdir(u"tbcust.db-journal"_s));
        // The failed save keeps every typed value, so the user can try again.
        QVERIFY(!saveCustomer(editor));
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.customerEdit().text(), u"buyer_ro"_s);
        QCOMPARE(editor.accountCombo().currentIndex(), 1);
        QCOMPARE(editor.remarksEdit().toPlainText(), u"line 1\nline 2"_s);
        // The directory and the permissions are restored inside the body, so the editor's close
        // and the later reads find the file writable.
        dir.rmdir(u"tbcust.db-journal"_s);
        QFile::setPermissions(env_.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    }));
    // There is one box, titled and prefixed as a failed save, with the reason after the prefix.
    QCOMPARE(AppMessageBox::history().size(), 1);
    QCOMPARE(AppMessageBox::lastTitle(), u"信息："_s);
    QVERIFY2(AppMessageBox::lastText().startsWith(u"客户资料没有保存："_s),
             qPrintable(AppMessageBox::lastText()));
    QCOMPARE(storedCount(u"tbcust where wang='buyer_ro'"_s), 0);
}

void CustomerEditorTest::keyboardInputMethodsAndNames() {
    QVERIFY(addWith([](CustomerEditorWindow& editor) {
        // Tab walks the details in the order they are typed (inside a date box
        // it first steps through year, month and day).
        QApplication::setActiveWindow(&editor);
        editor.customerEdit().setFocus();
        QWidget* expected[] = {&editor.customerEdit(),   &editor.accountCombo(), &editor.firstDateEdit(),
                               &editor.secondDateEdit(), &editor.remarksEdit(),  &editor.saveButton()};
        for (QWidget* widget : expected) {
            // QTRY_COMPARE waits for focus to settle. Up to four tabs are sent while the widget
            // keeps focus: enough for a date box's sections plus the tab that leaves it.
            QTRY_COMPARE(QApplication::focusWidget(), widget);
            for (int sections = 0; sections < 4 && QApplication::focusWidget() == widget; ++sections)
                QTest::keyClick(widget, Qt::Key_Tab);
        }

        // Every box takes text from an input method.
        for (QWidget* box :
             {static_cast<QWidget*>(&editor.customerEdit()), static_cast<QWidget*>(&editor.remarksEdit())}) {
            // An input method event commits the same text into each box, and both must show it
            // exactly.
            QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
            QInputMethodEvent commit;
            commit.setCommitString(u"张三"_s);
            QApplication::sendEvent(box, &commit);
        }
        QCOMPARE(editor.customerEdit().text(), u"张三"_s);
        QCOMPARE(editor.remarksEdit().toPlainText(), u"张三"_s);

        // Labels name their boxes for assistive technology.
        const QList<QLabel*> labels = editor.findChildren<QLabel*>();
        int named = 0;
        for (QLabel* label : labels) {
            // Only labels with a buddy are counted. Each of the five must give its box a non-empty
            // accessible name.
            if (!label->buddy()) continue;
            ++named;
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(label->buddy());
            QVERIFY(box);
            QVERIFY2(!box->text(QAccessible::Name).isEmpty(), qPrintable(label->text()));
        }
        QCOMPARE(named, 5);

        // Escape closes without saving.
        editor.customerEdit().setText(u"escaped"_s);
        // Escape rejects the dialog: it is hidden with result Rejected, nothing is stored, and no
        // box is shown.
        QTest::keyClick(&editor.customerEdit(), Qt::Key_Escape);
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Rejected));
    }));
    QCOMPARE(storedCount(u"tbcust where wang='escaped'"_s), 0);
    QVERIFY(AppMessageBox::history().isEmpty());
}

QILU_GUI_TEST_MAIN(CustomerEditorTest)
#include "customer_editor_test.moc"
