// "导入客户": the preview shown between choosing a file and storing its
// customers. It lists the first rows of the sheet, one box per field with the
// column that feeds it (found from the header, changeable), our account for
// rows without one, the date for rows without a first or last date (today),
// and what the import will do with the current choices: how many customers
// it adds and how many rows it skips, duplicates among them.
//
// Tests answer it without showing it: setTestAnswer installs a function that
// gets the window (to change its boxes) and returns whether "导入" was pressed.
#pragma once

#include "import_mapping.h"

#include <QDialog>

#include <functional>
#include <unordered_set>

class QComboBox;
class QDateEdit;
class QLabel;
class QTableWidget;

class ImportPreviewWindow : public QDialog {
    Q_OBJECT
public:
    ImportPreviewWindow(QWidget* parent, const QString& fileName, const SheetTable& table,
                        const std::unordered_set<QString>& existing, const QStringList& ourAccounts, QDate today);

    ImportMapping mapping() const;
    // The box of a field; its item i + 1 is column i, item 0 "（不导入）".
    QComboBox& fieldBox(ImportField field) { return *fieldBoxes_[size_t(field)]; }
    QComboBox& accountBox() { return *accountBox_; }
    QDateEdit& dateBox() { return *dateBox_; }
    QString summaryText() const;

    // Shows the window (or asks the test answer); true when "导入" was pressed.
    bool ask();
    static void setTestAnswer(std::function<bool(ImportPreviewWindow&)> answer);

private:
    void updateSummary();

    const SheetTable& table_;
    const std::unordered_set<QString>& existing_;
    std::array<QComboBox*, FieldCount> fieldBoxes_{};
    QComboBox* accountBox_ = nullptr;
    QDateEdit* dateBox_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* rows_ = nullptr;
};
