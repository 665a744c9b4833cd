/*
 * Builds the import preview dialog: a read-only table of the header row and the first data rows,
 * one combo box per field preset from mappingFromHeader, an editable account box and a date box.
 * Each change to a field box or the account text reruns planImport over the whole table with the
 * boxes' current mapping and rewrites the summary label, so its counts cover every row, not only
 * those shown. ask either runs the dialog modally or hands the window to the function set by
 * setTestAnswer, which every window shares.
 */
#include "import_preview_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Data rows shown under the header; the table gets at most kPreviewRows + 1 rows.
constexpr int kPreviewRows = 20;

// A function-local static, so one answer serves every window; while it is empty, ask really shows
// the dialog.
std::function<bool(ImportPreviewWindow&)>& testAnswer() {
    static std::function<bool(ImportPreviewWindow&)> answer;
    return answer;
}

// "A", "B", ... "AA" as spreadsheets name columns.
QString columnName(int column) {
    // The loop works on column + 1 as a base-26 number without a zero digit. Example: column 27
    // becomes 28, whose last letter is 'A' + 27 % 26 = 'B'; then (28 - 1) / 26 = 1 gives 'A', so
    // the name is "AB".
    QString name;
    for (++column; column > 0; column = (column - 1) / 26) name.prepend(QChar(u'A' + (column - 1) % 26));
    return name;
}

QString oneLine(QString text) {
    // CR LF is replaced first so that it becomes one arrow, not two.
    text.replace(u"\r\n"_s, u"↵"_s).replace(u'\n', u'↵').replace(u'\r', u'↵');
    return text.size() > 60 ? text.left(60) + u'…' : text;
}

}  // namespace

ImportPreviewWindow::ImportPreviewWindow(QWidget* parent, const QString& fileName, const SheetTable& table,
                                         const std::unordered_set<QString>& existing, const QStringList& ourAccounts,
                                         QDate today)
    : QDialog(parent), table_(table), existing_(existing) {
    setObjectName(u"importPreviewWindow"_s);
    setWindowTitle(u"导入客户 - "_s + fileName);
    setModal(true);
    resize(860, 560);

    // A table without rows gets an empty header, so the boxes list bare column names.
    const SheetRow header = table.rows.empty() ? SheetRow() : table.rows.front();
    size_t columns = 0;
    // The widest row sets the column count, so a column without a header title still gets a table
    // column and a box item.
    for (const SheetRow& row : table.rows) columns = std::max(columns, row.cells.size());

    rows_ = new QTableWidget(this);
    rows_->setObjectName(u"importPreviewRows"_s);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int shown = int(std::min<size_t>(table.rows.size(), kPreviewRows + 1));
    rows_->setRowCount(shown);
    rows_->setColumnCount(int(columns));
    QStringList columnTitles;
    for (size_t c = 0; c < columns; ++c) columnTitles.append(columnName(int(c)));
    rows_->setHorizontalHeaderLabels(columnTitles);
    QStringList rowTitles;
    for (int r = 0; r < shown; ++r) {
        const SheetRow& row = table.rows[size_t(r)];
        // Row titles take each row's own number, as the spreadsheet numbers it, not the table
        // index.
        rowTitles.append(QString::number(row.number));
        for (size_t c = 0; c < row.cells.size(); ++c)
            rows_->setItem(r, int(c), new QTableWidgetItem(oneLine(importCellText(row.cells[c]))));
    }
    rows_->setVerticalHeaderLabels(rowTitles);

    const ImportMapping found = mappingFromHeader(header);
    auto* form = new QFormLayout;
    for (int f = 0; f < FieldCount; ++f) {
        auto* box = new QComboBox(this);
        box->setObjectName(u"importField%1"_s.arg(f));
        box->addItem(u"（不导入）"_s);
        for (size_t c = 0; c < columns; ++c) {
            const QString title = c < header.cells.size() ? oneLine(importCellText(header.cells[c])) : QString();
            box->addItem(columnName(int(c)) + (title.isEmpty() ? QString() : u"："_s + title));
        }
        // Item index is column + 1, so a field mappingFromHeader left at -1 shows "（不导入）".
        box->setCurrentIndex(found.columns[size_t(f)] + 1);
        // Connected only after the preset index is chosen; the single updateSummary call at the
        // end of the constructor covers the presets.
        connect(box, &QComboBox::currentIndexChanged, this, &ImportPreviewWindow::updateSummary);
        fieldBoxes_[size_t(f)] = box;
        form->addRow(importFieldTitle(ImportField(f)) + u"所在列："_s, box);
    }
    accountBox_ = new QComboBox(this);
    accountBox_->setObjectName(u"importAccount"_s);
    accountBox_->setEditable(true);
    accountBox_->addItems(ourAccounts);
    connect(accountBox_, &QComboBox::currentTextChanged, this, &ImportPreviewWindow::updateSummary);
    form->addRow(u"没有“我们的旺旺”的行记为："_s, accountBox_);
    dateBox_ = new QDateEdit(today, this);
    dateBox_->setObjectName(u"importDate"_s);
    dateBox_->setDisplayFormat(u"yyyy-MM-dd"_s);
    dateBox_->setCalendarPopup(true);
    form->addRow(u"没有日期的行记为："_s, dateBox_);

    summary_ = new QLabel(this);
    summary_->setObjectName(u"importSummary"_s);
    summary_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(u"导入"_s, QDialogButtonBox::AcceptRole)->setObjectName(u"importButton"_s);
    buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"文件的前 %1 行（第 1 行为标题）："_s.arg(shown), this));
    layout->addWidget(rows_, 1);
    layout->addLayout(form);
    layout->addWidget(summary_);
    layout->addWidget(buttons);
    updateSummary();
}

ImportMapping ImportPreviewWindow::mapping() const {
    ImportMapping m;
    // The inverse of the constructor's preset: item 0 gives -1, item i + 1 gives column i.
    for (int f = 0; f < FieldCount; ++f) m.columns[size_t(f)] = fieldBoxes_[size_t(f)]->currentIndex() - 1;
    m.defaultAccount = accountBox_->currentText();
    m.defaultDate = dateBox_->date();
    return m;
}

QString ImportPreviewWindow::summaryText() const {
    return summary_->text();
}

void ImportPreviewWindow::updateSummary() {
    // Skips any call made before the last field box, the account box and the date box all exist.
    if (fieldBoxes_.back() == nullptr || accountBox_ == nullptr || dateBox_ == nullptr) return;
    const ImportPlan plan = planImport(table_, mapping(), existing_);
    summary_->setText(u"将新增 %1 个客户，跳过 %2 行（其中重复 %3 行）。"_s.arg(plan.customers.size())
                          .arg(plan.skipped.size())
                          .arg(plan.duplicates()));
}

bool ImportPreviewWindow::ask() {
    // An installed test answer replaces exec entirely; its return value stands for the "导入" press.
    if (testAnswer()) return testAnswer()(*this);
    return exec() == QDialog::Accepted;
}

void ImportPreviewWindow::setTestAnswer(std::function<bool(ImportPreviewWindow&)> answer) {
    testAnswer() = std::move(answer);
}
