/*
 * A spin box whose value is its raw text: the edit's textChanged is re-emitted and announced to
 * assistive technology, value parses the text on each call, and the arrows step the parsed number
 * within 1..33.
 */
#include "skin_number_box.h"

#include "text_number.h"

#include <QAccessible>
#include <QLineEdit>

#include <algorithm>

SkinNumberBox::SkinNumberBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setAlignment(Qt::AlignCenter);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SkinNumberBox::textChanged);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        QAccessibleValueChangeEvent event(this, value());
        QAccessible::updateAccessibility(&event);
    });
}

void SkinNumberBox::setText(const QString& text) {
    lineEdit()->setText(text);
}

int SkinNumberBox::value() const {
    return textToInteger(text());
}

void SkinNumberBox::stepBy(int steps) {
    // Widened to 64 bits so that adding steps cannot overflow; text 40 stepped up gives 41, which
    // is clamped to 33.
    const qint64 next = qint64(textToInteger(text())) + steps;
    setText(QString::number(std::clamp<qint64>(next, kFirstTheme, kLastTheme)));
}

QValidator::State SkinNumberBox::validate(QString& input, int&) const {
    // Any mix of digits and minus signs, the empty text included, is Acceptable; nothing is ever
    // Intermediate.
    const bool allowed = std::all_of(input.cbegin(), input.cend(),
                                     [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
    return allowed ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled SkinNumberBox::stepEnabled() const {
    const qint32 n = textToInteger(text());
    StepEnabled enabled = StepNone;
    if (n < kLastTheme) enabled |= StepUpEnabled;
    if (n > kFirstTheme) enabled |= StepDownEnabled;
    return enabled;
}
