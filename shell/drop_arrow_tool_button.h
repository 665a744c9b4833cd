// A toolbar button drawn with a drop-down arrow beside its picture, where a
// click on the arrow does the same as a click on the button: the arrow opens
// no menu of its own.
#pragma once

#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolButton>

class DropArrowToolButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override {
        // QToolButton leaves room for the arrow only when it has a menu to show.
        QSize size = QToolButton::sizeHint();
        QStyleOptionToolButton option;
        initStyleOption(&option);
        size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        return size;
    }

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override {
        QToolButton::initStyleOption(option);
        option->features |= QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    }
};
