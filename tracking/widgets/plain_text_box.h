// Texts of the multi-line boxes (remarks, our accounts) as the file keeps
// them: lines separated by CR LF, every other character exactly as typed.
#pragma once

#include <QString>

class QPlainTextEdit;

// The box's text with each line break as CR LF (QPlainTextEdit::toPlainText
// would give LF and turn non-breaking spaces into spaces).
QString boxTextWithCrLf(const QPlainTextEdit& box);

// `text` with every line break (CR LF, LF or a bare CR) as LF, the form in
// which a box holds it: two texts that compare equal here show the same.
QString withLfBreaks(const QString& text);
