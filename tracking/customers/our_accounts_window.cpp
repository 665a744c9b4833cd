/*
 * Builds the accounts window at fixed positions: a label, a box for the list and a save button,
 * whose click the opener connects. The window makes its own store session when it is built. It
 * fills the box once from the stored list, turning its breaks into LF for display.
 */
#include "our_accounts_window.h"

#include "account_list.h"
#include "plain_text_box.h"
#include "session_factory.h"
#include "store_session.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr QRect kLabelRect(8, 8, 184, 16);
constexpr QRect kAccountsEditRect(0, 31, 280, 336);
constexpr QRect kSaveButtonRect(152, 376, 96, 40);

}  // namespace

OurAccountsWindow::OurAccountsWindow(AppState& state, QWidget& opener)
    : QDialog(&opener), state_(state), session_(makeSession()) {
    setObjectName(u"ourAccountsWindow"_s);
    setModal(true);
    setWindowTitle(u"我们的旺旺号管理"_s);
    setFixedSize(kDesignSize);

    accountsEdit_ = new QPlainTextEdit(this);
    accountsEdit_->setObjectName(u"accountsEdit"_s);
    accountsEdit_->setGeometry(kAccountsEditRect);
    accountsEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    accountsEdit_->setTabChangesFocus(true);  // tabs are cleaned away anyway
    auto* label = new QLabel(u"一行一个旺旺号："_s, this);
    label->setObjectName(u"accountsLabel"_s);
    label->setGeometry(kLabelRect);
    label->setBuddy(accountsEdit_);

    saveButton_ = new QPushButton(u"保存"_s, this);
    saveButton_->setObjectName(u"saveButton"_s);
    saveButton_->setGeometry(kSaveButtonRect);
    // The button does not become the default when it takes focus.
    saveButton_->setAutoDefault(false);
    setTabOrder(accountsEdit_, saveButton_);
    accountsEdit_->setFocus();

    // With nothing read the box starts empty.
    if (const std::optional<QString> stored = readOurAccounts(state_, *session_))
        accountsEdit_->setPlainText(withLfBreaks(*stored));
}

OurAccountsWindow::~OurAccountsWindow() = default;
