#include "chart_window.h"

#include "app_state.h"
#include "pie_chart_widget.h"
#include "session_factory.h"
#include "store_session.h"

#include <QCheckBox>

using namespace Qt::StringLiterals;

namespace {

enum ChartItem { UntradedItem = 0, TradedItem = 1 };

}  // namespace

int countCustomerRows(jet::Session& session, const QString& dbPath, const char* source) {
    if (!session.connect(dbPath.toUtf8().toStdString(), jet::kDatabasePassword)) return 0;
    // A source the file cannot give leaves no row set: rowCount is then -1.
    session.openRows(source);
    const int count = session.rowCount();
    session.closeRows();
    session.disconnect();
    return count;
}

ChartWindow::ChartWindow(const AppState& state, QWidget* parent)
    : QDialog(parent), session_(makeSession()) {
    setObjectName(u"chartWindow"_s);
    setWindowTitle(u"图表分析"_s);
    setFixedSize(kSize);
    setAttribute(Qt::WA_DeleteOnClose, false);

    chart_ = new PieChartWidget(this);
    chart_->setObjectName(u"pieChart"_s);
    chart_->setGeometry(kChartRect);
    chart_->addItem(u"未成交数量"_s, QColor(0, 0, 255));
    chart_->addItem(u"已成交数量"_s, QColor(200, 10, 10));
    chart_->setUnit(u"个"_s);

    // Made after the chart, so it lies over the chart's lower right.
    threeDBox_ = new QCheckBox(u"三维图"_s, this);
    threeDBox_->setObjectName(u"threeDCheckBox"_s);
    threeDBox_->setGeometry(kThreeDBoxRect);
    connect(threeDBox_, &QCheckBox::toggled, chart_, &PieChartWidget::setThreeDimensional);

    // Two separate passes; the date range of a search does not limit them.
    const int traded = countCustomerRows(*session_, state.dbPath, "tbcust where yn=true");
    const int untraded = countCustomerRows(*session_, state.dbPath, "tbcust where yn=false");
    chart_->selectItem(UntradedItem);
    chart_->setCurrentValue(untraded);
    chart_->selectItem(TradedItem);
    chart_->setCurrentValue(traded);
}

ChartWindow::~ChartWindow() = default;

void openChartWindow(const AppState& state, QWidget* parent) {
    ChartWindow window(state, parent);
    window.exec();
}
