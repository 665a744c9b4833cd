/*
 * Shows the export's save dialog or, in test mode, answers from queued file names, recording every
 * request in one process-wide hooks object. getSaveFileName clamps the preselected type, then
 * either takes the next queued name or runs a QFileDialog with one name filter per type. The
 * chosen type comes from the name's extension in tests and from the selected filter otherwise, and
 * that type's extension is appended to a name without one. againAfterFailure builds the follow-up
 * request, and the test functions only touch the hooks.
 */
#include "save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Lives for the whole process: setNextFileName appends names and getSaveFileName takes them front
// first.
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
    // Any existing suffix is kept, even one matching no type: "report" with "xls" becomes
    // "report.xls" while "report.txt" stays, and an empty (cancelled) path stays empty.
    if (path.isEmpty() || extension.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + u'.' + extension;
}

QString typeFilter(const AppSaveFileDialog::FileType& type) {
    return type.name + u" (*."_s + type.extension + u')';
}

// The type a name picks by its extension; `fallback` when none matches.
int typeOfName(const QString& path, const AppSaveFileDialog::Request& request, int fallback) {
    const QString suffix = QFileInfo(path).suffix();
    for (int i = 0; i < request.types.size(); ++i)
        if (suffix.compare(request.types[i].extension, Qt::CaseInsensitive) == 0) return i;
    return fallback;
}

}  // namespace

AppSaveFileDialog::Answer AppSaveFileDialog::getSaveFileName(QWidget* parent, const Request& request) {
    TestHooks& h = hooks();
    h.lastRequest = request;
    // Three types and selectedType 5 give 2, -1 gives 0; with no types the bound is max(0, -1) =
    // 0.
    const int preselected = std::clamp(request.selectedType, 0, std::max(0, int(request.types.size()) - 1));
    auto extensionOf = [&](int type) {
        return type < request.types.size() ? request.types[type].extension : QString();
    };
    Answer answer;
    if (h.testMode) {
        QString name;
        // An empty queue leaves the name empty, which answers as Cancel.
        if (!h.nextFileNames.empty()) {
            name = h.nextFileNames.front();
            h.nextFileNames.pop_front();
        }
        answer.type = typeOfName(name, request, preselected);
        answer.path = withDefaultExtension(name, extensionOf(answer.type));
        return answer;
    }
    QFileDialog dialog(parent);
    dialog.setObjectName(u"saveFileDialog"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(request.folder);
    QStringList filters;
    for (const FileType& type : request.types) filters.append(typeFilter(type));
    dialog.setNameFilters(filters);
    if (preselected < filters.size()) dialog.selectNameFilter(filters[preselected]);
    dialog.setDefaultSuffix(extensionOf(preselected));
    // The default suffix follows the type the user picks.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        const int type = int(filters.indexOf(filter));
        if (type >= 0) dialog.setDefaultSuffix(extensionOf(type));
    });
    dialog.selectFile(QDir(request.folder).filePath(request.suggestedName));
    // QFileDialog asks before replacing a file and accepts only existing folders.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // A filter not found in the list (-1) falls back to type 0.
    answer.type = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    answer.path = withDefaultExtension(dialog.selectedFiles().constFirst(), extensionOf(answer.type));
    return answer;
}

AppSaveFileDialog::Request AppSaveFileDialog::againAfterFailure(const QString& failedPath, const FileType& type) {
    const QFileInfo failed(failedPath);
    Request request;
    request.folder = failed.absolutePath();
    // From "/out/report.xls" and type "xls" this gives folder "/out" and name "report"; the
    // comparison is case-sensitive, so "report.XLS" keeps its suffix.
    request.suggestedName = failed.suffix() == type.extension ? failed.completeBaseName() : failed.fileName();
    request.types = {type};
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

QString proposedExportFolder(const QString& desktop, const QString& documents, const QString& home) {
    for (const QString& folder : {desktop, documents})
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return home;
}
