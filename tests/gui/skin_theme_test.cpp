// Skin themes: the number box's text stored as typed and restored at the next
// start, the default look for numbers outside 1..33, a failed store told in
// the status bar, and every theme rendered for a reviewer (main window,
// customer editor, chart window) and checked for legible text on the list,
// the buttons, the labels, the boxes and the status bar.
#include "gui_test_environment.h"
#include "text_contrast.h"

#include "app_state.h"
#include "chart_window.h"
#include "customer_editor_window.h"
#include "customer_list.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "skin_number_box.h"
#include "skin_theme.h"
#include "startup.h"
#include "store_session.h"

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

using guitest::backgroundAsShown;
using guitest::contrastRatio;
using guitest::kMinimumContrast;

namespace {

// Runs a real MainWindow through the startup sequence against a fresh database in each case,
// mostly by typing into the skin number box. It then checks the applied theme, the application's
// style sheet and palette, the text stored in row 3 of qilu_ww, and the status bar. init starts
// each case in the shared test environment. cleanup destroys the window and applies theme 0, so no
// look carries into the next case. The rendering cases install this small fixture and skip when it
// is absent. They measure contrast between palette text colours and the background as drawn, and
// save screenshots next to the test binary.
const QString kFixture = u"tbcust-small.db"_s;

// Reads the ww column of the qilu_ww row with id 3 straight from the file through a session of its
// own, so the check does not rest on what the window remembers. A failed connect returns "<no
// file>", which matches no expected text here.
QString storedSkinText(const QString& dbPath) {
    jet::StoreSession session;
    if (!session.connect(dbPath.toStdString(), jet::kDatabasePassword)) return u"<no file>"_s;
    session.openRows("qilu_ww where id=3");
    const QString text = QString::fromStdString(session.readText("ww"));
    session.disconnect();
    return text;
}

}  // namespace

class SkinThemeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstStartAppliesTheTemplatesTheme();
    void typedTextIsStoredAsTypedAndApplied_data();
    void typedTextIsStoredAsTypedAndApplied();
    void arrowsStepWithinTheThemes_data();
    void arrowsStepWithinTheThemes();
    void choiceSurvivesARestart();
    void failedStoreIsToldInTheStatusBar();
    void unopenableFileGivesTheDefaultLook();
    void themesAreCompleteAndDistinct();
    void everyPairOfThemesTellsApart();
    void selectedRowsAndCheckBoxesShow_data();
    void selectedRowsAndCheckBoxesShow();
    void everyThemeIsLegible_data();
    void everyThemeIsLegible();

private:
    // Text that must stand out from what is drawn behind it: the colour role
    // of `paletteOwner` (the widget itself when null) on the widget's area.
    struct TextCheck {
        QString what;
        // May be null when a findChild lookup misses; checkLegible then fails with `what`.
        QWidget* widget;
        QWidget* paletteOwner;
        QPalette::ColorRole text;
    };
    void checkLegible(QWidget& window, const std::vector<TextCheck>& checks);
    void startWindow();
    void typeIntoBox(const QString& text);

    // Points at the one environment shared by every case; startCase in init readies it for each
    // case.
    guitest::TestEnvironment* env_ = &guitest::environment();
    // Owned here and reset in cleanup; a case that restarts the program resets it itself before
    // calling startWindow again.
    std::unique_ptr<MainWindow> window_;
};

void SkinThemeTest::init() {
    env_->startCase();
}

void SkinThemeTest::cleanup() {
    // The window goes first, then theme 0 is applied, so the next case starts with the default
    // look whatever this case chose.
    window_.reset();
    applySkinTheme(0);
}

