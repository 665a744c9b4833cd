// The export's save dialog, behind one function that tests can answer, as the
// message boxes are: a standard save-file dialog with a single file type,
// a default extension, an overwrite question and a folder that must exist.
//
// In test mode nothing is shown: each call takes the file name queued with
// setNextFileName (an empty name stands for Cancel; none queued means Cancel)
// and records the folder and the suggested name it was opened with.
#pragma once

#include <QString>

class QWidget;

class AppSaveFileDialog {
public:
    struct Request {
        QString folder;         // initial folder
        QString suggestedName;  // file name without extension
        QString typeName;       // the one file type, e.g. "xls"
        QString extension;      // default extension, without the dot
    };

    // The full path the user confirmed, with the default extension added when
    // the user typed none; empty when the dialog was cancelled.
    static QString getSaveFileName(QWidget* parent, const Request& request);

    // The request for asking again after `failedPath` could not be written:
    // its folder and its name, the same type.
    static Request againAfterFailure(const QString& failedPath, const QString& extension);

    static void setTestMode(bool on);
    static void setNextFileName(const QString& path);
    static Request lastRequest();
    static void clearHistory();
};
