#include "trade_date_window.h"

#include "clock.h"
#include "date_box.h"
#include "date_text.h"
#include "session_factory.h"
#include "store_session.h"

#include <QDateTimeEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kWindowSize(431, 100);
// The date box gives "取消" room beside "确定"; it still holds the longest date.
constexpr QRect kTradeDateRect(16, 24, 224, 24);
constexpr QRect kOkButtonRect(256, 20, 72, 32);
constexpr QRect kCancelButtonRect(340, 20, 72, 32);
constexpr double kMsecsPerDay = 86'400'000.0;

}  // namespace

TradeDateWindow::TradeDateWindow(QWidget& parent) : QDialog(&parent), session_(makeSession()) {
    setObjectName(u"tradeDateWindow"_s);
    setWindowTitle(u"交易日期选择"_s);
    setFixedSize(kWindowSize);

    tradeDateEdit_ = new QDateTimeEdit(this);
    tradeDateEdit_->setObjectName(u"tradeDateEdit"_s);
    tradeDateEdit_->setAccessibleName(u"交易日期"_s);
    tradeDateEdit_->setCalendarPopup(true);
    // The long Chinese date; the time of day is kept in the value, not shown.
    // The format comes first: setting it cuts the value to the shown sections.
    tradeDateEdit_->setDisplayFormat(u"yyyy年M月d日"_s);
    tradeDateEdit_->setDateTime(currentDateTime());
    tradeDateEdit_->setGeometry(kTradeDateRect);

    okButton_ = new QPushButton(u"确定"_s, this);
    okButton_->setObjectName(u"okButton"_s);
    okButton_->setGeometry(kOkButtonRect);
    okButton_->setDefault(true);

    // "取消" and Escape (QDialog's own) close the window; nothing is stored.
    cancelButton_ = new QPushButton(u"取消"_s, this);
    cancelButton_->setObjectName(u"cancelButton"_s);
    cancelButton_->setGeometry(kCancelButtonRect);
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    makeDateBoxFriendly(*tradeDateEdit_);
}

TradeDateWindow::~TradeDateWindow() = default;

double TradeDateWindow::tradeDate() const {
    const QDateTime value = tradeDateEdit_->dateTime();
    const double day = oleDateOf(value.date());
    const double timeOfDay = double(value.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    // Before 1899-12-30 the whole days count backward, the time of day forward.
    return day < 0 ? day - timeOfDay : day + timeOfDay;
}
