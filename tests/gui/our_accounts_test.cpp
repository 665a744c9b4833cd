// Our own Wangwang accounts: the cleaning rule and the split into choices as
// tables, then the accounts window opened from the toolbar and from the
// customer editor over copies of the template and of tbcust-small.db, with
// settings row 1 read back with the engine after each save.
#include "gui_test_environment.h"
#include "modal_window.h"

#include "account_list.h"
#include "app_state.h"
#include "customer_editor.h"
#include "customer_editor_window.h"
#include "main_window.h"
#include "our_accounts.h"
#include "our_accounts_window.h"
#include "startup.h"
#include "store_session.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Only the cases that call start(kFixture) use this database; the others run with no fixture
// installed.
const QString kFixture = u"tbcust-small.db"_s;

// Returns the combo box's item texts in order.
QStringList comboItems(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items.append(combo.itemText(i));
    return items;
}

}  // namespace

// The cleaning and splitting rules are checked as pure functions through data rows. The window
// cases open modal windows via withModal, and they confirm saves with storedAccounts, which reads
// the database file directly.
class OurAccountsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void normalizeAccountListCleansStepByStep_data();
    void normalizeAccountListCleansStepByStep();
    void accountItemsSplitOnlyAtCrLf_data();
    void accountItemsSplitOnlyAtCrLf();
    void savesTheCleanedListFromTheToolbar_data();
    void savesTheCleanedListFromTheToolbar();
    void saveFromTheEditorRefillsItsList();
    void closingWithoutSavingLeavesTheEditorAlone();
    void writeFailureSaysSoAndKeepsTheWindow();

private:
    // Destroys any old window before resetting the environment, optionally installs a fixture, and
    // runs the startup sequence on a new window that is never shown. Returns false only when the
    // fixture fails to install.
    bool start(const QString& fixture);
    // Runs `open`, which should open a modal window of type T, and `body` on
    // it; the window is closed afterwards if the body left it open. False
    // when no such window opened.
    template <typename T>
    bool withModal(const std::function<void()>& open, const std::function<void(T&)>& body);
    bool withToolbarAccounts(const std::function<void(OurAccountsWindow&)>& body);
    // Reads the ww column of settings row 1 through a separate engine session. It returns "<no
    // file>" when the database cannot be opened, which stays distinct from an empty stored value.
    QString storedAccounts() const;

    guitest::TestEnvironment& env_ = guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void OurAccountsTest::init() {
    // Every case first starts without a fixture; cases that need stored accounts call
    // start(kFixture) again.
    QVERIFY(start(QString()));
}

void OurAccountsTest::cleanup() {
    window_.reset();
}

bool OurAccountsTest::start(const QString& fixture) {
    window_.reset();
    env_.startCase();
    if (!fixture.isEmpty() && !env_.installFixture(fixture)) return false;
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    return true;
}

template <typename T>
bool OurAccountsTest::withModal(const std::function<void()>& open, const std::function<void(T&)>& body) {
    // Forwards to guitest::withModalWindow, so the body runs inside the window's exec() and a
    // window left open is rejected.
    return guitest::withModalWindow<T>(open, body);
}

bool OurAccountsTest::withToolbarAccounts(const std::function<void(OurAccountsWindow&)>& body) {
    // The toolbar path opens the accounts window with the main window as its parent.
    return withModal<OurAccountsWindow>(
        [this] { window_->findChild<QAction*>(u"ourAccountsAction"_s)->trigger(); }, body);
}

QString OurAccountsTest::storedAccounts() const {
    jet::StoreSession session;
    if (!session.connect(env_.databasePath().toStdString(), jet::kDatabasePassword)) return u"<no file>"_s;
    session.openRows("qilu_ww where id=1");
    return QString::fromStdString(session.readText("ww"));
}

// Each row shows one cleaning step. Spaces and full-width spaces are trimmed only at the ends,
// full-width colons become ASCII, control characters go, and runs of CR LF collapse. For example,
// five CR LF between a and b become one.
void OurAccountsTest::normalizeAccountListCleansStepByStep_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces and full-width spaces at the ends") << u" 　a b　 "_s << u"ab"_s;
    QTest::newRow("full-width space inside stays") << u"a　b"_s << u"a　b"_s;
    QTest::newRow("full-width colon") << u"shop：a：b"_s << u"shop:a:b"_s;
    QTest::newRow("tabs anywhere") << u"\ta\tb\t"_s << u"ab"_s;
    QTest::newRow("line break at the end stays") << u"a\r\n"_s << u"a\r\n"_s;
    QTest::newRow("runs of line breaks") << u"a\r\n\r\n\r\n\r\n\r\nb\r\n\r\n"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("leading line breaks") << u"\r\n\r\n\r\na"_s << u"a"_s;
    QTest::newRow("blank lines between") << u"a\r\n  \r\n\t\r\nb"_s << u"a\r\nb"_s;
    QTest::newRow("only blanks and breaks") << u" \r\n \t\r\n "_s << QString();
    // The ends are trimmed while the line breaks still stand there, and leading breaks go only
    // afterwards. That is why the full-width spaces around x survive.
    QTest::newRow("breaks shield end blanks") << u"\r\n　x　\r\n"_s << u"　x　\r\n"_s;
    QTest::newRow("bare LF is no line break here: it goes") << u"a\n\nb"_s << u"ab"_s;
    QTest::newRow("NUL and BEL inside an account") << u"a\0b\ac\r\n"_s << u"abc\r\n"_s;
    // A lone CR is removed as a control. In CR CR LF the first CR goes, and CR LF remains as a
    // line break.
    QTest::newRow("lone CR inside, CR before CR LF") << u"a\rb\r\r\nc"_s << u"ab\r\nc"_s;
    QTest::newRow("LF CR is no line break") << u"a\n\rb\r\n"_s << u"ab\r\n"_s;
    QTest::newRow("ESC, DEL and C1") << u"\x1b" "a\x7f" "b\x85" "c\r\n"_s << u"abc\r\n"_s;
    // Controls are removed before the ends are trimmed, so the full-width space behind a leading
    // BEL is still trimmed away.
    QTest::newRow("controls hide an end blank") << u"\a　x\r\n"_s << u"x\r\n"_s;
}

