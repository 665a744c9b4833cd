// The part of a list load that goes on after its rows are shown: the status
// column. Answers fetched in the last minute are put in at once; the rest are
// asked in the background (BackgroundPresenceCheck, at most 16 at a time) and
// fill their cells as they come, through the model, by model row, so that
// any filtering or sorting model between it and the view is of no concern.
// Meanwhile every command stays usable. A new load, a view switch, closing the
// window or stop() ends the checks of the rows they were started for; cells
// still waiting then show "未知".
//
// One per list model (ListLoadProgress::of), a child of the model.
#pragma once

#include "presence_background.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class CustomerListModel;
struct CustomerListRow;

class ListLoadProgress : public QObject {
    Q_OBJECT
public:
    // The progress of `model`'s rows, made on first use as a child of the
    // model: it goes with the model.
    static ListLoadProgress& of(CustomerListModel& model);
    ~ListLoadProgress() override;

    // Before the rows go into the model: each row's status is its answer of
    // the last minute, or "…" when it has yet to be asked.
    static void fillKnownPresence(std::vector<CustomerListRow>& rows);

    // Asks about every row of the model still showing "…". Stops the checks
    // of earlier rows first.
    void start();
    // Ends the checks; rows still waiting show "未知". Does nothing when no
    // check runs.
    void stop();

    bool isRunning() const { return check_ != nullptr; }
    int done() const { return total_ - waiting_; }
    int total() const { return total_; }

    // "在线状态 n / m"
    static QString progressText(int done, int total);

signals:
    // While running, after each group of answers; once more at the end.
    void progressChanged(int done, int total);
    void runningChanged(bool running);

private:
    explicit ListLoadProgress(CustomerListModel& model);
    void takeAnswers(const std::vector<BackgroundPresenceCheck::Answer>& answers);
    enum Caller { FromOutside, FromItsSignal };
    // Ends the check; with `markRestUnknown` the rows still waiting show "未知".
    void finish(bool markRestUnknown, Caller caller = FromOutside);
    void markWaitingUnknown();
    bool rowsStillOurs() const;

    CustomerListModel& model_;
    BackgroundPresenceCheck* check_ = nullptr;  // a child
    QString service_;
    quint64 generation_ = 0;       // of the model's rows this check was started for
    QStringList ids_;              // distinct IDs asked, in order of first row
    std::vector<int> firstRowOf_;  // per asked ID: its first waiting row
    std::vector<int> nextRowOf_;   // per model row: the next waiting row with the same ID, or -1
    int total_ = 0;
    int waiting_ = 0;
};
