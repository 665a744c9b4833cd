/*
 * Cleans the text of the account list and splits it into items for a combo box. The stored text is
 * read from row 1 of the qilu_ww table through a jet::Session that is connected and disconnected
 * on each read.
 */
#include "tracking/account_list.h"

#include "store/store_session.h"
#include "tracking/app_state.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kFullWidthSpace = QChar(0x3000);
constexpr QChar kFullWidthColon = QChar(0xFF1A);

bool isEndBlank(QChar c) {
    return c == u' ' || c == kFullWidthSpace;
}

}  // namespace

QString normalizeAccountList(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEndBlank(text[begin])) ++begin;
    while (end > begin && isEndBlank(text[end - 1])) --end;
    // Only the ends lose full-width spaces; inside, ASCII spaces and tabs are removed and runs of
    // blank lines collapse, so "a：1 \r\n\r\n\r\nb:2" becomes "a:1\r\nb:2". A lone \n is left
    // alone.
    QString cleaned = text.mid(begin, end - begin);
    cleaned.replace(kFullWidthColon, u':');
    cleaned.remove(u' ');
    cleaned.remove(u'\t');
    const QString doubleBreak = u"\r\n\r\n"_s;
    while (cleaned.contains(doubleBreak)) cleaned.replace(doubleBreak, u"\r\n"_s);
    if (cleaned.startsWith(u"\r\n"_s)) cleaned.remove(0, 2);
    return cleaned;
}

QStringList accountItems(const QString& stored) {
    // Text with no CRLF gives no items at all, even a single account such as "a:1".
    if (!stored.contains(u"\r\n"_s)) return {};
    return stored.split(u"\r\n"_s, Qt::SkipEmptyParts);
}

std::optional<QString> readOurAccounts(const AppState& state, jet::Session& session) {
    if (!session.connect(state.dbPath.toStdString(), jet::kDatabasePassword)) return std::nullopt;
    session.openRows("qilu_ww where id=1");
    const QString stored = QString::fromStdString(session.readText("ww"));
    session.closeRows();
    session.disconnect();
    return stored;
}

void fillAccountCombo(const AppState& state, jet::Session& session, QComboBox& combo) {
    const std::optional<QString> stored = readOurAccounts(state, session);
    if (!stored) return;
    combo.clear();
    combo.addItems(accountItems(*stored));
    combo.setCurrentIndex(-1);
}