void SkinThemeTest::startWindow() {
    window_ = std::make_unique<MainWindow>();
    // Startup runs before the window is shown, so the first paint already uses the theme read from
    // the file.
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    // QVERIFY in a void helper returns only from the helper, so the calling case goes on after a
    // failure here.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Types as a user would: select all and Backspace clear the old text, then each key arrives in
// turn. The final compare shows the box kept the text exactly, a leading zero or a lone minus sign
// included.
void SkinThemeTest::typeIntoBox(const QString& text) {
    QLineEdit* edit = window_->skinNumberBox().findChild<QLineEdit*>();
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(window_->skinNumberBox().text(), text);
}

void SkinThemeTest::firstStartAppliesTheTemplatesTheme() {
    // Also shows that startup wrote the template into the file, since storedSkinText reads it
    // back.
    startWindow();  // no file: the template is written, its row 3 holds "2"
    QCOMPARE(window_->skinNumberBox().text(), u"2"_s);
    QCOMPARE(appliedSkinTheme(), 2);
    QCOMPARE(qApp->styleSheet(), skinThemeStyleSheet(2));
    // Only the Window colour is compared; typedTextIsStoredAsTypedAndApplied compares Base.
    QCOMPARE(QApplication::palette().color(QPalette::Window), skinThemePalette(2).color(QPalette::Window));
    QCOMPARE(storedSkinText(env_->databasePath()), u"2"_s);
}

void SkinThemeTest::typedTextIsStoredAsTypedAndApplied_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("theme");  // 0: the default look
    // The rows cover both ends of 1..33, a leading zero read as 8, and texts outside the range or
    // not numbers at all. Those last ones all give theme 0, while the text is still stored
    // unchanged.
    QTest::newRow("first") << u"1"_s << 1;
    QTest::newRow("last") << u"33"_s << 33;
    QTest::newRow("leading zero") << u"08"_s << 8;
    QTest::newRow("zero") << u"0"_s << 0;
    QTest::newRow("above the last") << u"40"_s << 0;
    QTest::newRow("negative") << u"-1"_s << 0;
    QTest::newRow("minus sign alone") << u"-"_s << 0;
    QTest::newRow("empty") << QString() << 0;
}

void SkinThemeTest::typedTextIsStoredAsTypedAndApplied() {
    QFETCH(QString, typed);
    QFETCH(int, theme);
    startWindow();
    typeIntoBox(typed);
    QCOMPARE(appliedSkinTheme(), theme);
    QCOMPARE(qApp->styleSheet(), skinThemeStyleSheet(theme));
    QCOMPARE(QApplication::palette().color(QPalette::Base), skinThemePalette(theme).color(QPalette::Base));
    // Theme 0 means no style sheet at all, not a sheet of its own.
    if (theme == 0) QVERIFY(qApp->styleSheet().isEmpty());
    // Stored as typed: "08" stays "08", and an empty text is stored as empty.
    QCOMPARE(storedSkinText(env_->databasePath()), typed);
    // A store that succeeds leaves the welcome text in place.
    QCOMPARE(window_->statusText(1), u"欢迎使用《栖鹭淘宝客户管理系统》，我们绝不放弃任何一个客户！"_s);
}

void SkinThemeTest::arrowsStepWithinTheThemes_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("result");
    // stepBy keeps the result within 1..33: up from 33 stays 33, down from 1 stays 1, down from 40
    // lands on 33, and up from empty gives 1.
    QTest::newRow("up") << u"2"_s << 1 << u"3"_s;
    QTest::newRow("up from the last") << u"33"_s << 1 << u"33"_s;
    QTest::newRow("down from the first") << u"1"_s << -1 << u"1"_s;
    QTest::newRow("down from 40") << u"40"_s << -1 << u"33"_s;
    QTest::newRow("up from empty") << QString() << 1 << u"1"_s;
}

void SkinThemeTest::arrowsStepWithinTheThemes() {
    QFETCH(QString, start);
    QFETCH(int, steps);
    QFETCH(QString, result);
    startWindow();
    // setText and stepBy work on the box directly, with no keys, and still count as a change.
    window_->skinNumberBox().setText(start);
    window_->skinNumberBox().stepBy(steps);
    QCOMPARE(window_->skinNumberBox().text(), result);
    // A step is a change like any other: applied and stored.
    QCOMPARE(appliedSkinTheme(), result.toInt());
    QCOMPARE(storedSkinText(env_->databasePath()), result);
}

void SkinThemeTest::choiceSurvivesARestart() {
    startWindow();
    typeIntoBox(u"17"_s);
    // Destroying the window and resetting the theme make the second start read the choice back
    // from the file rather than find it still applied.
    window_.reset();
    applySkinTheme(0);
    startWindow();
    QCOMPARE(window_->skinNumberBox().text(), u"17"_s);
    QCOMPARE(appliedSkinTheme(), 17);
    QCOMPARE(qApp->styleSheet(), skinThemeStyleSheet(17));

    // A number outside the themes comes back as typed, with the default look.
    typeIntoBox(u"-1"_s);
    // Typing -1 has already given theme 0, so this restart checks that -1 itself is read back and
    // shown as typed.
    window_.reset();
    startWindow();
    QCOMPARE(window_->skinNumberBox().text(), u"-1"_s);
    QCOMPARE(appliedSkinTheme(), 0);
    QVERIFY(qApp->styleSheet().isEmpty());
}

