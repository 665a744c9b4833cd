/*
 * Builds the customer editor dialog at fixed design places and remembers the stored values its
 * boxes were filled from, so untouched details can be written back exactly. setStoredDate and
 * setStoredRemark record what came from the store next to what the box then shows. dateToStore and
 * remarkToStore hand back the stored value while the box still matches it, and a converted value
 * once it differs. An event filter on the customer box turns a real loss of focus into
 * customerEditLeft. The destructor removes that filter first.
 */
#include "customer_editor_window.h"

#include "app_state.h"
#include "clock.h"
#include "date_box.h"
#include "ole_date_time.h"
#include "plain_text_box.h"
#include "session_factory.h"
#include "store_session.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Absolute positions inside kDesignSize. The dialog has a fixed size and no layout, so each rect
// places only its own control.
constexpr QRect kCustomerLabelRect(24, 15, 96, 24);
constexpr QRect kCustomerEditRect(112, 15, 224, 24);
constexpr QRect kContactButtonRect(344, 15, 200, 24);
constexpr QRect kAccountLabelRect(24, 53, 96, 24);
constexpr QRect kAccountComboRect(112, 55, 224, 20);
constexpr QRect kAccountsButtonRect(344, 53, 200, 24);
constexpr QRect kFirstDateLabelRect(24, 91, 96, 24);
constexpr QRect kFirstDateRect(112, 91, 224, 24);
constexpr QRect kSecondDateLabelRect(24, 129, 96, 24);
constexpr QRect kSecondDateRect(112, 129, 224, 24);
constexpr QRect kTrackedDaysRect(360, 104, 176, 48);
constexpr QRect kRemarksLabelRect(24, 167, 96, 24);
constexpr QRect kRemarksEditRect(24, 199, 520, 208);
constexpr QRect kSaveButtonRect(384, 416, 112, 40);

// The label is parented to the dialog, which deletes it, so callers may ignore the returned
// pointer. The label is made buddy of the control it names.
QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, QRect rect, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(rect);
    label->setBuddy(buddy);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text, QRect rect) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(rect);
    // Only the save button answers Enter typed in a single-line box.
    button->setAutoDefault(false);
    return button;
}

// Every date box starts at the current wall-clock time. In modify mode, setStoredDate later
// replaces that value.
QDateTimeEdit* makeDateEdit(QWidget* parent, const char* objectName, const QString& name, QRect rect) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setAccessibleName(name);
    edit->setTimeSpec(Qt::UTC);  // wall-clock values: see ole_date_time.h
    edit->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC));
    edit->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    edit->setCalendarPopup(true);
    // The box shows the day; the time of day it holds is kept and stored.
    edit->setDisplayFormat(u"yyyy年M月d日"_s);
    edit->setDateTime(wallClock(currentDateTime()));
    edit->setGeometry(rect);
    makeDateBoxFriendly(*edit);
    return edit;
}

}  // namespace

// The main list's window is the parent, so the dialog sits over it and is deleted with it if not
// before. The store session is made here and lives exactly as long as this window.
CustomerEditorWindow::CustomerEditorWindow(AppState& state, const MainList& list)
    : QDialog(&list.window), state_(state), list_(list), session_(makeSession()) {
    setObjectName(u"customerEditorWindow"_s);
    setModal(true);
    setFixedSize(kDesignSize);
    buildControls();
}

CustomerEditorWindow::~CustomerEditorWindow() {
    // The box loses the focus as it is destroyed; there is nothing to clean then.
    customerEdit_->removeEventFilter(this);
}

