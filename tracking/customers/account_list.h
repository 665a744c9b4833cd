// Our own Wangwang accounts: one text in settings row 1, one account per line,
// each line ended by CR LF. The same cleaning also tidies a customer's
// Wangwang ID typed into the editor.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct AppState;
class QComboBox;

namespace jet {
class Session;
}

// Cleans a typed account list, in this order: every control character
// (NUL, BEL, TAB, a lone CR or LF...) goes, except the CR LF pairs that
// separate the accounts; ASCII and full-width spaces are trimmed from both
// ends (line breaks at the ends stay); "：" becomes ":"; every ASCII space
// goes; any run of CR LF becomes one CR LF; a leading CR LF is dropped. A
// full-width space inside the text and a CR LF at its end remain.
QString normalizeAccountList(const QString& text);

// Cleans a customer's Wangwang ID typed or pasted into the editor like an
// account list, and without any control character at all: not even CR LF,
// which would split the rows of an export.
QString cleanCustomerId(const QString& text);

// The accounts a stored list offers: the non-empty pieces between CR LFs, in
// order. A text without any CR LF offers none, even when it is not empty.
QStringList accountItems(const QString& stored);

// The stored list of settings row 1, read in one pass of `session`; nothing
// when the file cannot be opened.
std::optional<QString> readOurAccounts(const AppState& state, jet::Session& session);

// Refills `combo` with the stored accounts (no item selected afterwards).
// When the file cannot be opened the combo keeps what it had.
void fillAccountCombo(const AppState& state, jet::Session& session, QComboBox& combo);
