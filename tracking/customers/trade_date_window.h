// TradeDateWindow "交易日期选择": asks for the date of a trade. Its date box
// starts at the current date and time; "确定" stores the whole date-time for
// the customer in AppState::selectedId (confirmTradeDate, trades.h) and closes
// the window once the change is on disk; "取消" or Escape closes it storing
// nothing. The window has its own store session.
#pragma once

#include <QDialog>

#include <memory>

class QDateTimeEdit;
class QPushButton;

namespace jet {
class Session;
}

class TradeDateWindow : public QDialog {
    Q_OBJECT
public:
    // "确定" is the opener's to answer (confirmTradeDate, trades.h).
    explicit TradeDateWindow(QWidget& parent);
    ~TradeDateWindow() override;

    QDateTimeEdit& tradeDateEdit() { return *tradeDateEdit_; }
    QPushButton& okButton() { return *okButton_; }
    QPushButton& cancelButton() { return *cancelButton_; }
    jet::Session& storeSession() { return *session_; }
    // The date box's value as an OLE date, time of day included.
    double tradeDate() const;

private:
    std::unique_ptr<jet::Session> session_;
    QDateTimeEdit* tradeDateEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
