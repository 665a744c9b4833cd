// ChartWindow ("图表分析"): a pie of untraded against traded customers,
// counted afresh from the file when the window is made, flat or
// three-dimensional as the "三维图" box says. It only reads.
#pragma once

#include <QDialog>

#include <memory>

struct AppState;
class PieChartWidget;
class QCheckBox;

namespace jet {
class Session;
}

// One counting pass: connect, open the rows of `source`, take their count,
// close, disconnect. 0 when the file cannot be opened, -1 when the source
// cannot be read.
int countCustomerRows(jet::Session& session, const QString& dbPath, const char* source);

class ChartWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kSize{554, 441};
    static constexpr QRect kChartRect{0, 0, 544, 408};
    static constexpr QRect kThreeDBoxRect{392, 360, 136, 24};

    // Counts both views of the file at `state.dbPath`; not shown yet.
    explicit ChartWindow(const AppState& state, QWidget* parent = nullptr);
    ~ChartWindow() override;

    PieChartWidget& chart() { return *chart_; }
    QCheckBox& threeDBox() { return *threeDBox_; }

private:
    std::unique_ptr<jet::Session> session_;
    PieChartWidget* chart_ = nullptr;
    QCheckBox* threeDBox_ = nullptr;
};

// "图表" and "查看图表": opens a new ChartWindow modally over `parent` and
// returns when it has closed.
void openChartWindow(const AppState& state, QWidget* parent);
