// The skin number box: a small edit box with up and down arrows. Unlike a
// QSpinBox it holds any text made of digits and minus signs exactly as given
// ("08", "40", "" all stay as they are); the arrows step its number between 1
// and 33.
#pragma once

#include <QAbstractSpinBox>

class SkinNumberBox : public QAbstractSpinBox {
    Q_OBJECT
    // Read by screen readers as the box's value and range.
    Q_PROPERTY(int value READ value)
    Q_PROPERTY(int minimum READ minimum CONSTANT)
    Q_PROPERTY(int maximum READ maximum CONSTANT)
public:
    static constexpr int kFirstTheme = 1;
    static constexpr int kLastTheme = 33;

    explicit SkinNumberBox(QWidget* parent = nullptr);

    // Puts exactly this text into the box; like typing, it emits textChanged.
    void setText(const QString& text);
    // The number the box shows (its text read as a number), and the range of the arrows.
    int value() const;
    int minimum() const { return kFirstTheme; }
    int maximum() const { return kLastTheme; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    void textChanged(const QString& text);

protected:
    StepEnabled stepEnabled() const override;
};
