/*
 * Opens a standard open-file dialog, or in test mode returns the paths queued by setNextFileName
 * in order, all held in one function-local static.
 */
#include "open_file_dialog.h"

#include <QFileDialog>

#include <deque>

using namespace Qt::StringLiterals;

namespace {

struct TestHooks {
    bool testMode = false;
    std::deque<QString> nextFileNames;
};

TestHooks& hooks() {
    static TestHooks h;
    return h;
}

}  // namespace

QString AppOpenFileDialog::getOpenFileName(QWidget* parent, const QString& folder, const QString& filter) {
    TestHooks& h = hooks();
    if (h.testMode) {
        // An empty queue gives an empty path, the same as Cancel.
        if (h.nextFileNames.empty()) return {};
        QString answer = h.nextFileNames.front();
        h.nextFileNames.pop_front();
        return answer;
    }
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

void AppOpenFileDialog::setTestMode(bool on) {
    hooks().testMode = on;
}

void AppOpenFileDialog::setNextFileName(const QString& path) {
    hooks().nextFileNames.push_back(path);
}

void AppOpenFileDialog::clearHistory() {
    // Only the queued paths are dropped; the test mode stays as it was.
    hooks().nextFileNames.clear();
}
