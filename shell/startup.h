// The start-up sequence: everything done between creating the main window and
// showing it, the one-time check for a newer version (in the background, once
// the window is up), and where the database file lives.
#pragma once

#include <QByteArray>
#include <QString>

struct FetchResult;

struct AppState;
class MainWindow;
class QWidget;

// The program's own version, compared with the maker's version file.
inline constexpr double kProgramVersion = 3.0;

// Whether the version file's content announces a newer version: its text (up
// to a zero byte; UTF-8, or GBK when it is not valid UTF-8) is not empty and
// its leading number, read like every number box, exceeds 3.0 by more than 1e-7.
bool isNewerVersion(const QByteArray& versionFile);

// When the answer for the maker's version file announces a newer version,
// says "请下载最新版本" and then opens the maker's home page. A request that
// failed or was answered with an error status announces nothing.
void announceNewerVersion(QWidget* parent, const FetchResult& answer);

// Fetches the version file and announces what it says, waiting for the answer.
void checkForNewerVersion(QWidget* parent);

// The same without waiting: the request runs in the background and its
// message comes whenever the answer does. Closing the window drops it.
void checkForNewerVersionInBackground(QWidget& window);

// The folder the database lives in: the program's folder, or the folder named
// by the environment variable QILU_DATA_DIR when it is set (tests use it).
QString programDataDirectory();

// Makes sure of the database file and sets state.dbPath. An existing file that
// cannot be opened is left untouched, and the user is told so once.
void ensureDatabase(AppState& state, QWidget* parent);

// Removes the pieces of copies killed midway, then the first start of each
// day copies the database into its backups folder (tracking/backups/backups.h); a
// copy that fails, or fails the full check, is noted in status bar part 1.
void backUpDatabaseOfToday(const AppState& state, MainWindow& window);

// Runs, in order: tray icon with its tip, caption, both status texts,
// untraded view, database file, today's backup, follow-up period, skin
// number, first list load (its presence answers follow in the background).
// "数据位置…": the choice window; a saved choice is used at once and the list reloaded.
void chooseDataLocation(AppState& state, MainWindow& window);

void runStartupSequence(AppState& state, MainWindow& window);

// Places the window on the screen (window_placement.h: where it was last
// closed, else at its design place, always within the screen), fits the list
// to it, shows it and puts the keyboard focus on the list.
void showMainWindow(MainWindow& window);
