// The main window on small and large screens: where it opens (screens smaller
// than the window, scale factors, a remembered place off every screen), its
// controls at narrow widths, the status bar with long texts, the visible way
// to the "更多功能" menu, and names for screen readers. Starts from a copy of
// tbcust-small.db with the presence service unreachable.
#include "gui_test_environment.h"

#include "app_state.h"
#include "customer_list_model.h"
#include "main_window.h"
#include "main_window_layout.h"
#include "skin_number_box.h"
#include "startup.h"
#include "status_parts.h"
#include "window_placement.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Database copied in for every case by init(); when it is absent, initTestCase() skips the whole
// class.
const QString kFixture = u"tbcust-small.db"_s;
// Margins between the window's client rect and its frame: 8 left, 31 top, 8 right, 8 bottom. They
// go into every placement request and into the test's own on-screen check, so a client rect at (8,
// 31) means the frame's corner sits at the screen's (0, 0).
const QMargins kFrame(8, 31, 8, 8);

// Returns an empty string when the object has no accessible interface, so the name checks fail on
// a comparison instead of dereferencing null.
QString accessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace

// Each test slot runs against a freshly started, shown window built by init() and destroyed by
// cleanup().
class MainWindowFitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placementFitsTheScreen_data();
    void placementFitsTheScreen();
    void placeIsRememberedBetweenStarts();
    void nothingIsCutAtAnyWidth_data();
    void nothingIsCutAtAnyWidth();
    void fitStatusPartsGivesWayInOrder_data();
    void fitStatusPartsGivesWayInOrder();
    void statusPartsKeepToTheirRoom_data();
    void statusPartsKeepToTheirRoom();
    void moreFunctionsButtonAndF10OpenTheMenu();
    void everyStatusBarControlHasAName();
    void skinBoxTellsItsValueAndRange();
    void rendersNarrowScreenshot();

private:
    // Points at the shared environment and does not own it; only window_ is owned here.
    guitest::TestEnvironment* env_ = &guitest::environment();
    std::unique_ptr<MainWindow> window_;
};

void MainWindowFitTest::initTestCase() {
    if (!guitest::haveFixture(kFixture)) QSKIP("the shared fixtures folder is absent; nothing to start from");
}

