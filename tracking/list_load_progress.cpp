/*
 * Keeps the windows painting but inert while a list load runs. The constructor installs an
 * application-wide event filter that swallows input and widget closes. update is called during the
 * load: it pumps events and creates the progress dialog once kShowAfterMs has passed. The
 * destructor removes the filter and deletes the dialog, so input is held off exactly as long as
 * the object lives.
 */
#include "tracking/list_load_progress.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

ListLoadProgress::ListLoadProgress(QWidget* window) : window_(window) {
    elapsed_.start();
    // A filter on qApp sees the events of every object, so no window takes input until the
    // destructor runs.
    qApp->installEventFilter(this);
}

ListLoadProgress::~ListLoadProgress() {
    qApp->removeEventFilter(this);
    delete dialog_;
}

QString ListLoadProgress::progressText(int done, int total) {
    return u"正在检查在线状态… %1 / %2"_s.arg(done).arg(total);
}

void ListLoadProgress::update(int done, int total) {
    // The dialog is made lazily: with the 500 ms threshold, a load that finishes after 300 ms
    // never shows one.
    if (!dialog_ && elapsed_.elapsed() >= kShowAfterMs) {
        dialog_ = new QProgressDialog(window_);
        dialog_->setObjectName(u"listLoadProgressDialog"_s);
        dialog_->setWindowTitle(u"刷新状态"_s);
        // With no cancel button the load cannot be stopped from the dialog.
        dialog_->setCancelButton(nullptr);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->show();
    }
    if (dialog_) {
        dialog_->setRange(0, total);
        dialog_->setValue(done);
        dialog_->setLabelText(progressText(done, total));
    }
    // Paint and run timers, but leave the user's input to the filter below.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool ListLoadProgress::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        // Returning true drops the event before it reaches any widget.
        return true;
    case QEvent::Close:
        // Closing a window during a load would end the program under its feet.
        if (watched->isWidgetType()) {
            event->ignore();
            return true;
        }
        return false;
    default:
        return QObject::eventFilter(watched, event);
    }
}
