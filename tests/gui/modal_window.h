// Answering our own modal windows from inside their exec().
//
// answerModalWindow: `answer` runs on the window of type W once it is the
// active modal widget. A window that never opens fails the test instead of
// blocking it.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace guitest {

template <typename W>
void answerModalWindow(std::function<void(W&)> answer) {
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, tries, poll] {
        if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
            answer(*window);
            *poll = nullptr;  // breaks the cycle of the shared function
            return;
        }
        if (++*tries > 200) {
            *poll = nullptr;
            QFAIL("the expected modal window did not open");
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

// Runs `open`, which opens a window of type W modally (and returns when it
// closes), and `body` on that window from inside its exec(); a window still
// open after `body` is rejected. False when no such window opened.
template <typename W>
bool withModalWindow(const std::function<void()>& open, const std::function<void(W&)>& body) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window) return;
        opened = true;
        body(*window);
        if (window->isVisible()) window->reject();
    });
    open();
    // When nothing opened, let the queued body find no window now.
    QCoreApplication::processEvents();
    return opened;
}

}  // namespace guitest
