// The export's save dialog, behind one function that tests can answer, as the
// message boxes are: a standard save-file dialog with a list of file types,
// one preselected, the chosen type's extension added to a name without one,
// an overwrite question and a folder that must exist.
//
// In test mode nothing is shown: each call takes the file name queued with
// setNextFileName (an empty name stands for Cancel; none queued means Cancel)
// and records the request it was opened with. The chosen type is the one
// whose extension the queued name ends in, else the preselected one.
#pragma once

#include <QList>
#include <QString>

class QWidget;

class AppSaveFileDialog {
public:
    struct FileType {
        QString name;       // shown in the type box, e.g. "xls"
        QString extension;  // without the dot
    };
    struct Request {
        QString folder;         // initial folder
        QString suggestedName;  // file name without extension
        QList<FileType> types;  // in the order the type box lists them
        int selectedType = 0;   // preselected entry of `types`
    };
    struct Answer {
        QString path;  // empty when the dialog was cancelled
        int type = 0;  // the entry of Request::types the user chose
    };

    // The full path the user confirmed, with the chosen type's extension
    // added when the user typed none; an empty path when cancelled.
    static Answer getSaveFileName(QWidget* parent, const Request& request);

    // The request for asking again after `failedPath` could not be written:
    // its folder and its name, the same type.
    static Request againAfterFailure(const QString& failedPath, const FileType& type);

    static void setTestMode(bool on);
    static void setNextFileName(const QString& path);
    static Request lastRequest();
    static void clearHistory();
};

// The folder a save dialog of the program opens on (the export's, the
// statistics'): the desktop folder when it exists, else the documents folder
// when that exists, else the home folder.
QString proposedExportFolder(const QString& desktop, const QString& documents, const QString& home);
