// The main customer list: reloading it from the file, and which customer its
// selected row stands for.
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct AppState;
struct MainList;

// The source text of the list: "tbcust where " + view + date range +
// " order by id desc".
QString customerListSource(const AppState& state);

// Empties the list and fills it afresh with the customers of the current view
// and date range, newest first, numbered from 1. The title of the last-date
// column follows the view. When the file cannot be opened the list keeps the
// rows it had; when the source cannot be read the list is left empty.
// `whenRead`, when given, runs right after the rows are in, before anything
// is said and before presence is asked, with whether the view was read (the
// export writes its file there, spreadsheet_export.h). Returns as soon as
// the rows are in: their presence texts follow in the background (the
// model's ListLoadProgress::of), and the checks of the previous rows end here.
// Customers the file could not give in full are marked in the list. When
// customers are missing from the view (pages of the file cannot be read, or
// the table at all), the list holds those that could be read and is marked
// incomplete (CustomerListModel::isComplete); an empty list then never passes
// for an empty file. The first load that meets either says so
// (damagedFileMessage), once per start. Nothing else is shown to the user.
// After the load no row is selected.
using ListReadStep = std::function<void(bool listRead)>;
void reloadCustomerList(AppState& state, const MainList& list, const ListReadStep& whenRead = {});

// The same load when others changed the customers (a ChangeWatch said so),
// without a word and without moving anything the user set: the selected
// customer stays selected, the customer at the top of the view stays there
// (else the scroll position stays), and presence answers already shown are
// kept, so that only customers new to the list are asked. The find text and
// the due toggle stay as they do over every reload. Does nothing while a
// load runs or an export waits for one.
void refreshCustomerList(AppState& state, const MainList& list);

// The same for the customers `ids` alone, when others changed only those:
// each is read again under the list's view and date range and takes its row,
// comes in at its place (newest first) or leaves the list, without a reload
// and without moving anything the user set. A list marked incomplete is
// reloaded whole instead. When the store cannot be read the list stays as
// it is, without a word.
void refreshCustomers(AppState& state, const MainList& list, const QList<qint32>& ids);

// What one load could not read from a damaged file.
struct ListDamage {
    int damagedCustomers = 0;  // listed, but not read in full
    bool incomplete = false;   // customers of the view are missing from the list
    QString detail;            // what the store could not read, in its own words
};

// "数据库文件已损坏：…": the file, what could not be read (customers missing
// from the list, customers not read in full), that nothing was changed, to
// keep a copy and run jetdb check, and the newest good backup with
// "恢复备份…" (`newestBackup` empty: there is none).
QString damagedFileMessage(const ListDamage& damage, const QString& dbPath, const QString& newestBackup);

// The row of the list's model that the selected line of the view stands for
// (through any filtering model between them), or -1 when nothing is selected.
// Handlers read the selected customer through this, never through view rows.
int selectedListRow(const MainList& list);

// Whether the selected customer could not be read in full from a damaged
// file. Handlers that would write that customer refuse, saying
// damagedCustomerMessage(), so that no remnant of its data is overwritten.
bool selectedCustomerDamaged(const MainList& list);
QString damagedCustomerMessage();

// The id of the selected row (its column 0 read as a number, cut toward zero),
// or 0 when no row is selected.
qint32 selectedCustomerId(const MainList& list);