// Order matters: the case is started and the fixture installed before the window exists, the
// startup sequence runs before showing, and the wait for exposure lets geometry checks see a
// mapped window.
void MainWindowFitTest::init() {
    env_->startCase();
    QVERIFY(env_->installFixture(kFixture));
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowFitTest::cleanup() {
    // Hides the menu that moreFunctionsButtonAndF10OpenTheMenu leaves open before the window is
    // destroyed.
    window_->moreMenu().hide();
    window_.reset();
}

void MainWindowFitTest::placementFitsTheScreen_data() {
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("remembered");  // invalid: none kept
    QTest::addColumn<QRect>("expected");
    // The large screen shared by most rows.
    const QRect desktop(0, 0, 1920, 1040);
    // The design place is the frame's corner at (50, 50), so the client rect starts at (50 + 8, 50
    // + 31) = (58, 81) with the 860x600 design size.
    QTest::newRow("first start, large screen") << QList<QRect>{desktop} << QRect() << QRect(58, 81, 860, 600);
    // 1366x768 at scale 1.5 is 911x512 logical pixels, 20 of them for a panel.
    QTest::newRow("1366x768 at scale 1.5")
        << QList<QRect>{QRect(0, 0, 911, 492)} << QRect() << QRect(43, 31, 860, 453);
    // The frame (876 px wide) still fits at the design x, so x stays 58. The height shrinks to 510
    // - 31 - 8 = 471, and the window moves to the top.
    QTest::newRow("1920x1080 at scale 2")
        << QList<QRect>{QRect(0, 0, 960, 510)} << QRect() << QRect(58, 31, 860, 471);
    // The minimum size is kept even though the frame then overhangs the screen, with the frame's
    // corner at the screen's corner.
    QTest::newRow("screen below the minimum")
        << QList<QRect>{QRect(0, 0, 640, 300)} << QRect() << QRect(QPoint(8, 31), kMainWindowMinimumSize);
    // The design offset is taken from the screen's own corner: 64 + 58 = 122.
    QTest::newRow("panel on the left")
        << QList<QRect>{QRect(64, 0, 1302, 768)} << QRect() << QRect(122, 81, 860, 600);
    QTest::newRow("remembered place")
        << QList<QRect>{desktop} << QRect(200, 100, 1000, 700) << QRect(200, 100, 1000, 700);
    // A remembered rect on no screen falls back to the design place.
    QTest::newRow("remembered off every screen")
        << QList<QRect>{desktop} << QRect(3000, 100, 800, 600) << QRect(58, 81, 860, 600);
    // Only a corner of the remembered rect is left on the desktop, and this too falls back to the
    // design place rather than keeping the sliver.
    QTest::newRow("remembered on a screen now gone, a sliver left")
        << QList<QRect>{desktop} << QRect(1900, 1030, 800, 600) << QRect(58, 81, 860, 600);
    QTest::newRow("remembered on the second screen")
        << QList<QRect>{desktop, QRect(1920, 0, 1280, 984)} << QRect(2000, 50, 900, 700)
        << QRect(2000, 50, 900, 700);
    // Shrunk to the screen less the frame: 1920 - 16 = 1904 wide and 1040 - 39 = 1001 tall.
    QTest::newRow("remembered larger than the screen now")
        << QList<QRect>{desktop} << QRect(0, 0, 2500, 1400) << QRect(8, 31, 1904, 1001);
    // The size is kept and the window is moved up until the frame's bottom meets the edge: 432 +
    // 600 + 8 = 1040.
    QTest::newRow("remembered partly below the edge")
        << QList<QRect>{desktop} << QRect(100, 700, 900, 600) << QRect(100, 432, 900, 600);
}

void MainWindowFitTest::placementFitsTheScreen() {
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, remembered);
    QFETCH(QRect, expected);
    WindowPlacementRequest request;
    request.screens = screens;
    // Rows with no remembered place leave request.remembered unset instead of passing an invalid
    // rect.
    if (remembered.isValid()) request.remembered = remembered;
    request.designSize = MainWindow::kDesignSize;
    request.designOffset = MainWindow::kDesignPosition;
    request.minimumSize = kMainWindowMinimumSize;
    request.frame = kFrame;
    const QRect placed = placeMainWindow(request);
    QCOMPARE(placed, expected);
    // Whenever the screen can hold it, the whole frame is on a screen.
    const QRect frame = placed.marginsAdded(kFrame);
    bool onAScreen = false;
    // A screen narrower or shorter than the frame also counts as a pass, such as the one in the
    // "screen below the minimum" row, where no placement could contain the frame.
    for (const QRect& screen : screens)
        onAScreen |=
            screen.contains(frame) || screen.width() < frame.width() || screen.height() < frame.height();
    QVERIFY(onAScreen);
}

void MainWindowFitTest::placeIsRememberedBetweenStarts() {
    // First start: the frame's corner at the design place, the design size inside it.
    QCOMPARE(window_->frameGeometry().topLeft(), MainWindow::kDesignPosition);
    QCOMPARE(window_->size(), MainWindow::kDesignSize);
    // Geometry is applied asynchronously by the windowing system, so the next line polls until it
    // takes effect before it is remembered.
    window_->setGeometry(300, 120, 1000, 640);
    QTRY_COMPARE(window_->geometry(), QRect(300, 120, 1000, 640));
    rememberMainWindow(*window_);
    // Assigning the new window destroys the first one, so this second start reads only what
    // rememberMainWindow stored.
    window_ = std::make_unique<MainWindow>();
    runStartupSequence(appState(), *window_);
    showMainWindow(*window_);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->geometry(), QRect(300, 120, 1000, 640));
    // The list keeps the rule checked in nothingIsCutAtAnyWidth: its width is the window width
    // less 6, here 1000 - 6 = 994.
    QCOMPARE(window_->customerListView().geometry(), QRect(0, 88, 994, 504));
}