void SkinThemeTest::failedStoreIsToldInTheStatusBar() {
    startWindow();
    // Kept so the last step can show that the status bar returns to it.
    const QString welcome = window_->statusText(1);
    const QByteArray good = env_->databaseBytes();
    QVERIFY(env_->installBytes(QByteArray(4096, '\0')));  // the file is gone bad under the program
    // Kept so that, after the failed stores, the file can be shown untouched.
    const QByteArray bad = env_->databaseBytes();
    typeIntoBox(u"5"_s);
    QCOMPARE(appliedSkinTheme(), 5);  // applied all the same
    // The status text is printed when the check fails, so the reason given is visible.
    QVERIFY2(window_->statusText(1).startsWith(u"皮肤模板已更换，但未能记住这一选择："_s),
             qPrintable(window_->statusText(1)));
    typeIntoBox(u"6"_s);
    QVERIFY(window_->statusText(1).startsWith(u"皮肤模板已更换，但未能记住这一选择："_s));
    // Neither failed store wrote anything into the bad file.
    QCOMPARE(env_->databaseBytes(), bad);
    // A failed store is told in the status bar only, never in a message box.
    QVERIFY(AppMessageBox::history().isEmpty());

    // Once a choice is remembered again, the status bar says what it said before.
    QVERIFY(env_->installBytes(good));
    typeIntoBox(u"7"_s);
    QCOMPARE(storedSkinText(env_->databasePath()), u"7"_s);
    // The failure text goes once a store succeeds again.
    QCOMPARE(window_->statusText(1), welcome);
}

void SkinThemeTest::unopenableFileGivesTheDefaultLook() {
    // The file exists but cannot be opened, unlike the no-file start, which writes the template.
    QVERIFY(env_->installBytes(QByteArray("not a database")));
    startWindow();
    QCOMPARE(window_->skinNumberBox().text(), QString());
    QCOMPARE(appliedSkinTheme(), 0);
    QVERIFY(qApp->styleSheet().isEmpty());
    // Startup left the unopenable file as it was and wrote no template over it.
    QCOMPARE(env_->databaseBytes(), QByteArray("not a database"));
    // Nobody chose a skin: the file's own box is all that is said.
    QVERIFY2(!window_->statusText(1).contains(u"皮肤"_s), qPrintable(window_->statusText(1)));
    // Every message box shown is joined, so one check covers them all.
    const QString said = AppMessageBox::history().join(u'\n');
    QVERIFY2(said.contains(u"无法打开数据库文件"_s) && !said.contains(u"皮肤"_s), qPrintable(said));
}

void SkinThemeTest::themesAreCompleteAndDistinct() {
    QSet<QString> sheets;
    QSet<QRgb> windows;
    const QPalette fallback = skinThemePalette(0);
    // Each theme from first to last needs a non-empty sheet, Window and Base colours unlike theme
    // 0's, and readable highlighted text.
    for (int n = kFirstSkinTheme; n <= kLastSkinTheme; ++n) {
        const QString sheet = skinThemeStyleSheet(n);
        QVERIFY2(!sheet.isEmpty(), qPrintable(QString::number(n)));
        sheets.insert(sheet);
        const QPalette palette = skinThemePalette(n);
        QVERIFY(palette.color(QPalette::Window) != fallback.color(QPalette::Window));
        QVERIFY(palette.color(QPalette::Base) != fallback.color(QPalette::Base));
        windows.insert(palette.color(QPalette::Window).rgb());
        QVERIFY(contrastRatio(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)) >=
                kMinimumContrast);
    }
    // The sets hold each distinct sheet and Window colour once. With themes numbered 1 to 33, a
    // size equal to kLastSkinTheme means no two themes share either.
    QCOMPARE(sheets.size(), kLastSkinTheme);
    QCOMPARE(windows.size(), kLastSkinTheme);
    // Numbers just outside the range, 0 and 34, give no sheet.
    QVERIFY(skinThemeStyleSheet(0).isEmpty());
    QVERIFY(skinThemeStyleSheet(34).isEmpty());
}

