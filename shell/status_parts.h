// The main window's status bar: a row of parts, each in its own room. Texts
// that do not fit are drawn cut with "…" and shown whole as a tooltip (and,
// being the label's text, to screen readers). When the bar is too narrow for
// everything, parts give way in a fixed order down to their minimum widths:
// the welcome text first, then what the list shows, then the find box; the
// buttons never shrink. More parts are added with addPart.
#pragma once

#include <QLabel>
#include <QWidget>

#include <vector>

// One part's widths for fitStatusParts: what it would like, the least it
// can live with, and when it gives way (lower gives way first; parts with
// the same rank shrink together). A part with `stretch` takes what is left
// over once every part has its preferred width.
struct StatusPartWidth {
    int preferred = 0;
    int minimum = 0;
    int giveWayRank = 0;
    bool stretch = false;
};

// Widths for the parts, in order, within `available` pixels (spacing already
// taken off). Each width lies between its minimum and, unless it stretches,
// its preferred width; their sum never exceeds `available` unless even the
// minimums do not fit.
std::vector<int> fitStatusParts(int available, const std::vector<StatusPartWidth>& parts);

// A label on one line that draws its text cut with "…" when it is narrower
// than the text, and then carries the whole text as its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    bool isElided() const;
    // The whole text as the tooltip while it is cut, no tooltip otherwise.
    void refreshToolTip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class StatusParts : public QWidget {
    Q_OBJECT
public:
    // Give-way ranks of the main window's parts.
    enum Rank { WelcomeRank = 0, ListTextRank = 10, IncompleteRank = 15, FindRank = 20, FixedRank = 100 };

    explicit StatusParts(QWidget* parent = nullptr);

    // Adds `part` at the right end (or at `position`). A part's preferred
    // width is its size hint, or its "statusPreferredWidth" property when
    // that is larger; it shrinks down to its minimum size hint (or minimum
    // width), and parts of FixedRank never shrink. Hidden parts take no room.
    void addPart(QWidget* part, int giveWayRank, bool stretch = false, int position = -1);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Part {
        QWidget* widget;
        int rank;
        bool stretch;
    };
    void placeParts();
    std::vector<Part> parts_;
};