// Widths cover the minimum, half of a 1366 screen (683), both sides of the wide-layout threshold,
// the design width and a full 1366 screen.
void MainWindowFitTest::nothingIsCutAtAnyWidth_data() {
    QTest::addColumn<int>("width");
    for (int width :
         {kMainWindowMinimumSize.width(), 683, 760, kWideLayoutWidth - 1, kWideLayoutWidth, 860, 1366})
        QTest::addRow("%d px", width) << width;
}

void MainWindowFitTest::nothingIsCutAtAnyWidth() {
    QFETCH(int, width);
    window_->resize(width, 500);
    QTRY_COMPARE(window_->width(), width);
    QWidget* area = window_->centralWidget();
    // At or above kWideLayoutWidth the design layout places controls by hand, so the width and
    // overlap checks below apply only to narrower windows.
    const bool wide = width >= kWideLayoutWidth;
    QList<QWidget*> controls;
    // Only direct children of the central widget count. The list view is left out here because it
    // is checked against the controls separately at the end.
    for (QWidget* w : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w != &window_->customerListView()) controls.append(w);
    for (QWidget* w : controls) {
        // Every visible control lies wholly inside the central area, in both layouts.
        QVERIFY2(area->rect().contains(w->geometry()), qPrintable(w->objectName()));
        // A label or button at least as wide as its text (the design layout
        // places them by hand, as designed).
        if (!wide && (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
            QVERIFY2(
                w->width() >= w->sizeHint().width() - 8,
                qPrintable(u"%1: %2 < %3"_s.arg(w->objectName()).arg(w->width()).arg(w->sizeHint().width())));
    }
    // Pairwise check: no two visible controls overlap.
    if (!wide) {
        for (qsizetype i = 0; i < controls.size(); ++i)
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + u" / "_s + controls[j]->objectName()));
        // The toolbar shows all its buttons: none went into its overflow menu.
        for (QAction* a : window_->toolBar().actions())
            if (!a->isSeparator()) QVERIFY(window_->toolBar().widgetForAction(a)->isVisible());
    }
    // The list starts below the controls and ends above the status bar.
    const QRect list = window_->customerListView().geometry();
    // In both layouts every control ends above the list's top edge.
    for (QWidget* w : controls) QVERIFY2(w->geometry().bottom() < list.top(), qPrintable(w->objectName()));
    // The list's corner is mapped into window coordinates because the status bar's geometry is
    // given relative to the window.
    QVERIFY(area->mapTo(window_.get(), list.bottomLeft()).y() < window_->statusBar()->geometry().top());
    // For example, at 683 px the list is 677 px wide.
    QCOMPARE(list.width(), width - 6);
}

void MainWindowFitTest::fitStatusPartsGivesWayInOrder_data() {
    QTest::addColumn<int>("available");
    QTest::addColumn<QList<int>>("expected");
    // Parts: list text (rank 10), welcome (rank 0, stretches), find box (rank 20), a button (fixed).
    QTest::newRow("room for all") << 1000 << QList<int>{356, 344, 200, 100};
    // The welcome part (rank 0) shrinks alone: 800 - 356 - 200 - 100 = 144.
    QTest::newRow("welcome gives way first") << 800 << QList<int>{356, 144, 200, 100};
    // The welcome part stops at its minimum of 40, then the rank-10 list text takes the loss: 500
    // - 40 - 200 - 100 = 160.
    QTest::newRow("welcome at its minimum, then the list text") << 500 << QList<int>{160, 40, 200, 100};
    // The list text is at its minimum of 60, so the rank-20 find box shrinks: 300 - 60 - 40 - 100
    // = 100, its own minimum.
    QTest::newRow("then the find box") << 300 << QList<int>{60, 40, 100, 100};
    // Below the sum of the minimums (300), every part stays at its minimum and the result
    // overflows the available width. The fixed button never shrinks in any row.
    QTest::newRow("nothing left") << 100 << QList<int>{60, 40, 100, 100};
}

