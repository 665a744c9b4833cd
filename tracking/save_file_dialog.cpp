/*
 * Shows a native save dialog with a single file type, or, in test mode, answers from a queue. Both
 * modes record the last request and add the default extension when the chosen name has none. The
 * hooks live in one function-local static shared by all calls until clearHistory() resets them.
 */
#include "tracking/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <deque>

using namespace Qt::StringLiterals;

namespace {

struct TestHooks {
    bool testMode = false;
    std::deque<QString> nextFileNames;
    AppSaveFileDialog::Request lastRequest;
};

TestHooks& hooks() {
    static TestHooks h;
    return h;
}

// The extension is added here too, so the rule holds whatever the platform's
// dialog does with its default suffix.
QString withDefaultExtension(const QString& path, const QString& extension) {
    // For example, with extension "xls", "out" becomes "out.xls", while "out.csv" is left
    // unchanged. An empty path stays empty, so Cancel remains Cancel.
    if (path.isEmpty() || extension.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + u'.' + extension;
}

}  // namespace

QString AppSaveFileDialog::getSaveFileName(QWidget* parent, const Request& request) {
    TestHooks& h = hooks();
    // The request is recorded before either mode answers, so tests see it even when the answer is
    // Cancel.
    h.lastRequest = request;
    if (h.testMode) {
        QString answer;
        // An empty queue gives an empty answer, which reads as Cancel.
        if (!h.nextFileNames.empty()) {
            answer = h.nextFileNames.front();
            h.nextFileNames.pop_front();
        }
        return withDefaultExtension(answer, request.extension);
    }
    QFileDialog dialog(parent);
    dialog.setObjectName(u"saveFileDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(request.folder);
    dialog.setNameFilter(request.typeName + u" (*."_s + request.extension + u')');
    dialog.setDefaultSuffix(request.extension);
    dialog.selectFile(QDir(request.folder).filePath(request.suggestedName));
    // QFileDialog asks before replacing a file and accepts only existing folders.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return withDefaultExtension(dialog.selectedFiles().constFirst(), request.extension);
}

AppSaveFileDialog::Request AppSaveFileDialog::againAfterFailure(const QString& failedPath,
                                                                const QString& extension) {
    const QFileInfo failed(failedPath);
    Request request;
    request.folder = failed.absolutePath();
    // For example, "/data/list.xls" with "xls" suggests "list" in "/data". A failed
    // "/data/list.txt" suggests its full name "list.txt".
    request.suggestedName = failed.suffix() == extension ? failed.completeBaseName() : failed.fileName();
    request.typeName = extension;
    request.extension = extension;
    return request;
}

void AppSaveFileDialog::setTestMode(bool on) {
    hooks().testMode = on;
}

void AppSaveFileDialog::setNextFileName(const QString& path) {
    hooks().nextFileNames.push_back(path);
}

AppSaveFileDialog::Request AppSaveFileDialog::lastRequest() {
    return hooks().lastRequest;
}

void AppSaveFileDialog::clearHistory() {
    hooks().nextFileNames.clear();
    hooks().lastRequest = {};
}
