/*
 * Stores and opens the list of our own accounts. The window is run modally from
 * openOurAccountsWindow, and its save goes through saveOurAccounts, which normalizes the box text
 * and writes it to row 1 in one connect-and-close pass. After a successful save it refills the
 * editor's account list when the editor opened the window.
 */
#include "tracking/our_accounts.h"

#include "store/store_session.h"
#include "tracking/account_list.h"
#include "tracking/app_state.h"
#include "tracking/customer_editor.h"
#include "tracking/customer_editor_window.h"
#include "tracking/message_box.h"
#include "tracking/our_accounts_window.h"
#include "tracking/plain_text_box.h"
#include "tracking/store_failure_text.h"

#include <QPlainTextEdit>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Writes settings row 1 in one pass; on failure, why (worded while the pass
// is still open).
std::optional<QString> storeOurAccounts(const AppState& state, jet::Session& session,
                                        const QString& accounts) {
    if (!session.connect(state.dbPath.toStdString(), jet::kDatabasePassword))
        return storeFailureReason(session);
    std::optional<QString> failure;
    // The calls stop at the first one that fails, and the reason is taken from that call's failure
    // cause.
    if (!session.openRows("qilu_ww where id=1") || !session.writeText("ww", accounts.toStdString()) ||
        !session.updateRow())
        failure = storeFailureReason(session);
    // The rows are closed and the connection dropped on success and on failure alike.
    session.closeRows();
    session.disconnect();
    return failure;
}

}  // namespace

void openOurAccountsWindow(AppState& state, QWidget& opener) {
    OurAccountsWindow window(state, opener);
    window.exec();
    // The caller mark is cleared however the window closed, Cancel included, so it cannot carry
    // over into the next opening.
    state.accountsCaller.clear();
}

bool saveOurAccounts(OurAccountsWindow& window) {
    AppState& state = window.state();
    QPlainTextEdit& box = window.accountsEdit();
    // A trailing CRLF is added before normalizing. The box is then shown the normalized text with
    // LF breaks, so it displays what was stored.
    const QString accounts = normalizeAccountList(boxTextWithCrLf(box) + u"\r\n"_s);
    box.setPlainText(withLfBreaks(accounts));

    if (const std::optional<QString> failure = storeOurAccounts(state, window.storeSession(), accounts)) {
        AppMessageBox::information(&window, u"我们的旺旺号没有保存："_s + *failure);
        // The window stays open with the user's text, so the save can be tried again.
        return false;
    }
    // The editor is refilled only when it opened this window and is still known to it.
    if (state.accountsCaller == editorAccountsCaller() && window.editor()) {
        CustomerEditorWindow& editor = *window.editor();
        fillAccountCombo(state, editor.storeSession(), editor.accountCombo());
    }
    state.accountsCaller.clear();
    window.accept();
    return true;
}
