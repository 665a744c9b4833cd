// OurAccountsWindow: the list of our own Wangwang accounts, one per line,
// edited in one box and saved to settings row 1. Modal over its opener (the
// main window or the customer editor), made afresh for each opening; the
// stored list is read when the window is made, never kept between openings.
#pragma once

#include <QDialog>

#include <memory>

struct AppState;
class QPlainTextEdit;
class QPushButton;

namespace jet {
class Session;
}

class OurAccountsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{286, 452};

    // "保存" is the opener's to answer (saveOurAccounts, our_accounts.h).
    OurAccountsWindow(AppState& state, QWidget& opener);
    ~OurAccountsWindow() override;

    AppState& state() { return state_; }
    jet::Session& storeSession() { return *session_; }
    QPlainTextEdit& accountsEdit() { return *accountsEdit_; }
    QPushButton& saveButton() { return *saveButton_; }

private:
    AppState& state_;
    std::unique_ptr<jet::Session> session_;
    QPlainTextEdit* accountsEdit_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
