// PieChartWidget: a pie chart painted with QPainter, drawn flat (a circle) or
// three-dimensional (the pie flattened as seen at an angle, with its rim), and
// a legend giving each item's colour, name, value with the unit, and share.
//
// Items are set up once; a current item is chosen by index and its value set.
// Values are clamped to 0..10,000,000. When every value is 0 the pie is a
// plain empty circle and the legend shows zeros.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class PieChartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaximumValue = 10'000'000.0;

    struct Item {
        QString name;
        QColor color;
        double value = 0.0;
    };

    explicit PieChartWidget(QWidget* parent = nullptr);

    void addItem(const QString& name, const QColor& color);
    // Chooses the item later calls set; an index outside the items chooses item 0.
    void selectItem(int index);
    // Sets the current item's value, clamped to 0..kMaximumValue.
    void setCurrentValue(double value);
    void setThreeDimensional(bool on);
    void setUnit(const QString& unit);

    const std::vector<Item>& items() const { return items_; }
    int currentItem() const { return current_; }
    bool isThreeDimensional() const { return threeD_; }
    QString unit() const { return unit_; }

    // Each item's share of the sum, in per cent; all 0 when the sum is 0.
    std::vector<double> percentages() const;
    // One legend line: "未成交数量  3个  75.0%".
    QString legendText(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintPie(QPainter& painter, const QRectF& area) const;
    void paintLegend(QPainter& painter, const QRectF& area) const;
    // Redraws and refreshes what assistive technology is told.
    void changed();

    std::vector<Item> items_;
    int current_ = 0;
    bool threeD_ = false;
    QString unit_;
};
