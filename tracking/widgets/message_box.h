// Every message the program shows goes through here: one OK box with the
// caption "信息：" (plain messages) or "恭喜：" (success messages), and the one
// Yes/No question with the caption "温馨提示：".
//
// Tests switch on the test mode: nothing is shown, each call takes the answer
// queued with setNextAnswer (or OK / No when none is queued), and the title and
// text of every message are recorded.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

class AppMessageBox {
public:
    enum class Answer { Ok, Yes, No };

    static void information(QWidget* parent, const QString& text);
    static void congratulation(QWidget* parent, const QString& text);
    static Answer question(QWidget* parent, const QString& text);

    static void setTestMode(bool on);
    static void setNextAnswer(Answer answer);
    static QString lastTitle();
    static QString lastText();
    // "title|text" of every message since the last clearHistory, oldest first.
    static QStringList history();
    static void clearHistory();
};