void MainWindowFitTest::fitStatusPartsGivesWayInOrder() {
    QFETCH(int, available);
    QFETCH(QList<int>, expected);
    // Judged by the expected rows, each entry gives the preferred width, the minimum width, the
    // rank and whether the part takes spare room.
    const std::vector<StatusPartWidth> parts = {
        {356, 60, StatusParts::ListTextRank, false},
        {300, 40, StatusParts::WelcomeRank, true},
        {200, 100, StatusParts::FindRank, false},
        {100, 100, StatusParts::FixedRank, false},
    };
    const std::vector<int> widths = fitStatusParts(available, parts);
    // The vector is copied into a QList so QCOMPARE can print both sides on failure.
    QCOMPARE(QList<int>(widths.begin(), widths.end()), expected);
}

void MainWindowFitTest::statusPartsKeepToTheirRoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("presenceRunning");
    QTest::newRow("683 px") << 683 << false;
    QTest::newRow("683 px, presence checks running") << 683 << true;
    QTest::newRow("860 px") << 860 << true;
    QTest::newRow("1366 px") << 1366 << true;
}

void MainWindowFitTest::statusPartsKeepToTheirRoom() {
    QFETCH(int, width);
    QFETCH(bool, presenceRunning);
    window_->resize(width, 500);
    QTRY_COMPARE(window_->width(), width);
    const QString search = u"第一次咨询日期从2016年11月1日到2016年11月30日的客户"_s;
    const QString welcome = u"欢迎使用《栖鹭淘宝客户管理系统》，我们绝不放弃任何一个客户！"_s;
    // Slot 0 is the list text and slot 1 the welcome text, matching the labels found below and the
    // statusText(0) check at the end.
    window_->setStatusText(0, search);
    window_->setStatusText(1, welcome);
    auto* presence = window_->findChild<QLabel*>(u"presenceProgressLabel"_s);
    auto* stop = window_->findChild<QToolButton*>(u"stopPresenceButton"_s);
    presence->setText(u"在线状态 587 / 2716"_s);
    // The presence label and stop button are shown or hidden per row, so 683 px is tried both with
    // and without them taking room.
    presence->setVisible(presenceRunning);
    stop->setVisible(presenceRunning);
    // Lets the status bar lay out the new texts and visibility before geometry is read.
    QCoreApplication::processEvents();

    StatusParts& parts = window_->statusParts();
    QWidget* bar = window_->statusBar();
    // The whole parts widget, mapped into bar coordinates, lies inside the status bar.
    QVERIFY(bar->rect().contains(QRect(parts.mapTo(bar, QPoint(0, 0)), parts.size())));
    QList<QWidget*> shown;
    for (QWidget* w : parts.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) shown.append(w);
    QVERIFY(shown.size() >= 6);
    for (QWidget* w : shown) {
        QVERIFY2(parts.rect().contains(w->geometry()), qPrintable(w->objectName()));
        QVERIFY2(w->width() > 0, qPrintable(w->objectName()));
    }
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                     qPrintable(shown[i]->objectName() + u" / "_s + shown[j]->objectName()));
    // The last part keeps off the window's edge.
    const QRect last = shown.constLast()->geometry();
    // The rightmost shown part ends more than 2 px before the window's right edge.
    QVERIFY(parts.mapTo(window_.get(), last.topRight()).x() < window_->width() - 2);

    // A cut text is whole in its tooltip and to screen readers; the welcome text gives way first.
    auto* listText = window_->findChild<ElidedLabel*>(u"statusTextLabel"_s);
    auto* welcomeText = window_->findChild<ElidedLabel*>(u"welcomeTextLabel"_s);
    for (ElidedLabel* label : {listText, welcomeText}) {
        // The accessible name always carries the full text. The tooltip is set only while the
        // label is elided and is empty otherwise.
        QCOMPARE(accessibleName(label), label->text());
        QCOMPARE(label->toolTip(), label->isElided() ? label->text() : QString());
    }
    // This mirrors the rank order in fitStatusParts: the list text may be elided only once the
    // welcome text is already at its minimum width.
    if (listText->isElided()) QVERIFY(welcomeText->width() <= welcomeText->minimumSizeHint().width());
    if (width >= 1366) QVERIFY(!listText->isElided());
    // Eliding changes only what is painted; statusText still returns the full string.
    QCOMPARE(window_->statusText(0), search);
}

