/*
 * Sets Chinese (China) as the default locale and installs Qt's own qtbase translation for it, when
 * that translation can be found.
 */
#include "chinese_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

bool useChineseThroughout(QCoreApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // The translator is parented to the application, which then owns it; when the load fails it is
    // deleted here instead.
    auto* translator = new QTranslator(&app);
    // Debian installs these with qt6-translations-l10n.
    if (!translator->load(chinese, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