void SkinThemeTest::everyPairOfThemesTellsApart() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no list to show");
    QVERIFY(env_->installFixture(kFixture));
    startWindow();
    // The main window as the user sees it, in each theme, a little smaller:
    // the average difference of two themes over the whole window, due rows
    // and all. Pale neighbours once differed by less than 1.5 of 255.
    std::vector<QImage> looks;
    for (int n = kFirstSkinTheme; n <= kLastSkinTheme; ++n) {
        // Setting the text applies the theme, and processEvents lets the window repaint before the
        // grab.
        window_->skinNumberBox().setText(QString::number(n));
        QCoreApplication::processEvents();
        // Scaling to a fixed 215 by 150 makes every image the same size. RGB32 lets each scan line
        // be read as QRgb values.
        looks.push_back(window_->grab()
                            .toImage()
                            .scaled(215, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32));
    }
    double closest = 255.0;
    QString closestPair;
    for (size_t a = 0; a < looks.size(); ++a)
        for (size_t b = a + 1; b < looks.size(); ++b) {
            qint64 sum = 0;
            for (int y = 0; y < looks[a].height(); ++y) {
                const auto* p = reinterpret_cast<const QRgb*>(looks[a].constScanLine(y));
                const auto* q = reinterpret_cast<const QRgb*>(looks[b].constScanLine(y));
                for (int x = 0; x < looks[a].width(); ++x)
                    sum += std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                           std::abs(qBlue(p[x]) - qBlue(q[x]));
            }
            // This is the mean difference per channel, from 0 to 255. For example, if every pixel
            // differed by 9 in red alone, the mean would be 9 / 3 = 3.
            const double mean = double(sum) / (3.0 * looks[a].width() * looks[a].height());
            if (mean < closest) {
                closest = mean;
                // Indices start from the first theme, so a + 1 and b + 1 are theme numbers.
                closestPair = u"%1 and %2"_s.arg(a + 1).arg(b + 1);
            }
        }
    qInfo("closest themes: %s, %.1f of 255 apart on average", qPrintable(closestPair), closest);
    // The closest pair must differ by at least 4.5 on average, and that pair is named when the
    // check fails.
    QVERIFY2(closest >= 4.5,
             qPrintable(u"themes "_s + closestPair + u" look alike: "_s + QString::number(closest)));
}

void SkinThemeTest::selectedRowsAndCheckBoxesShow_data() {
    QTest::addColumn<int>("theme");
    for (int n = kFirstSkinTheme; n <= kLastSkinTheme; ++n) QTest::addRow("theme %d", n) << n;
}

void SkinThemeTest::selectedRowsAndCheckBoxesShow() {
    QFETCH(int, theme);
    const QPalette palette = skinThemePalette(theme);
    // A selected row stands out without glaring: no pure, bright colour.
    const QColor highlight = palette.color(QPalette::Highlight);
    // Saturation at most 0.6 and lightness at most 0.5 rule out pure, bright colours; the colour's
    // name is printed on failure.
    QVERIFY2(highlight.hslSaturationF() <= 0.6 && highlight.lightnessF() <= 0.5,
             qPrintable(highlight.name()));
    QVERIFY(contrastRatio(palette.color(QPalette::HighlightedText), highlight) >= kMinimumContrast);

    // The "三维图" box stands out from the window around it, ticked or not.
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no chart to show");
    QVERIFY(env_->installFixture(kFixture));
    startWindow();
    window_->skinNumberBox().setText(QString::number(theme));
    ChartWindow chart(appState(), window_.get());
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCheckBox& box = chart.threeDBox();
    for (bool ticked : {false, true}) {
        box.setChecked(ticked);
        QCoreApplication::processEvents();
        QStyleOptionButton option;
        option.initFrom(&box);
        // This is the indicator's area in the box's own coordinates, which match the box's grabbed
        // image.
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QImage look = box.grab().toImage();
        const QColor window = chart.palette().color(QPalette::Window);
        // It starts at 1, the ratio of a colour with itself, and rises to the strongest contrast
        // of any indicator pixel against the chart window's background.
        double strongest = 1.0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                if (look.valid(x, y))
                    strongest = std::max(strongest, contrastRatio(look.pixelColor(x, y), window));
        // One pixel of at least 3:1 is enough, whether the box is ticked or not.
        QVERIFY2(strongest >= 3.0, qPrintable(u"ticked %1: %2"_s.arg(ticked).arg(strongest)));
    }
}

void SkinThemeTest::everyThemeIsLegible_data() {
    QTest::addColumn<int>("theme");
    for (int n = kFirstSkinTheme; n <= kLastSkinTheme; ++n) QTest::addRow("theme %d", n) << n;
}

