/*
 * Converts between a box's raw text with CR LF breaks and the LF form the box holds.
 */
#include "plain_text_box.h"

#include <QPlainTextEdit>
#include <QTextDocument>

using namespace Qt::StringLiterals;

QString boxTextWithCrLf(const QPlainTextEdit& box) {
    QString text = box.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u"\r\n"_s);
    text.replace(QChar::LineSeparator, u"\r\n"_s);
    return text;
}

QString withLfBreaks(const QString& text) {
    QString lf = text;
    // CR LF is replaced first, so it becomes one LF rather than two.
    lf.replace(u"\r\n"_s, u"\n"_s);
    lf.replace(u'\r', u'\n');
    return lf;
}
