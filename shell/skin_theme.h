// Skin themes. For now the program restores only the number of the chosen
// theme into its box at start-up; applying themes comes with the theme engine.
#pragma once

struct AppState;
class MainWindow;

// Reads settings row 3 ("qilu_ww where id=3", column ww) and puts its text,
// unchanged, into the skin number box. When the file cannot be opened the
// box gets the empty text.
void restoreSkinTheme(const AppState& state, MainWindow& window);
