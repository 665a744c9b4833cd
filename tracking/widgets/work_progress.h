// A progress bar with a cancel button for long imports and exports, shown
// only when the work lasts longer than half a second. The work calls step()
// now and then; step() updates the bar, lets the window repaint and answer
// clicks, and returns false once the user pressed cancel.
//
// Tests cancel without clicking: cancelAfterStepsForTests(n) makes the n-th
// step() of the next progress answer false, as if cancel had been pressed.
#pragma once

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

class WorkProgress {
public:
    WorkProgress(QWidget* parent, const QString& label, qsizetype total);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // `done` of the total: false when the user cancelled.
    bool step(qsizetype done);
    bool cancelled() const { return cancelled_; }
    // Changes the text and the total for a next stage of the same work.
    void restart(const QString& label, qsizetype total);

    static void cancelAfterStepsForTests(int steps);

private:
    std::unique_ptr<QProgressDialog> dialog_;
    qsizetype total_ = 0;
    bool cancelled_ = false;
};
