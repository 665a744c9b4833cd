// Answers one of our own modal windows from inside its exec(): `answer` runs
// on the window of type W once it is the active modal widget. A window that
// never opens fails the test instead of blocking it.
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

}  // namespace guitest
