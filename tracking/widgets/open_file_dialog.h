// The import's open dialog, behind one function that tests can answer, as
// the save dialog is: a standard open-file dialog for one existing file.
//
// In test mode nothing is shown: each call takes the path queued with
// setNextFileName (none queued, or an empty one, stands for Cancel).
#pragma once

#include <QString>

class QWidget;

class AppOpenFileDialog {
public:
    // The chosen file's full path; empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& folder, const QString& filter);

    static void setTestMode(bool on);
    static void setNextFileName(const QString& path);
    static void clearHistory();
};
