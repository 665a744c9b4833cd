// Skin themes: 33 looks for every window of the program, numbered 1 to 33,
// each a palette and a style sheet carried as resources (resources/skins/,
// made by tools/make_skin_themes.py). Any other number gives the platform's
// default look. The number box on the main window chooses the theme; its
// text is remembered in settings row 3 for the next start.
#pragma once

#include <QPalette>
#include <QString>

struct AppState;
class MainWindow;

inline constexpr int kFirstSkinTheme = 1;
inline constexpr int kLastSkinTheme = 33;

// Gives the whole application theme n at once; 0, negative numbers and
// numbers above 33 give the default look.
void applySkinTheme(int n);
// The theme applied last, 0 for the default look.
int appliedSkinTheme();

// Theme n's palette and style sheet as carried (n from 1 to 33); for any other
// n the default palette and the empty style sheet.
QPalette skinThemePalette(int n);
QString skinThemeStyleSheet(int n);

// Handler of every change of the skin number box's text: applies the theme
// its number names, then stores the text, unchanged, in settings row 3 (a
// text the row already holds is not written again). When the store fails the
// theme stays applied and status bar part 1 says the choice was not
// remembered.
void chooseSkinTheme(const AppState& state, MainWindow& window);

// Start-up: puts the text of settings row 3 into the number box and applies
// the theme it names. This is no choice: chooseSkinTheme does not run, nothing
// is written and the status bar stays as it is. When the file cannot be
// opened the box gets the empty text and the default look.
void restoreSkinTheme(const AppState& state, MainWindow& window);
