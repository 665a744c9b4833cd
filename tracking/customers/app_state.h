// AppState: the one record that the program's windows share. Handlers read and
// write it directly; the list and the other controls never remember which view
// or date range filled them, these fields do.
#pragma once

#include "customer_fields.h"

#include <QString>

struct AppState {
    QString dbPath;          // full path of tbcust.db, set once at start-up
    QString viewFilter;      // "yn=false" (untraded view) or "yn=true" (traded view)
    QString rangeFilter;     // " and timeN>=#...# and timeN<=#...#", or empty
    double rangeEnd = 0.0;   // end day of the last search plus one day (OLE date)
    QString exportMode;      // "a" or "b" while an export waits for the next list load
    QString exportText;      // export rows gathered by the last list load
    QString exportPath;      // file the pending export writes, chosen in its save dialog
    QString exportType;      // its type, by extension: "xls" (tab-separated text), "xlsx" or "csv"
    QString editMode;        // "新建" or "修改" while the customer editor is open
    qint32 editId = 0;       // customer being modified, 0 for a new one
    CustomerFields editOpened;  // the customer being modified, as stored when the editor opened
    qint32 selectedId = 0;   // customer a trade, revert or delete acts on
    QString accountsCaller;  // "新建修改" while the accounts window is open over the editor
    bool damageReported = false;  // the "file is damaged" message was shown (once per start)
};

// The two values of AppState::viewFilter. Every test of the view compares with
// the untraded one: anything else counts as the traded view.
QString untradedViewFilter();
QString tradedViewFilter();
bool isUntradedView(const AppState& state);

// The process-wide instance.
AppState& appState();
// Puts every field back to its value at process start (tests start each case from here).
void resetAppState();
