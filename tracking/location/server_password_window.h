// ServerPasswordWindow: asks for the password of a database server that
// asks for one the address and ~/.pgpass do not give. The text is masked, and
// what is typed is used for this run only: the caller keeps it in memory and
// never writes it to the settings, a message or a log.
#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

class ServerPasswordWindow : public QDialog {
    Q_OBJECT
public:
    // `shownAddress` is the server without its password; `afterWrongOne` says
    // that the last password typed was not taken.
    ServerPasswordWindow(const QString& shownAddress, bool afterWrongOne, QWidget* parent);

    QLineEdit& passwordEdit() { return *passwordEdit_; }

private:
    QLineEdit* passwordEdit_ = nullptr;
};

// Shows the window modally; the typed password, or nothing when cancelled.
std::optional<QString> askServerPassword(QWidget* parent, const QString& shownAddress, bool afterWrongOne);
