/*
 * Routes every message through show, which records the title and text. It then shows a Qt message
 * box or, in test mode, returns a queued answer. All test state lives in one function-local static
 * that the static methods share.
 */
#include "message_box.h"

#include <QMessageBox>

#include <deque>

using namespace Qt::StringLiterals;

namespace {

struct TestHooks {
    bool testMode = false;
    std::deque<AppMessageBox::Answer> nextAnswers;
    QString lastTitle;
    QString lastText;
    QStringList history;
};

TestHooks& hooks() {
    static TestHooks h;
    return h;
}

AppMessageBox::Answer show(QWidget* parent, const QString& title, const QString& text, bool yesNo) {
    TestHooks& h = hooks();
    h.lastTitle = title;
    h.lastText = text;
    // Recorded in both modes, so history grows in normal runs too.
    h.history.append(title + u'|' + text);
    if (h.testMode) {
        // With nothing queued, an OK box answers Ok and a question No.
        AppMessageBox::Answer answer = yesNo ? AppMessageBox::Answer::No : AppMessageBox::Answer::Ok;
        if (!h.nextAnswers.empty()) {
            answer = h.nextAnswers.front();
            h.nextAnswers.pop_front();
        }
        return answer;
    }
    if (!yesNo) {
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        return AppMessageBox::Answer::Ok;
    }
    const auto button = QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    return button == QMessageBox::Yes ? AppMessageBox::Answer::Yes : AppMessageBox::Answer::No;
}

}  // namespace

void AppMessageBox::information(QWidget* parent, const QString& text) {
    show(parent, u"信息："_s, text, false);
}

void AppMessageBox::congratulation(QWidget* parent, const QString& text) {
    show(parent, u"恭喜："_s, text, false);
}

AppMessageBox::Answer AppMessageBox::question(QWidget* parent, const QString& text) {
    return show(parent, u"温馨提示："_s, text, true);
}

void AppMessageBox::setTestMode(bool on) {
    hooks().testMode = on;
}

void AppMessageBox::setNextAnswer(Answer answer) {
    hooks().nextAnswers.push_back(answer);
}

QString AppMessageBox::lastTitle() {
    return hooks().lastTitle;
}

QString AppMessageBox::lastText() {
    return hooks().lastText;
}

QStringList AppMessageBox::history() {
    return hooks().history;
}

void AppMessageBox::clearHistory() {
    TestHooks& h = hooks();
    h.lastTitle.clear();
    h.lastText.clear();
    h.history.clear();
    // Queued answers are dropped too, so a test starts with none left from the last.
    h.nextAnswers.clear();
}
