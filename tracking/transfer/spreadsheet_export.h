// The spreadsheet export: the toolbar command that chooses the file, the rows
// the list load gathers for it, and the document written at the end of that
// load. Three types, chosen in the save dialog and remembered in the user's
// settings: an Excel workbook (xlsx_export_writer.h), CSV in UTF-8
// (csv_export_writer.h), and the first and default one, described here,
// TAB-separated GBK text under a name ending in ".xls":
// a header line, then one line per listed customer, oldest first, the remark
// between double quotes so that a remark of several lines, or with a TAB or
// a quote in it, stays one cell.
//
// The export rides on the list load, so the file holds exactly what the
// reloaded list shows:
//   exportCurrentView  -> sets AppState::exportMode ("a" untraded, "b" traded)
//                         and exportPath, then reloads the list;
//   reloadCustomerList -> right after its database pass, runs the export's
//                         step, finishPendingExport, which writes the file
//                         from the rows the list now holds.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

struct AppState;
struct CustomerListRow;
struct MainList;
class QWidget;

// Fields are joined with this token while a document is built; the finished
// document has a TAB wherever it stands, also inside a customer's own texts.
inline constexpr char16_t kExportFieldToken[] = u"<!qilu!>";

// "导出文档": asks for the file (proposedExportFolder, default name for today
// and the view) and reloads the list, which writes it. Cancelling changes
// nothing.
void exportCurrentView(AppState& state, const MainList& list);

// "栖鹭淘宝会员跟踪表" + the day as "%y%m%d" + "_未成交" (mode "a") or "_已成交".
QString defaultExportFileName(const QString& mode, QDate today);

// One customer's line: number, IDs, first and last date, the remark between
// double quotes (a quote inside it doubled), CR LF; fields joined by the token.
// An ID or remark that a spreadsheet would run as a formula gets an
// apostrophe in front (formula_guard.h). Nothing else is escaped. `row.lastDate` is the date the view
// shows, which is the mode's date: time2 for "a", time3 for "b".
QString exportRow(int number, const CustomerListRow& row);

// Gathers the export rows of one list load. The list holds them newest first; the
// body lists the customers oldest first (the highest number on the first
// line). Does nothing unless the mode is exactly "a" or "b".
class ExportBody {
public:
    explicit ExportBody(const QString& mode);
    bool active() const { return active_; }
    void add(int number, const CustomerListRow& row);
    QString text() const;

private:
    bool active_ = false;
    QStringList rowsNewestFirst_;
};

// Header ("a": last column "最后跟踪日期", otherwise "交易日期"), CR LF, the
// body; every token replaced by a TAB; as GBK bytes without a byte-order mark
// (a character GBK lacks in its GB18030 form).
QByteArray buildExportDocument(const QString& body, const QString& mode);

// The export step of a list load, when exportMode is not empty: writes the
// file of exportType to exportPath from `rows`, the list as the load filled
// it (the tab-separated one through an ExportBody kept in exportText), and
// empties the mode. `listRead` tells whether the load read the view from the
// file; when it did not, no file is written. The file is replaced whole or not at all,
// and the user is told which of the two happened; after a failure the save
// dialog opens again on the same name until a place takes the file or the
// user cancels. A long write shows a progress bar whose cancel leaves the
// file as it was.
void finishPendingExport(AppState& state, QWidget& parent, bool listRead,
                         const std::vector<CustomerListRow>& rows);

// The export type last chosen, kept in the user's settings ("xls" when none).
QString rememberedExportType();
