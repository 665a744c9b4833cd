// The table behind the main customer list: one row per listed customer, eight
// columns of text. Column 0 holds the customer's id (shown with width 0),
// column 1 the running number of the row in its load.
//
// Roles: Qt::DisplayRole shows a remark on one line, each line break drawn as
// "↵"; Qt::EditRole gives every cell's exact text, line breaks included, and
// so does Qt::AccessibleTextRole, except that a status cell is read out in
// words ("离线" for an offline customer's empty cell, "正在检查" while its
// answer is awaited). The id column (hidden in the view) has no display or
// accessible text, nor a title in those roles: cellText and Qt::EditRole
// hold the id; Qt::ToolTipRole shows a remark with its line breaks
// (the first 500 characters of a long one) and the two IDs whole. Remarks
// are left-aligned, the other cells centred. A date without a value is empty.
//
// A damaged row (one the file could not give in full) is drawn in red, its
// customer cell reads out "…（资料已损坏，未能完整读出）" and every cell
// carries that text as its accessible description and tooltip.
//
// The status column is filled after the rows: it shows "…" until the
// presence answer of the row arrives (list_load_progress.h).
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <vector>

struct CustomerListRow {
    qint32 id = 0;
    QString presence;   // "在线", "", "未知", or "…" while awaited
    QString wang;       // the customer's Wangwang ID
    QString wang2;      // our account the customer talked to
    QString firstDate;  // first consultation, "%y-%m-%d"
    QString lastDate;   // last follow-up or trade, by view, "%y-%m-%d"
    QString remark;     // exactly as stored
    double lastFollowUp = 0.0;  // time2 as stored (OLE date), whatever the view shows
    double plannedFollowUp = 0.0;  // the planned next follow-up (OLE date; 0: none), follow_up_plans.h
    // The file could not give all of this customer's data (a damaged page or
    // remark chain): what is shown may be incomplete, and nothing may be
    // written over it.
    bool damaged = false;
};

class CustomerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        IdColumn,
        NumberColumn,
        StatusColumn,
        CustomerColumn,
        OurAccountColumn,
        FirstDateColumn,
        LastDateColumn,
        RemarkColumn,
        ColumnCount
    };
    // Design widths in pixels; the remark column's follows the window.
    static constexpr std::array<int, ColumnCount> kColumnWidths{0, 60, 50, 135, 135, 100, 100, 140};

    static QString untradedLastDateTitle();  // "最后跟踪日期"
    static QString tradedLastDateTitle();    // "成功交易日期"
    // A remark with each line break (CR LF, LF or CR) shown as one "↵".
    static QString singleLineRemark(const QString& remark);
    // "资料已损坏，未能完整读出"
    static QString damagedRowText();
    // A date as the date columns show it: the day ("2014-3-5"), or nothing
    // for a date without a value (0, e.g. a trade date never set) rather than
    // the day it counts from, 1899-12-30.
    static QString dateText(double oleDate);

    explicit CustomerListModel(QObject* parent = nullptr);
    ~CustomerListModel() override;

    void setRows(std::vector<CustomerListRow> rows);
    void clear();
    // Brings the customers `ids` up to date without a reload: each row of
    // `fresh` (customers read again, any of `ids`) replaces the row of its
    // customer or comes in at its place in the list's order (newest first);
    // a customer of `ids` without a fresh row leaves the list. The views
    // are told row by row, so selections and scroll positions stay with
    // their rows. True when rows came or went (generation() counts it).
    bool mergeCustomers(const std::vector<qint32>& ids, std::vector<CustomerListRow> fresh);
    // The row of customer `id`, or -1.
    int rowOfCustomer(qint32 id) const;
    const std::vector<CustomerListRow>& rows() const { return rows_; }
    // Counts every setRows/clear and every merge that moved rows: a presence
    // answer meant for older rows is recognised by it and dropped.
    quint64 generation() const { return generation_; }

    // Puts a presence text into a row's status cell without telling the views;
    // presenceChanged then tells them once for a run of rows.
    void setPresence(int row, const QString& text);
    void presenceChanged(int firstRow, int lastRow);

    void setLastDateTitle(const QString& title);
    QString lastDateTitle() const { return lastDateTitle_; }

    // False when the last load could not read every customer of its view
    // from the file (pages or rows missing, or the table unreadable): the
    // list is not the whole view, and the window says so beside it.
    bool isComplete() const { return complete_; }
    void setComplete(bool complete);
    // "客户列表不完整：数据库文件已损坏，有客户未能读出"
    static QString incompleteListText();

    // True while reloadCustomerList fills the list; commands wait for its end.
    bool isLoading() const { return loading_; }
    void setLoading(bool loading) { loading_ = loading; }

    // Exact text of a cell, or the empty text outside the table.
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void completenessChanged(bool complete);

private:
    std::vector<CustomerListRow> rows_;
    bool complete_ = true;
    QString lastDateTitle_;
    bool loading_ = false;
    quint64 generation_ = 0;
};
