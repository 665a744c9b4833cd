#include "account_list.h"

#include "app_state.h"
#include "store_session.h"

#include <QComboBox>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kFullWidthSpace = QChar(0x3000);
constexpr QChar kFullWidthColon = QChar(0xFF1A);

bool isEndBlank(QChar c) {
    return c == u' ' || c == kFullWidthSpace;
}

bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}

// `text` without its control characters, except each CR LF pair when
// `keepCrLf`: those separate the accounts of a list.
QString withoutControls(const QString& text, bool keepCrLf) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (keepCrLf && text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            kept += u"\r\n"_s;
            ++i;
        } else if (!isControl(text[i])) {
            kept += text[i];
        }
    }
    return kept;
}

}  // namespace

QString normalizeAccountList(const QString& text) {
    // Pasted text may carry NUL, BEL, lone CRs or LFs: invisible in the
    // boxes, yet they would be stored, and a NUL cuts the text where it shows.
    const QString visible = withoutControls(text, true);
    qsizetype begin = 0;
    qsizetype end = visible.size();
    while (begin < end && isEndBlank(visible[begin])) ++begin;
    while (end > begin && isEndBlank(visible[end - 1])) --end;
    QString cleaned = visible.mid(begin, end - begin);
    cleaned.replace(kFullWidthColon, u':');
    cleaned.remove(u' ');
    const QString doubleBreak = u"\r\n\r\n"_s;
    while (cleaned.contains(doubleBreak)) cleaned.replace(doubleBreak, u"\r\n"_s);
    if (cleaned.startsWith(u"\r\n"_s)) cleaned.remove(0, 2);
    return cleaned;
}

QString cleanCustomerId(const QString& text) {
    return normalizeAccountList(withoutControls(text, false));
}

QStringList accountItems(const QString& stored) {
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
