// CustomerEditorWindow: where a customer's details are typed in, either a new
// prospective buyer (AppState::editMode "新建") or a listed customer being
// changed (any other mode, with editId and editOpened filled first). Modal
// over the main window, made afresh for each opening; its own StoreSession
// lives as long as the window.
//
// The window is the controls at their design places and nothing more: the
// creation steps and what the buttons and boxes do are the handlers' of
// customer_editor.h, which connect them when they open the window.
#pragma once

#include "main_list.h"

#include <QDateTime>
#include <QDialog>

#include <memory>
#include <optional>

struct AppState;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace jet {
class Session;
}

class CustomerEditorWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignSize{566, 492};

    CustomerEditorWindow(AppState& state, const MainList& list);
    ~CustomerEditorWindow() override;

    AppState& state() { return state_; }
    const MainList& mainList() const { return list_; }
    jet::Session& storeSession() { return *session_; }

    QLineEdit& customerEdit() { return *customerEdit_; }
    QPushButton& contactButton() { return *contactButton_; }
    QComboBox& accountCombo() { return *accountCombo_; }
    QPushButton& accountsButton() { return *accountsButton_; }
    QDateTimeEdit& firstDateEdit() { return *firstDateEdit_; }
    QDateTimeEdit& secondDateEdit() { return *secondDateEdit_; }
    QLabel& trackedDaysLabel() { return *trackedDaysLabel_; }
    QPlainTextEdit& remarksEdit() { return *remarksEdit_; }
    QPushButton& saveButton() { return *saveButton_; }

    // A date box set from a stored date-time: the box shows it, and as long as
    // the user leaves the box alone the stored value is written back
    // unchanged, to the fraction of a second.
    void setStoredDate(QDateTimeEdit& box, double oleDate);
    double dateToStore(const QDateTimeEdit& box) const;

    // The remarks box with its line breaks as typed (CR LF). A remark put in
    // with setStoredRemark and left alone comes back exactly as it was,
    // whatever line breaks it held.
    void setStoredRemark(const QString& remark);
    QString remarkToStore() const;

signals:
    // The customer ID box lost the keyboard focus to another control of the
    // window (not to a pop-up).
    void customerEditLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();

    struct StoredDate {
        double oleDate = 0.0;
        QDateTime shown;
    };

    AppState& state_;
    MainList list_;
    std::unique_ptr<jet::Session> session_;
    QLineEdit* customerEdit_ = nullptr;
    QPushButton* contactButton_ = nullptr;
    QComboBox* accountCombo_ = nullptr;
    QPushButton* accountsButton_ = nullptr;
    QDateTimeEdit* firstDateEdit_ = nullptr;
    QDateTimeEdit* secondDateEdit_ = nullptr;
    QLabel* trackedDaysLabel_ = nullptr;
    QPlainTextEdit* remarksEdit_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    std::optional<StoredDate> storedFirst_;
    std::optional<StoredDate> storedSecond_;
    std::optional<QString> storedRemark_;
};