void OurAccountsTest::normalizeAccountListCleansStepByStep() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QCOMPARE(normalizeAccountList(text), cleaned);
}

// accountItems yields pieces only when the text holds at least one CR LF. It then drops empty
// pieces, keeps duplicates and leaves a bare LF inside an item.
void OurAccountsTest::accountItemsSplitOnlyAtCrLf_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("as saved") << u"shop:a\r\nb\r\n"_s << QStringList{u"shop:a"_s, u"b"_s};
    QTest::newRow("no value") << QString() << QStringList{};
    QTest::newRow("one account without CR LF") << u"shop"_s << QStringList{};
    QTest::newRow("last without CR LF") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("empty pieces skipped") << u"\r\na\r\n\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("same account twice") << u"a\r\na\r\n"_s << QStringList{u"a"_s, u"a"_s};
    QTest::newRow("bare LF inside an item") << u"a\nb\r\n"_s << QStringList{u"a\nb"_s};
}

void OurAccountsTest::accountItemsSplitOnlyAtCrLf() {
    QFETCH(QString, stored);
    QFETCH(QStringList, items);
    QCOMPARE(accountItems(stored), items);
}

// Text typed with LF line ends is stored with CR LF after every line, the last included. The
// editor then offers exactly the split items.
void OurAccountsTest::savesTheCleanedListFromTheToolbar_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("shop：a, empty line, b without Enter")
        << u"shop：a\n\nb"_s << u"shop:a\r\nb\r\n"_s << QStringList{u"shop:a"_s, u"b"_s};
    QTest::newRow("last line with Enter") << u"a\nb\n"_s << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("blanks vanish, twice stays twice")
        << u" x y \n\t\n   \nx y"_s << u"xy\r\nxy\r\n"_s << QStringList{u"xy"_s, u"xy"_s};
    QTest::newRow("empty box") << QString() << QString() << QStringList{};
    QTest::newRow("pasted control characters")
        << u"shop\aa\n\tb\x1b"_s << u"shopa\r\nb\r\n"_s << QStringList{u"shopa"_s, u"b"_s};
}

// Starting without a fixture, the toolbar window opens empty at its design size with the main
// window as parent. Save stores the cleaned text and closes the window, without a caller mark and
// without any message box.
void OurAccountsTest::savesTheCleanedListFromTheToolbar() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QStringList, offered);
    QVERIFY(withToolbarAccounts([&](OurAccountsWindow& accounts) {
        QCOMPARE(accounts.windowTitle(), u"我们的旺旺号管理"_s);
        QCOMPARE(accounts.size(), OurAccountsWindow::kDesignSize);
        QCOMPARE(accounts.findChild<QLabel*>(u"accountsLabel"_s)->text(), u"一行一个旺旺号："_s);
        QVERIFY(accounts.accountsEdit().toPlainText().isEmpty());
        QCOMPARE(accounts.parentWidget(), static_cast<QWidget*>(window_.get()));
        accounts.accountsEdit().setPlainText(typed);
        accounts.saveButton().click();
        QVERIFY(!accounts.isVisible());
    }));
    QCOMPARE(storedAccounts(), stored);
    QVERIFY(appState().accountsCaller.isEmpty());
    QVERIFY(AppMessageBox::history().isEmpty());

    // Read afresh at the next opening, by both windows.
    QVERIFY(withToolbarAccounts([&](OurAccountsWindow& accounts) {
        // On reopening, the stored text is shown with each CR LF turned back into LF.
        QCOMPARE(accounts.accountsEdit().toPlainText(), QString(stored).replace(u"\r\n"_s, u"\n"_s));
    }));
    QVERIFY(withModal<CustomerEditorWindow>(
        [this] { window_->findChild<QAction*>(u"addCustomerAction"_s)->trigger(); },
        [&](CustomerEditorWindow& editor) { QCOMPARE(comboItems(editor.accountCombo()), offered); }));
}

