// "导入客户…" (更多功能 menu, Ctrl+I): customers from a spreadsheet file.
//
//   1. the open dialog (.xlsx, .xls, .csv, .txt);
//   2. the file is read (spreadsheet_reader.h), with a progress bar that can
//      cancel;
//   3. the preview (import_preview_window.h): columns, our account, dates,
//      and what will be added and skipped;
//   4. one all-or-nothing write of every new customer (StoreSession's batch):
//      a failure, a kill or a cancel leaves the file as it was, and says so;
//   5. the list reloads once, and "导入完成：新增 N 个客户，跳过 M 行" is shown;
//      when rows were skipped, their report (row number and reason) can be
//      saved as a text file.
#pragma once

struct AppState;
struct MainList;

void importCustomers(AppState& state, const MainList& list);
