// OurAccountsWindow: the list of our own Wangwang accounts, one per line,
// edited in one box and saved to settings row 1. Modal over its opener (the
// main window or the customer editor), made afresh for each opening; the
// stored list is read when the window is made, never kept between openings.
#pragma once

#include <QDialog>

#include <memory>

struct AppState;
class CustomerEditorWindow;
class QPlainTextEdit;
class QPushButton;

namespace jet {
class Session;
}

class OurAccountsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{286, 452};

    // `editor` is the customer editor under this window, when the editor
    // opened it: a save then refills the editor's account list.
    OurAccountsWindow(AppState& state, QWidget& opener, CustomerEditorWindow* editor = nullptr);
    ~OurAccountsWindow() override;

    AppState& state() { return state_; }
    CustomerEditorWindow* editor() { return editor_; }
    jet::Session& storeSession() { return *session_; }
    QPlainTextEdit& accountsEdit() { return *accountsEdit_; }
    QPushButton& saveButton() { return *saveButton_; }

private:
    AppState& state_;
    CustomerEditorWindow* editor_;
    std::unique_ptr<jet::Session> session_;
    QPlainTextEdit* accountsEdit_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
