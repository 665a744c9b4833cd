// DataLocationWindow: where the customers live, the file or a server
// database. One box for a libpq address (empty: the file beside the
// program), "测试连接" to try it, "保存" to keep the choice in the user's
// settings. Modal over the main window; the caller switches to the saved
// location and reloads. When QILU_DATABASE decides, the window says so and
// saves nothing.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class DataLocationWindow : public QDialog {
    Q_OBJECT
public:
    // `location` is the one in use (empty or a path: the file); `problem`,
    // when not empty, is said at the top (why the server could not be used).
    DataLocationWindow(const QString& location, const QString& problem, QWidget* parent);

    // The saved choice: empty for the file, else the server address.
    QString savedLocation() const { return saved_; }

    QLineEdit& addressEdit() { return *addressEdit_; }
    QPushButton& testButton() { return *testButton_; }
    QPushButton& saveButton() { return *saveButton_; }
    QLabel& resultLabel() { return *resultLabel_; }

private:
    void testConnection();
    void save();

    QLineEdit* addressEdit_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QString saved_;
};