void SkinThemeTest::everyThemeIsLegible() {
    QFETCH(int, theme);
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; no list to show");
    QVERIFY(env_->installFixture(kFixture));
    startWindow();
    window_->skinNumberBox().setText(QString::number(theme));
    QCOMPARE(appliedSkinTheme(), theme);
    // Pending events run before any colour is read or any window is grabbed.
    QCoreApplication::processEvents();

    // The main window: the list, the buttons, the labels and the status bar.
    std::vector<TextCheck> checks = {
        {u"list"_s, window_->customerListView().viewport(), &window_->customerListView(), QPalette::Text},
        {u"chart button"_s, &window_->chartButton(), nullptr, QPalette::ButtonText},
        {u"search button"_s, &window_->searchButton(), nullptr, QPalette::ButtonText},
        {u"status text"_s, window_->findChild<QLabel*>(u"statusTextLabel"_s), nullptr, QPalette::WindowText},
        {u"welcome text"_s, window_->findChild<QLabel*>(u"welcomeTextLabel"_s), nullptr,
         QPalette::WindowText},
        {u"skin label"_s, window_->findChild<QLabel*>(u"skinLabel"_s), nullptr, QPalette::WindowText},
    };
    // Every tool bar action shown as a QToolButton is checked under its own text; an action with
    // no tool button is skipped.
    for (QAction* action : window_->toolBar().actions())
        if (auto* button = qobject_cast<QToolButton*>(window_->toolBar().widgetForAction(action)))
            checks.push_back({button->text(), button, nullptr, QPalette::ButtonText});
    checkLegible(*window_, checks);

    // The customer editor, as "添加新客户" opens it, with every label, button and box.
    appState().editMode = u"新建"_s;
    CustomerEditorWindow editor(appState(), window_->mainList());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    std::vector<TextCheck> editorChecks = {
        {u"customer box"_s, &editor.customerEdit(), nullptr, QPalette::Text},
        {u"remarks box"_s, editor.remarksEdit().viewport(), &editor.remarksEdit(), QPalette::Text},
    };
    // Only visible labels with text are checked, so hidden or empty ones cannot fail the theme.
    for (QLabel* label : editor.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            editorChecks.push_back({label->text(), label, nullptr, QPalette::WindowText});
    for (QPushButton* button : editor.findChildren<QPushButton*>())
        if (button->isVisible())
            editorChecks.push_back({button->text(), button, nullptr, QPalette::ButtonText});
    checkLegible(editor, editorChecks);

    const QDir out(QCoreApplication::applicationDirPath());
    // The theme number is padded to two digits, so theme 5 gives skin_05_main_window.png and the
    // files sort in theme order.
    const QString prefix = u"skin_%1_"_s.arg(theme, 2, 10, QChar(u'0'));
    QVERIFY(window_->grab().save(out.filePath(prefix + u"main_window.png"_s)));
    QVERIFY(editor.grab().save(out.filePath(prefix + u"customer_editor.png"_s)));
    // The editor is hidden before the chart window opens.
    editor.hide();
    ChartWindow chart(appState(), window_.get());
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QVERIFY(chart.grab().save(out.filePath(prefix + u"chart_window.png"_s)));
}

void SkinThemeTest::checkLegible(QWidget& window, const std::vector<TextCheck>& checks) {
    for (const TextCheck& check : checks) {
        // A null widget fails here, named by `what`, before it could be read.
        QVERIFY2(check.widget, qPrintable(check.what));
        // A view's cells take their colours from the view, not from its viewport.
        const QWidget* owner = check.paletteOwner ? check.paletteOwner : check.widget;
        const QColor text = owner->palette().color(check.text);
        // The text colour comes from the palette, and the background from backgroundAsShown over
        // the whole window.
        const QColor background = backgroundAsShown(window, *check.widget);
        const double ratio = contrastRatio(text, background);
        // A failure names the check, the window, both colours and the ratio to two decimals.
        QVERIFY2(ratio >= kMinimumContrast,
                 qPrintable(u"%1 in %2: %3 on %4 is %5:1"_s
                                .arg(check.what, window.objectName(), text.name(), background.name())
                                .arg(ratio, 0, 'f', 2)));
    }
}

QILU_GUI_TEST_MAIN(SkinThemeTest)
#include "skin_theme_test.moc"