// Every control is parented to the dialog. Only the line edit is filtered, so only it raises
// customerEditLeft.
void CustomerEditorWindow::buildControls() {
    customerEdit_ = new QLineEdit(this);
    customerEdit_->setObjectName(u"customerEdit"_s);
    customerEdit_->setGeometry(kCustomerEditRect);
    customerEdit_->installEventFilter(this);
    makeLabel(this, "customerLabel", u"客户旺旺号："_s, kCustomerLabelRect, customerEdit_);

    contactButton_ = makeButton(this, "contactButton", u"旺旺联系客户"_s, kContactButtonRect);
    // Starts hidden; the focus handler shows it once the customer box holds text.
    contactButton_->hide();

    accountCombo_ = new QComboBox(this);
    accountCombo_->setObjectName(u"accountCombo"_s);
    // Not editable, so only accounts in the list can be picked; setUpEditor adds a stored account
    // the list lacks.
    accountCombo_->setEditable(false);
    accountCombo_->setGeometry(kAccountComboRect);
    makeLabel(this, "accountLabel", u"我们的旺旺："_s, kAccountLabelRect, accountCombo_);

    accountsButton_ = makeButton(this, "accountsButton", u"管理我们的旺旺"_s, kAccountsButtonRect);

    firstDateEdit_ = makeDateEdit(this, "firstDateEdit", u"首次咨询时间"_s, kFirstDateRect);
    makeLabel(this, "firstDateLabel", u"首次咨询时间："_s, kFirstDateLabelRect, firstDateEdit_);
    secondDateEdit_ = makeDateEdit(this, "secondDateEdit", u"最后跟踪时间"_s, kSecondDateRect);
    makeLabel(this, "secondDateLabel", u"最后跟踪时间："_s, kSecondDateLabelRect, secondDateEdit_);

    trackedDaysLabel_ = new QLabel(this);
    trackedDaysLabel_->setObjectName(u"trackedDaysLabel"_s);
    trackedDaysLabel_->setGeometry(kTrackedDaysRect);

    remarksEdit_ = new QPlainTextEdit(this);
    remarksEdit_->setObjectName(u"remarksEdit"_s);
    remarksEdit_->setGeometry(kRemarksEditRect);
    remarksEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the save button; Enter starts a new line.
    remarksEdit_->setTabChangesFocus(true);
    makeLabel(this, "remarksLabel", u"备注信息："_s, kRemarksLabelRect, remarksEdit_);

    saveButton_ = makeButton(this, "saveButton", u"保存"_s, kSaveButtonRect);
    // With every other button's autoDefault off, Enter in the customer box always means save.
    saveButton_->setDefault(true);

    // The order the details are typed in; the two side buttons come last.
    setTabOrder(customerEdit_, accountCombo_);
    setTabOrder(accountCombo_, firstDateEdit_);
    setTabOrder(firstDateEdit_, secondDateEdit_);
    setTabOrder(secondDateEdit_, remarksEdit_);
    setTabOrder(remarksEdit_, saveButton_);
    setTabOrder(saveButton_, contactButton_);
    setTabOrder(contactButton_, accountsButton_);
    // The customer box holds the focus when the dialog opens.
    customerEdit_->setFocus();
}

// Both values are kept so that an untouched box writes the exact stored double back.
void CustomerEditorWindow::setStoredDate(QDateTimeEdit& box, double oleDate) {
    const QDateTime shown = dateTimeOfOleDate(oleDate);
    box.setDateTime(shown);
    // The shown value is read back from the box rather than taken from dateTimeOfOleDate. This way
    // it equals exactly what dateTime() will return while the user leaves the box alone, whatever
    // the box did to the value it was given.
    StoredDate stored{oleDate, box.dateTime()};
    (&box == firstDateEdit_ ? storedFirst_ : storedSecond_) = stored;
}

// A box never set by setStoredDate, as in new mode, is always converted. If the user moves to
// another day and back again, so that the box once more holds exactly the shown value, the
// original double is returned.
double CustomerEditorWindow::dateToStore(const QDateTimeEdit& box) const {
    const std::optional<StoredDate>& stored = &box == firstDateEdit_ ? storedFirst_ : storedSecond_;
    if (stored && box.dateTime() == stored->shown) return stored->oleDate;
    return oleDateOfDateTime(box.dateTime());
}

// The box gets the text with LF breaks; the untouched original is kept for remarkToStore.
void CustomerEditorWindow::setStoredRemark(const QString& remark) {
    remarksEdit_->setPlainText(withLfBreaks(remark));
    storedRemark_ = remark;
}

// Both sides are compared with their breaks folded to LF. For example, a stored "a\nb" left alone
// comes back from the box as "a\r\nb". Both fold to "a\nb", so the stored "a\nb" is returned and
// not the CR LF form.
QString CustomerEditorWindow::remarkToStore() const {
    const QString typed = boxTextWithCrLf(*remarksEdit_);
    if (storedRemark_ && withLfBreaks(typed) == withLfBreaks(*storedRemark_)) return *storedRemark_;
    return typed;
}

bool CustomerEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // A focus moving into a pop-up (the calendar, an input method's candidate
    // list) has not left the box.
    if (watched == customerEdit_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        emit customerEditLeft();
    // The event is never consumed: the box still handles its own focus-out.
    return QDialog::eventFilter(watched, event);
}
