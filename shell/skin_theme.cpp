#include "shell/skin_theme.h"

#include "tracking/app_state.h"
#include "shell/main_window.h"
#include "shell/skin_number_box.h"
#include "store/store_session.h"

void restoreSkinTheme(const AppState& state, MainWindow& window) {
    QString text;
    jet::StoreSession& session = window.storeSession();
    if (session.connect(state.dbPath.toUtf8().toStdString(), jet::kDatabasePassword)) {
        session.openRows("qilu_ww where id=3");
        text = QString::fromStdString(session.readText("ww"));
        session.closeRows();
        session.disconnect();
    }
    window.skinNumberBox().setText(text);
}
