/*
 * Dialog for editing the data location. It shows an optional problem line, a hint, an address box,
 * a result line and the buttons 测试连接, 保存 and 取消. Testing connects only for server addresses and
 * goes through connectDataLocation, so a password prompt may appear. Saving accepts an empty box
 * or a server address, refuses one that carries a password, stores the choice and accepts the
 * dialog with it kept in saved_. When QILU_DATABASE decides, the box and the save button are
 * disabled and the result line says why.
 */
#include "data_location_window.h"

#include "data_location.h"
#include "message_box.h"
#include "session_factory.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DataLocationWindow::DataLocationWindow(const QString& location, const QString& problem, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"dataLocationWindow"_s);
    setWindowTitle(u"数据位置"_s);
    auto* layout = new QVBoxLayout(this);
    // A non-empty problem goes above the hint, wrapped to the window's width.
    if (!problem.isEmpty()) {
        auto* problemLabel = new QLabel(problem, this);
        problemLabel->setObjectName(u"dataLocationProblem"_s);
        problemLabel->setWordWrap(true);
        layout->addWidget(problemLabel);
    }
    auto* hint = new QLabel(
        u"留空：使用本机的数据库文件 tbcust.db。\n"
        u"多台电脑共用：填写 PostgreSQL 服务器地址，例如\n"
        u"postgresql://qilu@shop-server/qilu\n"
        u"（密码请写在 ~/.pgpass 中，或在连接时输入，不要写在地址里）"_s,
        this);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(hint);
    // An address with a password (only QILU_DATABASE may give one, and then
    // the box is read-only) is shown without it.
    const QString shown = !isServerLocation(location)     ? QString()
                          : locationHasPassword(location) ? u"postgresql://"_s + locationForDisplay(location)
                                                          : location;
    addressEdit_ = new QLineEdit(shown, this);
    addressEdit_->setObjectName(u"dataLocationEdit"_s);
    addressEdit_->setMinimumWidth(360);
    layout->addWidget(addressEdit_);
    resultLabel_ = new QLabel(this);
    resultLabel_->setObjectName(u"dataLocationResult"_s);
    resultLabel_->setWordWrap(true);
    layout->addWidget(resultLabel_);

    auto* buttons = new QHBoxLayout;
    testButton_ = new QPushButton(u"测试连接"_s, this);
    testButton_->setObjectName(u"testConnectionButton"_s);
    saveButton_ = new QPushButton(u"保存"_s, this);
    saveButton_->setObjectName(u"saveDataLocationButton"_s);
    auto* cancel = new QPushButton(u"取消"_s, this);
    buttons->addStretch();
    buttons->addWidget(testButton_);
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Testing stays enabled here, so the address from the environment can still be checked.
    if (dataLocationFromEnvironment()) {
        resultLabel_->setText(u"环境变量 QILU_DATABASE 已指定数据位置，这里的设置不起作用。"_s);
        addressEdit_->setEnabled(false);
        saveButton_->setEnabled(false);
    }
    connect(testButton_, &QPushButton::clicked, this, &DataLocationWindow::testConnection);
    connect(saveButton_, &QPushButton::clicked, this, &DataLocationWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DataLocationWindow::testConnection() {
    // Surrounding spaces are dropped before the check, here and in save, so a pasted address with
    // stray spaces still counts.
    const QString address = addressEdit_->text().trimmed();
    if (!isServerLocation(address)) {
        resultLabel_->setText(address.isEmpty() ? u"将使用本机的数据库文件。"_s
                                                : u"地址应以 postgresql:// 开头。"_s);
        return;
    }
    // The wait cursor covers connectDataLocation, which may take a while and may prompt for a
    // password.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString problem = connectDataLocation(address, this);
    QApplication::restoreOverrideCursor();
    resultLabel_->setText(problem.isEmpty() ? u"连接成功。"_s : u"连接失败：\n"_s + problem);
}

void DataLocationWindow::save() {
    const QString address = addressEdit_->text().trimmed();
    if (!address.isEmpty() && !isServerLocation(address)) {
        resultLabel_->setText(u"地址应以 postgresql:// 开头；留空则使用本机的数据库文件。"_s);
        return;
    }
    // On refusal the window stays open, so the user can take the password out of the address.
    if (!saveDataLocation(address)) {
        resultLabel_->setText(u"地址中含有密码，没有保存。请把密码写在 ~/.pgpass 中。"_s);
        return;
    }
    // saved_ keeps the trimmed address, empty for the file.
    saved_ = address;
    accept();
}
