// Reminders of planned follow-ups while the program runs: every half minute
// (and on checkNow) the loaded customers whose planned time came since the
// last look are marked due (the list, "待跟进（N）" and the tray tip follow)
// and the tray shows a notification naming them. Clicking it brings the
// window up and selects the first of them, clearing the find text and the
// due toggle when they hide it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;

class PlanReminders : public QObject {
    Q_OBJECT
public:
    explicit PlanReminders(MainWindow& window);

    // Looks at the clock now; the plans that came due since the last look
    // are announced. The first look (at construction) announces nothing.
    void checkNow();
    // What the last notification said (title and text), for tests.
    QString lastTitle() const { return lastTitle_; }
    QString lastText() const { return lastText_; }
    int notificationCount() const { return shown_; }
    // The customer a click on the last notification selects; 0 for none.
    qint32 notifiedCustomer() const { return notified_; }
    // What a click on the notification does.
    void selectNotifiedCustomer();

private:
    MainWindow& window_;
    QTimer timer_;
    double lastLook_ = 0.0;
    qint32 notified_ = 0;
    int shown_ = 0;
    QString lastTitle_;
    QString lastText_;
};