void MainWindowFitTest::moreFunctionsButtonAndF10OpenTheMenu() {
    QToolButton& button = window_->moreFunctionsButton();
    QVERIFY(button.isVisible());
    QCOMPARE(button.text(), u"更多功能"_s);
    QCOMPARE(accessibleName(&button), u"更多功能"_s);
    button.click();
    QTRY_VERIFY(window_->moreMenu().isVisible());
    // The menu opens above the button, on the screen.
    QVERIFY(window_->moreMenu().geometry().bottom() <= button.mapToGlobal(QPoint(0, 0)).y());
    window_->moreMenu().hide();
    QTRY_VERIFY(!window_->moreMenu().isVisible());
    // Focus is put on the list view so that F10 opens the menu without the button having focus.
    window_->activateWindow();
    window_->customerListView().setFocus();
    QTest::keyClick(window_.get(), Qt::Key_F10);
    QTRY_VERIFY(window_->moreMenu().isVisible());
    // Its items are those of the right click on the window's background.
    QStringList items;
    // Separators are skipped so that only item texts are compared.
    for (QAction* a : window_->moreMenu().actions())
        if (!a->isSeparator()) items.append(a->text());
    QVERIFY(items.contains(u"跟进周期…"_s));
    QVERIFY(items.contains(u"恢复备份…"_s));
    QVERIFY(items.contains(u"关闭软件"_s));
}

void MainWindowFitTest::everyStatusBarControlHasAName() {
    // Shows the presence label and stop button, which are normally hidden when the presence
    // service is unreachable, and puts text in the find box, so controls that appear only in those
    // states are checked too.
    window_->findChild<QLabel*>(u"presenceProgressLabel"_s)->setText(u"在线状态 1 / 2"_s);
    window_->findChild<QLabel*>(u"presenceProgressLabel"_s)->show();
    window_->findChild<QToolButton*>(u"stopPresenceButton"_s)->show();
    window_->findEdit().setText(u"x"_s);
    QCoreApplication::processEvents();
    // All descendants are collected, not just direct children, and the bar itself is added to the
    // list.
    QList<QWidget*> controls = window_->statusBar()->findChildren<QWidget*>();
    controls.append(window_->statusBar());
    int named = 0;
    for (QWidget* w : controls) {
        if (!w->isVisible()) continue;
        QVERIFY2(!accessibleName(w).isEmpty(),
                 qPrintable(QString::fromLatin1(w->metaObject()->className()) + u" "_s + w->objectName()));
        ++named;
    }
    // At least eight visible controls were checked, so an empty or shrunken status bar cannot
    // pass.
    QVERIFY(named >= 8);
    // The find box is cleared so that its text does not outlive this case.
    window_->findEdit().clear();
}

void MainWindowFitTest::skinBoxTellsItsValueAndRange() {
    SkinNumberBox& box = window_->skinNumberBox();
    box.setText(u"3"_s);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    // The box exposes a value interface, not just text, so screen readers can announce its number
    // and its range of 1 to 33.
    QAccessibleValueInterface* value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 3);
    QCOMPARE(value->minimumValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 33);
    QCOMPARE(iface->text(QAccessible::Value), u"3"_s);
}

void MainWindowFitTest::rendersNarrowScreenshot() {
    // Beside the chat client: half of a 1366-pixel screen.
    window_->resize(683, 700);
    QTRY_COMPARE(window_->width(), 683);
    window_->setStatusText(0, u"第一次咨询日期从2016年11月1日到2016年11月30日的客户"_s);
    QCoreApplication::processEvents();
    // The image is written next to the test binary and its path is logged so the narrow layout can
    // be inspected by eye.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(u"main_window_683px.png"_s);
    QVERIFY(window_->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

QILU_GUI_TEST_MAIN(MainWindowFitTest)
#include "main_window_fit_test.moc"
