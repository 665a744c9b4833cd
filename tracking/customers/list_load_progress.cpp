#include "list_load_progress.h"

#include "addresses.h"
#include "customer_list_model.h"
#include "presence.h"
#include "presence_cache.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Tells the views about changed status cells one run of neighbouring rows at
// a time: a filtering model above re-examines only the rows in the ranges it
// is given, so one range over the whole list would cost a pass over all rows.
void notifyRuns(CustomerListModel& model, std::vector<int>& rows) {
    if (rows.empty()) return;
    std::sort(rows.begin(), rows.end());
    int first = rows.front();
    int last = first;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i] == last + 1) {
            last = rows[i];
            continue;
        }
        model.presenceChanged(first, last);
        first = last = rows[i];
    }
    model.presenceChanged(first, last);
}

}  // namespace

ListLoadProgress::ListLoadProgress(CustomerListModel& model) : QObject(&model), model_(model) {}

ListLoadProgress& ListLoadProgress::of(CustomerListModel& model) {
    if (auto* made = model.findChild<ListLoadProgress*>(QString(), Qt::FindDirectChildrenOnly)) return *made;
    return *new ListLoadProgress(model);
}

ListLoadProgress::~ListLoadProgress() = default;

QString ListLoadProgress::progressText(int done, int total) {
    return u"在线状态 %1 / %2"_s.arg(done).arg(total);
}

void ListLoadProgress::fillKnownPresence(std::vector<CustomerListRow>& rows) {
    PresenceCache& cache = presenceCache();
    cache.dropStale();
    const QString service = wangwangBaseUrl();
    const QString waiting = presencePendingText();
    for (CustomerListRow& row : rows) {
        const std::optional<Presence> known = cache.lookup(service, row.wang);
        row.presence = known ? presenceText(*known) : waiting;
    }
}

void ListLoadProgress::start() {
    finish(false);
    const std::vector<CustomerListRow>& rows = model_.rows();
    const QString waiting = presencePendingText();
    generation_ = model_.generation();
    service_ = wangwangBaseUrl();
    ids_.clear();
    firstRowOf_.clear();
    nextRowOf_.assign(rows.size(), -1);
    total_ = int(rows.size());
    waiting_ = 0;

    // One request per distinct ID; its answer fills every row of that ID.
    QHash<QString, int> askedAs;
    std::vector<int> lastRowOf;
    for (int row = 0; row < int(rows.size()); ++row) {
        if (rows[size_t(row)].presence != waiting) continue;
        ++waiting_;
        const QString& id = rows[size_t(row)].wang;
        const auto it = askedAs.constFind(id);
        if (it == askedAs.constEnd()) {
            askedAs.insert(id, int(ids_.size()));
            ids_.append(id);
            firstRowOf_.push_back(row);
            lastRowOf.push_back(row);
        } else {
            nextRowOf_[size_t(lastRowOf[size_t(*it)])] = row;
            lastRowOf[size_t(*it)] = row;
        }
    }
    if (ids_.isEmpty()) {
        emit progressChanged(done(), total_);
        return;
    }

    check_ = new BackgroundPresenceCheck(ids_, this);
    connect(check_, &BackgroundPresenceCheck::answered, this, &ListLoadProgress::takeAnswers);
    connect(check_, &BackgroundPresenceCheck::finished, this, [this] { finish(true, FromItsSignal); });
    check_->start();
    emit runningChanged(true);
    emit progressChanged(done(), total_);
}

void ListLoadProgress::stop() {
    finish(true);
}

bool ListLoadProgress::rowsStillOurs() const {
    return model_.generation() == generation_ && nextRowOf_.size() == model_.rows().size();
}

void ListLoadProgress::takeAnswers(const std::vector<BackgroundPresenceCheck::Answer>& answers) {
    if (!check_) return;
    if (!rowsStillOurs()) {
        // Someone replaced the rows without a new load: these answers are for nobody.
        finish(false, FromItsSignal);
        return;
    }
    PresenceCache& cache = presenceCache();
    const QString waiting = presencePendingText();
    const std::vector<CustomerListRow>& rows = model_.rows();
    std::vector<int> changed;
    for (const BackgroundPresenceCheck::Answer& answer : answers) {
        if (answer.index < 0 || answer.index >= ids_.size()) continue;
        const QString& id = ids_[answer.index];
        cache.store(service_, id, answer.presence);
        const QString text = presenceText(answer.presence);
        for (int row = firstRowOf_[size_t(answer.index)]; row >= 0; row = nextRowOf_[size_t(row)]) {
            const CustomerListRow& r = rows[size_t(row)];
            if (r.wang != id || r.presence != waiting) continue;
            model_.setPresence(row, text);
            changed.push_back(row);
            --waiting_;
        }
    }
    notifyRuns(model_, changed);
    emit progressChanged(done(), total_);
}

void ListLoadProgress::finish(bool markRestUnknown, Caller caller) {
    if (!check_) return;
    // Stopped now: it says nothing more. Inside one of its own signals it
    // must outlive the signal; otherwise it goes at once (a deferred delete
    // of a check with many answers behind it costs the loop far more).
    check_->stop();
    if (caller == FromItsSignal)
        check_->deleteLater();
    else
        delete check_;
    check_ = nullptr;
    if (markRestUnknown && rowsStillOurs()) markWaitingUnknown();
    emit progressChanged(done(), total_);
    emit runningChanged(false);
}

void ListLoadProgress::markWaitingUnknown() {
    const QString waiting = presencePendingText();
    const QString unknown = presenceText(Presence::Unknown);
    const std::vector<CustomerListRow>& rows = model_.rows();
    std::vector<int> changed;
    for (int first : firstRowOf_)
        for (int row = first; row >= 0; row = nextRowOf_[size_t(row)]) {
            if (rows[size_t(row)].presence != waiting) continue;
            model_.setPresence(row, unknown);
            changed.push_back(row);
        }
    waiting_ = 0;
    notifyRuns(model_, changed);
}
