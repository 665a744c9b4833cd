#include "server_password_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Builds the password prompt from top to bottom. The "wrong password" line appears only when
// afterWrongOne is set, and the OK and Cancel buttons close the window through accept() and
// reject().
ServerPasswordWindow::ServerPasswordWindow(const QString& shownAddress, bool afterWrongOne, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"serverPasswordWindow"_s);
    setWindowTitle(u"数据库服务器密码"_s);
    auto* layout = new QVBoxLayout(this);
    if (afterWrongOne) {
        auto* wrong = new QLabel(u"密码不正确，请重新输入。"_s, this);
        wrong->setObjectName(u"serverPasswordWrong"_s);
        layout->addWidget(wrong);
    }
    // shownAddress goes into the sentence unchanged, so the caller has to remove the password
    // before passing it in.
    auto* question = new QLabel(u"数据库服务器 %1 需要密码："_s.arg(shownAddress), this);
    question->setWordWrap(true);
    layout->addWidget(question);
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(u"serverPasswordEdit"_s);
    // Masked; a password box also refuses to copy its text.
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setMinimumWidth(280);
    layout->addWidget(passwordEdit_);
    // The note only informs the user. Keeping the password out of the settings is left to the
    // caller.
    auto* note = new QLabel(u"密码只在本次运行中使用，不会保存。"_s, this);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(u"确定"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Runs the window modally on the stack. Cancel gives nullopt. OK gives the typed text, which may
// be an empty string and is still a value distinct from nullopt.
std::optional<QString> askServerPassword(QWidget* parent, const QString& shownAddress, bool afterWrongOne) {
    ServerPasswordWindow window(shownAddress, afterWrongOne, parent);
    // Asked while a connection is tried under a wait cursor: typing is no wait.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool accepted = window.exec() == QDialog::Accepted;
    // The override cursor is pushed and popped in pairs, so the caller's wait cursor comes back
    // whether the window was accepted or cancelled.
    QApplication::restoreOverrideCursor();
    if (!accepted) return std::nullopt;
    return window.passwordEdit().text();
}
