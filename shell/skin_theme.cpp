#include "skin_theme.h"

#include "app_state.h"
#include "main_window.h"
#include "skin_number_box.h"
#include "store_failure_text.h"
#include "store_session.h"
#include "text_number.h"

#include <QApplication>
#include <QFile>
#include <QMetaEnum>
#include <QSignalBlocker>

// Resources of a static library are registered by hand, once; outside any namespace.
static void initSkinResources() {
    static bool registered = false;
    if (registered) return;
    Q_INIT_RESOURCE(skins);
    registered = true;
}

using namespace Qt::StringLiterals;

namespace {

// Where the window keeps the status text a "not remembered" message covers.
constexpr const char* kCoveredStatusProperty = "skinStatusCoveredText";

int& currentTheme() {
    static int theme = 0;
    return theme;
}

bool isTheme(int n) {
    return n >= kFirstSkinTheme && n <= kLastSkinTheme;
}

QString resourcePath(int n, const char* suffix) {
    initSkinResources();
    return u":/skins/%1.%2"_s.arg(n, 2, 10, QChar(u'0')).arg(QString::fromLatin1(suffix));
}

QString resourceText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The application's palette before any theme: what the default look goes back to.
const QPalette& defaultPalette() {
    static const QPalette palette = QApplication::palette();
    return palette;
}

}  // namespace

QPalette skinThemePalette(int n) {
    QPalette palette = defaultPalette();
    if (!isTheme(n)) return palette;
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    // Lines "Role=#rrggbb" set the active and inactive groups, "Disabled.Role=..." the disabled one.
    for (const QString& line : resourceText(resourcePath(n, "palette")).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) continue;
        QString role = line.left(equals).trimmed();
        const bool disabled = role.startsWith(u"Disabled."_s);
        if (disabled) role = role.mid(9);
        bool known = false;
        const int value = roles.keyToValue(role.toLatin1().constData(), &known);
        const QColor colour = QColor::fromString(line.mid(equals + 1).trimmed());
        if (!known || !colour.isValid()) continue;
        const auto colourRole = QPalette::ColorRole(value);
        if (disabled) {
            palette.setColor(QPalette::Disabled, colourRole, colour);
        } else {
            palette.setColor(QPalette::Active, colourRole, colour);
            palette.setColor(QPalette::Inactive, colourRole, colour);
        }
    }
    return palette;
}

QString skinThemeStyleSheet(int n) {
    return isTheme(n) ? resourceText(resourcePath(n, "qss")) : QString();
}

void applySkinTheme(int n) {
    // Where the Windows program handed its theme to a skin engine library
    // written beside it, this platform has no such engine: the themes are Qt
    // palettes and style sheets, applied to the whole application, and no file
    // is written beside the program.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    defaultPalette();  // remember the platform's look before the first theme changes it
    const int theme = isTheme(n) ? n : 0;
    QApplication::setPalette(skinThemePalette(theme));
    app->setStyleSheet(skinThemeStyleSheet(theme));
    currentTheme() = theme;
}

int appliedSkinTheme() {
    return currentTheme();
}

void chooseSkinTheme(const AppState& state, MainWindow& window) {
    const QString text = window.skinNumberBox().text();
    applySkinTheme(textToInteger(text));

    jet::Session& session = window.storeSession();
    bool stored = session.connect(state.dbPath.toUtf8().toStdString(), jet::kDatabasePassword);
    if (stored) {
        // The text as typed: "08" stays "08", an empty box stores no value.
        // The text the row already holds is not written again, so that a
        // start-up leaves the file as it found it.
        const std::string wanted = text.toUtf8().toStdString();
        stored =
            session.openRows("qilu_ww where id=3") && session.rowCount() > 0 &&
            (session.readText("ww") == wanted || (session.writeText("ww", wanted) && session.updateRow()));
        session.closeRows();
    }
    const QString notRemembered = u"皮肤模板已更换，但未能记住这一选择："_s;
    const bool saying = window.statusText(1).startsWith(notRemembered);
    if (!stored) {
        // The text it covers comes back once a choice is remembered again.
        if (!saying) window.setProperty(kCoveredStatusProperty, window.statusText(1));
        window.setStatusText(1, notRemembered + storeFailureReason(session, state.dbPath));
    } else if (saying) {
        window.setStatusText(1, window.property(kCoveredStatusProperty).toString());
    }
    session.disconnect();
}

void restoreSkinTheme(const AppState& state, MainWindow& window) {
    QString text;
    jet::Session& session = window.storeSession();
    if (session.connect(state.dbPath.toUtf8().toStdString(), jet::kDatabasePassword)) {
        session.openRows("qilu_ww where id=3");
        text = QString::fromStdString(session.readText("ww"));
        session.closeRows();
        session.disconnect();
    }
    // Not a choice: chooseSkinTheme would store what the row holds already,
    // and over a file that does not open it would say that a skin nobody
    // changed was not remembered.
    {
        const QSignalBlocker quiet(&window.skinNumberBox());
        window.skinNumberBox().setText(text);
    }
    applySkinTheme(textToInteger(window.skinNumberBox().text()));
}
