// What the user sees while a list load waits for its presence requests: the
// windows keep painting, user input is held off (a load cannot be interrupted
// by another command), and a load that lasts longer than half a second shows
// a small progress window "正在检查在线状态… k / n".
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QProgressDialog;
class QWidget;

class ListLoadProgress : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kShowAfterMs = 500;

    // Starts holding off user input at once.
    explicit ListLoadProgress(QWidget* window);
    ~ListLoadProgress() override;

    // Called often during the load: updates the progress window (showing it
    // once the load has lasted long enough) and lets the windows repaint.
    void update(int done, int total);

    // Whether the progress window has been shown during this load.
    bool wasShown() const { return dialog_ != nullptr; }

    static QString progressText(int done, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QElapsedTimer elapsed_;
    QProgressDialog* dialog_ = nullptr;
};
