/*
 * Opens the accounts window and saves its list. openOurAccountsWindow wires the window's save
 * button to saveOurAccounts and runs the window modally. saveOurAccounts cleans the text and
 * writes it to row 1 of qilu_ww through the window's own session. It closes the window only when
 * that write succeeds.
 */
#include "our_accounts.h"

#include "account_list.h"
#include "app_state.h"
#include "message_box.h"
#include "our_accounts_window.h"
#include "plain_text_box.h"
#include "store_failure_text.h"
#include "store_session.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Writes settings row 1 in one pass; on failure, why (worded while the pass
// is still open).
std::optional<QString> storeOurAccounts(const AppState& state, jet::Session& session,
                                        const QString& accounts) {
    if (!session.connect(state.dbPath.toStdString(), jet::kDatabasePassword))
        return storeFailureReason(session, state.dbPath);
    std::optional<QString> failure;
    // The || chain stops at the first failing step. closeRows and disconnect below run on failure
    // too, so no pass is left open.
    if (!session.openRows("qilu_ww where id=1") || !session.writeText("ww", accounts.toStdString()) ||
        !session.updateRow())
        failure = storeFailureReason(session, state.dbPath);
    session.closeRows();
    session.disconnect();
    return failure;
}

}  // namespace

bool openOurAccountsWindow(AppState& state, QWidget& opener) {
    OurAccountsWindow window(state, opener);
    QObject::connect(&window.saveButton(), &QPushButton::clicked, &window,
                     [&window] { saveOurAccounts(window); });
    const bool saved = window.exec() == QDialog::Accepted;
    // Cleared whether the window was saved or cancelled.
    state.accountsCaller.clear();
    return saved;
}

bool saveOurAccounts(OurAccountsWindow& window) {
    AppState& state = window.state();
    QPlainTextEdit& box = window.accountsEdit();
    // The stored text keeps CR LF line breaks, while the box is given LF breaks to show.
    const QString accounts = normalizeAccountList(boxTextWithCrLf(box) + u"\r\n"_s);
    box.setPlainText(withLfBreaks(accounts));

    if (const std::optional<QString> failure = storeOurAccounts(state, window.storeSession(), accounts)) {
        AppMessageBox::information(&window, u"我们的旺旺号没有保存："_s + *failure);
        return false;
    }
    // A failed store returned above, leaving the window open for another try.
    state.accountsCaller.clear();
    window.accept();
    return true;
}