// Opened from the editor, the accounts window marks the editor as caller and takes the editor as
// its parent. A save refills the editor's combo with the five cleaned accounts and clears its
// selection to -1, while the customer text typed earlier stays.
void OurAccountsTest::saveFromTheEditorRefillsItsList() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no stored accounts");
    QVERIFY(start(kFixture));
    QVERIFY(withModal<CustomerEditorWindow>(
        [this] { window_->findChild<QAction*>(u"addCustomerAction"_s)->trigger(); },
        [this](CustomerEditorWindow& editor) {
            editor.customerEdit().setText(u"typed_before"_s);
            editor.accountCombo().setCurrentIndex(1);
            QVERIFY(withModal<OurAccountsWindow>([&] { editor.accountsButton().click(); },
                                                 [&](OurAccountsWindow& accounts) {
                                                     QCOMPARE(appState().accountsCaller, u"新建修改"_s);
                                                     QCOMPARE(accounts.parentWidget(),
                                                              static_cast<QWidget*>(&editor));
                                                     accounts.accountsEdit().appendPlainText(u"新店：小王"_s);
                                                     // The full-width colon typed here is stored and
                                                     // offered as an ASCII colon.
                                                     QVERIFY(saveOurAccounts(accounts));
                                                 }));
            QVERIFY(appState().accountsCaller.isEmpty());
            QCOMPARE(comboItems(editor.accountCombo()),
                     (QStringList{u"清风茶舍"_s, u"清风茶舍:小雅"_s, u"清风茶舍:阿明"_s, u"qf_tea_shop"_s,
                                  u"新店:小王"_s}));
            QCOMPARE(editor.accountCombo().currentIndex(), -1);
            QCOMPARE(editor.customerEdit().text(), u"typed_before"_s);
        }));
    QCOMPARE(storedAccounts(),
             u"清风茶舍\r\n清风茶舍:小雅\r\n清风茶舍:阿明\r\nqf_tea_shop\r\n新店:小王\r\n"_s);
}

// Closing without saving writes nothing and clears the caller mark. The editor's four items and
// its selection at index 2 stay as they were.
void OurAccountsTest::closingWithoutSavingLeavesTheEditorAlone() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no stored accounts");
    QVERIFY(start(kFixture));
    const QString before = storedAccounts();
    QVERIFY(withModal<CustomerEditorWindow>(
        [this] { window_->findChild<QAction*>(u"addCustomerAction"_s)->trigger(); },
        [this](CustomerEditorWindow& editor) {
            editor.accountCombo().setCurrentIndex(2);
            QVERIFY(withModal<OurAccountsWindow>([&] { editor.accountsButton().click(); },
                                                 [](OurAccountsWindow& accounts) {
                                                     accounts.accountsEdit().setPlainText(u"other"_s);
                                                     accounts.close();
                                                 }));
            QVERIFY(appState().accountsCaller.isEmpty());
            QCOMPARE(editor.accountCombo().count(), 4);
            QCOMPARE(editor.accountCombo().currentIndex(), 2);
        }));
    QCOMPARE(storedAccounts(), before);
}

void OurAccountsTest::writeFailureSaysSoAndKeepsTheWindow() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no stored accounts");
    QVERIFY(start(kFixture));
    const QString before = storedAccounts();
    QVERIFY(withToolbarAccounts([this](OurAccountsWindow& accounts) {
        accounts.accountsEdit().setPlainText(u" a \n\nb"_s);
        // The database file is made read-only; restoring it inside the body lets later reads and
        // cleanup work.
        QVERIFY(QFile::setPermissions(env_.databasePath(), QFile::ReadOwner | QFile::ReadGroup));
        // Permissions do not bind the superuser; a directory where the
        // journal has to go stops every write just the same.
        QDir dir(env_.dataDir());
        // Creating a directory under the journal's name where the journal file has to go blocks
        // the write even when the file stays writable.
        if (QFileInfo(env_.databasePath()).isWritable()) QVERIFY(dir.mkdir(u"tbcust.db-journal"_s));
        QVERIFY(!saveOurAccounts(accounts));
        QVERIFY(accounts.isVisible());
        // The box already shows the cleaned text, " a \n\nb" turned into "a\nb\n", although
        // nothing was stored.
        QCOMPARE(accounts.accountsEdit().toPlainText(), u"a\nb\n"_s);
        dir.rmdir(u"tbcust.db-journal"_s);
        QFile::setPermissions(env_.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    }));
    // Exactly one information box tells that the accounts were not saved, and the stored value
    // stays what it was before.
    QCOMPARE(AppMessageBox::history().size(), 1);
    QCOMPARE(AppMessageBox::lastTitle(), u"信息："_s);
    QVERIFY2(AppMessageBox::lastText().startsWith(u"我们的旺旺号没有保存："_s),
             qPrintable(AppMessageBox::lastText()));
    QCOMPARE(storedAccounts(), before);
}

QILU_GUI_TEST_MAIN(OurAccountsTest)
#include "our_accounts_test.moc"
