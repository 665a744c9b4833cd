/*
 * Wraps a modal QProgressDialog whose bar always runs from 0 to 1000. step() first honours a test
 * countdown shared by all instances, then updates the bar and processes events so a cancel click
 * can arrive. It latches cancelled_, so every later step returns false at once; restart() keeps
 * that latch.
 */
#include "work_progress.h"

#include <QApplication>
#include <QProgressDialog>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

int& stepsUntilCancel() {
    static int steps = 0;  // 0: no cancel pending
    return steps;
}

// The bar counts in thousandths, whatever the total.
int permille(qsizetype done, qsizetype total) {
    // Three of seven gives 428; done beyond total clamps to 1000, and a zero or negative total
    // shows 0.
    return total <= 0 ? 0 : int(std::clamp<qsizetype>(done * 1000 / total, 0, 1000));
}

}  // namespace

WorkProgress::WorkProgress(QWidget* parent, const QString& label, qsizetype total)
    : dialog_(std::make_unique<QProgressDialog>(label, u"取消"_s, 0, 1000, parent)), total_(total) {
    dialog_->setObjectName(u"workProgress"_s);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(500);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
}

WorkProgress::~WorkProgress() = default;

bool WorkProgress::step(qsizetype done) {
    if (cancelled_) return false;
    int& pending = stepsUntilCancel();
    if (pending > 0 && --pending == 0) cancelled_ = true;
    dialog_->setValue(permille(done, total_));
    QApplication::processEvents();
    if (dialog_->wasCanceled()) cancelled_ = true;
    return !cancelled_;
}

void WorkProgress::restart(const QString& label, qsizetype total) {
    dialog_->setLabelText(label);
    total_ = total;
    dialog_->setValue(0);
}

void WorkProgress::cancelAfterStepsForTests(int steps) {
    stepsUntilCancel() = steps;
}
