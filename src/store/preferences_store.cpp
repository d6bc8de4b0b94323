#include "store/preferences_store.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

using namespace prefs;

// ---- the store's thread ----------------------------------------------------------------

namespace {
std::function<void(size_t)>& pieceHook() {
    static std::function<void(size_t)> hook;
    return hook;
}
} // namespace

void prefs::setPieceWrittenHook(std::function<void(size_t)> hook) { pieceHook() = std::move(hook); }

namespace {
std::atomic<int>& busyWait() {
    static std::atomic<int> ms{5000};
    return ms;
}
} // namespace

void prefs::setBusyWaitMs(int ms) { busyWait() = std::max(ms, 0); }
int prefs::busyWaitMs() { return busyWait(); }

namespace {
std::atomic<bool>& checkAwaited() {
    static std::atomic<bool> awaited{false};
    return awaited;
}
} // namespace

void prefs::setStartCheckAwaited(bool awaited) { checkAwaited() = awaited; }
bool prefs::startCheckAwaited() { return checkAwaited(); }

namespace {
// What a forked child leaves as the parent had it (the parent's connection,
// the locks the parent's thread waits on) is never closed nor destroyed in
// the child: it is held here for the rest of the child's life, kept on
// purpose rather than dropped.
void leaveToParent(std::shared_ptr<void> object) {
    static auto* const left = new std::vector<std::shared_ptr<void>>(); // lives as long as the process
    left->push_back(std::move(object));
}
} // namespace

prefs::Store::Store(QString path) : m_path(std::move(path)), m_thread([this] { loop(); }) {
    run([](SQLite::Database&) { return 0; }); // opened on the thread, before anything else
    onThread([this] { checkSettings(); });  // before the first read is answered
    startCheck();
    if (prefs::startCheckAwaited())
        waitStartCheck();
}

prefs::Store::~Store() {
    if (forked()) {
        // The thread stayed with the parent: there is nothing here to join or
        // detach (detaching a thread the child does not have fails, and ends
        // the child). Its handle and the locks it waits on are left, never
        // destroyed.
        leaveToParent(std::make_shared<std::thread>(std::move(m_thread)));
        leaveToParent(std::make_shared<std::thread>(std::move(m_check)));
        leaveToParent(std::move(m_sync));
        return;
    }
    stopCheck();
    {
        std::lock_guard lock(m_sync->mutex);
        m_stopping = true;
    }
    m_sync->wake.notify_all();
    m_thread.join(); // what is queued is written first
}

void prefs::Store::onThread(std::function<void()> work) {
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    bool ran = false;
    std::unique_lock lock(m_sync->mutex);
    m_jobs.push_back({std::move(work), std::nullopt, &ran});
    m_sync->wake.notify_all();
    m_sync->idle.wait(lock, [&] { return ran; });
}

std::function<void()> prefs::Store::laterJob(std::function<void(SQLite::Database&)> work,
                                             std::function<void(const SQLite::Exception&)> failed) {
    return [this, work = std::move(work), failed = std::move(failed)] {
        try {
            guarded(work);
        } catch (const SQLite::Exception& error) {
            failed(error);
        }
    };
}

void prefs::Store::later(std::function<void(SQLite::Database&)> work,
                         std::function<void(const SQLite::Exception&)> failed) {
    auto job = laterJob(std::move(work), std::move(failed));
    if (std::this_thread::get_id() == m_thread.get_id() || forked()) {
        job();
        return;
    }
    {
        std::lock_guard lock(m_sync->mutex);
        m_jobs.push_back({std::move(job), std::nullopt});
    }
    m_sync->wake.notify_all();
}

void prefs::Store::post(ElementJob job) {
    if (job.appendWhenMissing) {
        std::lock_guard lock(m_sync->mutex);
        if (m_appendNames.try_emplace({job.list, job.fileName}, m_nextAppendName).second)
            --m_nextAppendName;
    }
    if (forked()) {
        {
            std::lock_guard lock(m_sync->mutex);
            job.stamp = ++m_posts;
            m_keptElements.erase({job.list, job.fileName});
            ++m_elements[{job.list, job.fileName}].queued;
        }
        // No thread of ours to try again later: the lock is waited for here.
        runElementJob(job, true, prefs::busyWaitMs());
        return;
    }
    {
        std::lock_guard lock(m_sync->mutex);
        job.stamp = ++m_posts;
        // This write takes the place of one held back before.
        if (auto kept = m_keptElements.find({job.list, job.fileName}); kept != m_keptElements.end()) {
            job.appendWhenMissing = job.appendWhenMissing || kept->second.appendWhenMissing;
            m_keptElements.erase(kept);
        }
        m_keptKnown = false;
        if (!m_jobs.empty() && m_jobs.back().element && m_jobs.back().element->list == job.list &&
            m_jobs.back().element->fileName == job.fileName) {
            job.appendWhenMissing = job.appendWhenMissing || m_jobs.back().element->appendWhenMissing;
            m_jobs.back().element = std::move(job);
        } else {
            ++m_elements[{job.list, job.fileName}].queued;
            m_jobs.push_back({{}, std::move(job)});
        }
    }
    m_sync->wake.notify_all();
}

void prefs::Store::postValue(const std::string& name, const Unwritten& value) {
    {
        std::lock_guard lock(m_sync->mutex);
        m_values[name] = value;
        m_keptKnown = false;
        if (value.kind != Unwritten::Kind::none) {
            // The last change wins: an element write of it asked before and
            // still queued is not written after it (one running now is not
            // kept for a retry: runElementJob), what it holds is written with it.
            m_listSetAt[name] = ++m_posts;
            for (auto job = m_jobs.begin(); job != m_jobs.end();) {
                if (!job->element || job->element->list != name) {
                    ++job;
                    continue;
                }
                ElementRecord& record = m_elements[{name, job->element->fileName}];
                record.queued = std::max(record.queued - 1, 0);
                record.last = stateWithValue(value, job->element->fileName);
                job = m_jobs.erase(job);
            }
        }
        // A list written whole takes the place of the element writes of it
        // held back before: an element it holds is written with it, and the
        // names reads gave its appended elements name none now.
        for (auto named = m_appendNames.lower_bound({name, std::string()});
             named != m_appendNames.end() && named->first.first == name;)
            named = m_appendNames.erase(named);
        for (auto kept = m_keptElements.begin(); kept != m_keptElements.end();) {
            if (kept->first.first != name) {
                ++kept;
                continue;
            }
            m_elements[kept->first].last = stateWithValue(value, kept->first.second);
            kept = m_keptElements.erase(kept);
        }
        if (forked()) {
            // No thread of ours in a forked child: written here, at once.
        } else {
            queueTryOfKept();
        }
    }
    if (forked()) {
        writeKept(prefs::busyWaitMs());
        return;
    }
    m_sync->wake.notify_all();
}

void prefs::Store::queueTryOfKept() {
    if (m_writeQueued)
        return;
    m_writeQueued = true;
    m_jobs.push_back({[this] {
                          {
                              std::lock_guard queued(m_sync->mutex);
                              m_writeQueued = false;
                          }
                          writeKept(kTryWaitMs);
                      },
                      std::nullopt});
}

uint64_t prefs::Store::writtenSeq(const std::string& name) const {
    std::lock_guard lock(m_sync->mutex);
    const auto written = m_writtenSeqs.find(name);
    return written == m_writtenSeqs.end() ? 0 : written->second;
}

void prefs::Store::waitIdle() {
    if (forked())
        return;
    std::unique_lock lock(m_sync->mutex);
    m_sync->idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void prefs::Store::waitSettled() {
    if (forked()) {
        writeKept(prefs::busyWaitMs());
        return;
    }
    std::unique_lock lock(m_sync->mutex);
    // What waits for the start's check is tried once it ended.
    m_sync->idle.wait(lock, [this] { return !m_writesHeld; });
    if ((!m_values.empty() || !m_keptElements.empty()) && !m_writeQueued) {
        // What the disk did not take is tried again first.
        m_keptKnown = false;
        queueTryOfKept();
        m_sync->wake.notify_all();
    }
    // Nothing kept, or what is kept met a problem that does not go by
    // itself soon, or no retry is coming.
    m_sync->idle.wait(lock, [this] {
        return m_jobs.empty() && !m_busy &&
               ((m_values.empty() && m_keptElements.empty()) || m_keptKnown || !m_retryAt);
    });
}

QStringList prefs::Store::lastTry(int waitMs) {
    if (!forked()) {
        // What waits for the start's check (a run that ends at once): the
        // check is given the same time to end, and is stopped after it.
        bool held = false;
        {
            std::unique_lock lock(m_sync->mutex);
            held = !m_sync->idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_writesHeld; });
        }
        if (held)
            stopCheck();
    }
    if (forked())
        writeKept(waitMs);
    else
        onThread([&] { writeKept(waitMs); });
    return kept();
}

QStringList prefs::Store::kept() const {
    std::lock_guard lock(m_sync->mutex);
    QStringList names;
    for (const auto& [name, value] : m_values) {
        if (value.kind != Unwritten::Kind::none || value.keepAside)
            names << QString::fromStdString(name);
    }
    // An element whose write is queued or running is not on disk yet
    // either: a write queued for a held element takes it off the held ones
    // before it lands.
    for (const auto& [element, record] : m_elements) {
        if (record.queued > 0 || m_keptElements.count(element) > 0)
            names << QString::fromStdString(element.first + "/" + element.second);
    }
    for (const auto& [element, job] : m_keptElements) {
        if (m_elements.count(element) == 0)
            names << QString::fromStdString(element.first + "/" + element.second);
    }
    return names;
}

void prefs::Store::wroteToDisk() {
    if (!writable())
        return;
    m_busySince.reset();
    bool logged = false;
    {
        std::lock_guard lock(m_sync->mutex);
        if (!m_values.empty() || !m_keptElements.empty())
            return;
        // The episode is over: everything the disk did not take is on it
        // now, and a problem met after this is new news.
        if (!m_told.empty())
            tellAllWritten();
        m_told.clear();
        logged = !m_logged.empty();
        m_logged.clear();
        m_backoffMs = 0;
    }
    if (logged)
        diagnostic(QStringLiteral("every change this run kept for the disk is written now"));
}

void prefs::Store::logOnce(WriteProblem problem, const QString& line) {
    {
        std::lock_guard lock(m_sync->mutex);
        if (!m_logged.insert(problem).second)
            return; // said in this episode already
    }
    diagnostic(line);
}

std::optional<uint64_t> prefs::Store::seenNow(const std::function<uint64_t(SQLite::Database&)>& read) {
    try {
        return guarded(read);
    } catch (const std::exception&) {
        return std::nullopt; // written over whatever is there, as before
    }
}

std::vector<std::string> prefs::Store::takeChangedElsewhere() {
    std::lock_guard lock(m_sync->mutex);
    m_anyChangedElsewhere = false;
    return std::exchange(m_changedElsewhere, {});
}

bool prefs::Store::met(WriteProblem problem, const QString& detail) {
    bool known = true;
    if (problem == WriteProblem::busy) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_busySince)
            m_busySince = now;
        known = now - *m_busySince >= std::chrono::milliseconds(prefs::busyWaitMs());
        if (known)
            tell(problem, detail);
    } else {
        tell(problem, detail);
    }
    std::lock_guard lock(m_sync->mutex);
    m_keptKnown = known;
    // A store waiting to be opened for writing again takes what is kept then.
    return writable() && (problem == WriteProblem::busy || problem == WriteProblem::diskFull || m_reopenable);
}

void prefs::Store::scheduleRetry() {
    std::lock_guard lock(m_sync->mutex);
    // Soon at first (a lock held a moment), then every second at most.
    m_backoffMs = std::clamp(m_backoffMs * 2, 50, 1000);
    m_retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_backoffMs);
}

void prefs::Store::writeKept(int waitMs) {
    std::map<std::string, Unwritten> values;
    std::vector<ElementJob> elements;
    if (writesWaitForCheck())
        return; // tried once the start's check ended
    if (!m_working)
        reopenForWriting(true);
    {
        std::lock_guard lock(m_sync->mutex);
        m_retryAt.reset();
        values = m_values;
        for (const auto& [element, job] : m_keptElements)
            elements.push_back(job);
        // Appended in the order they were first asked, as reads give them.
        const auto order = [&](const ElementJob& job) {
            const auto named = m_appendNames.find({job.list, job.fileName});
            return named == m_appendNames.end() ? int64_t(0) : named->second;
        };
        std::stable_sort(elements.begin(), elements.end(),
                         [&](const ElementJob& a, const ElementJob& b) { return order(a) > order(b); });
    }
    bool retry = false;
    bool stopped = false; // the disk or a lock stops every other write too
    for (const auto& [name, value] : values) {
        // A plain value or a removal held back before is written only over
        // what the disk held of the entry then: the last change wins across
        // copies of the program as within one.
        std::optional<uint64_t> over;
        if (const auto seen = m_seenValues.find(name); seen != m_seenValues.end() && seen->second.first == value.seq)
            over = seen->second.second;
        ValueWritten written = ValueWritten::written;
        try {
            written = guarded([&](SQLite::Database& db) {
                LockWait wait(db, waitMs);
                return prefs::writeValueIn(db, name, value, over);
            });
        } catch (const std::exception& error) {
            const WriteProblem problem = problemOfWrite(error);
            logOnce(problem, QStringLiteral("cannot write \"%1\": %2; kept for this run and written as soon as the "
                                            "disk takes it")
                                 .arg(QString::fromStdString(name), QString::fromUtf8(error.what())));
            const bool again = met(problem, QString::fromUtf8(error.what()));
            retry = retry || again;
            if (!again && value.kind == Unwritten::Kind::list) {
                std::lock_guard lock(m_sync->mutex);
                for (const ListElement& element : value.list) {
                    if (!element.fileName)
                        continue;
                    if (auto record = m_elements.find({name, *element.fileName});
                        record != m_elements.end() && record->second.last == ElementWriteState::waiting) {
                        record->second.last = ElementWriteState::notWritten;
                        record->second.problem = problem;
                    }
                }
            }
            if (problem != WriteProblem::failed) {
                stopped = true;
                break; // the others would meet the same lock or disk
            }
            continue;
        }
        if (written == ValueWritten::keptAside)
            diagnostic(QStringLiteral("\"%1\" did not decode; its original is kept in the store's \"undecodable\" "
                                      "section")
                           .arg(QString::fromStdString(name)));
        if (written == ValueWritten::notOverANewerChange)
            diagnostic(QStringLiteral("\"%1\" was changed by another copy of the program after this run's change "
                                      "was held back; that newer change stays")
                           .arg(QString::fromStdString(name)));
        m_seenValues.erase(name);
        {
            std::lock_guard lock(m_sync->mutex);
            // Not written over the newer change: done with all the same, and
            // read from the disk from now on.
            uint64_t& writtenSeq = m_writtenSeqs[name];
            writtenSeq = std::max(writtenSeq, value.seq);
            if (written == ValueWritten::notOverANewerChange) {
                m_changedElsewhere.push_back(name);
                m_anyChangedElsewhere = true;
            }
            if (auto newest = m_values.find(name); newest != m_values.end() && newest->second.seq == value.seq)
                m_values.erase(newest);
            if (value.kind == Unwritten::Kind::list) {
                // The elements of it that were held are on disk.
                for (const ListElement& element : value.list) {
                    if (!element.fileName)
                        continue;
                    if (auto record = m_elements.find({name, *element.fileName}); record != m_elements.end()) {
                        record->second.last = ElementWriteState::onDisk;
                        record->second.problem.reset();
                    }
                }
            }
        }
        wroteToDisk();
    }
    // What the disk holds now of each entry whose change it did not take
    // (tried or not), once for each change: its retry writes only over that.
    for (const auto& [name, value] : values) {
        if (value.kind != Unwritten::Kind::plain && value.kind != Unwritten::Kind::removed)
            continue;
        if (const auto seen = m_seenValues.find(name); seen != m_seenValues.end() && seen->second.first == value.seq)
            continue;
        {
            std::lock_guard lock(m_sync->mutex);
            const auto kept = m_values.find(name);
            if (kept == m_values.end() || kept->second.seq != value.seq)
                continue;
        }
        if (const auto seen = seenNow([&](SQLite::Database& db) { return seenEntry(db, name); }))
            m_seenValues[name] = {value.seq, *seen};
    }
    for (const ElementJob& job : elements) {
        if (stopped)
            break;
        {
            // Not when a newer write of the element came since.
            std::lock_guard lock(m_sync->mutex);
            const auto kept = m_keptElements.find({job.list, job.fileName});
            if (kept == m_keptElements.end() || kept->second.text != job.text)
                continue;
        }
        if (!runElementJob(job, false, waitMs)) {
            std::lock_guard lock(m_sync->mutex);
            const auto record = m_elements.find({job.list, job.fileName});
            if (record != m_elements.end() && record->second.last == ElementWriteState::waiting) {
                retry = true;
                stopped = true;
            }
        }
    }
    bool left = false;
    {
        std::lock_guard lock(m_sync->mutex);
        left = !m_values.empty() || !m_keptElements.empty();
    }
    if (left && retry)
        scheduleRetry();
}

double prefs::Store::lastWriteMs() const {
    std::lock_guard lock(m_sync->mutex);
    return m_lastWriteMs;
}

prefs::ElementWriteState prefs::Store::elementState(const std::string& list, const std::string& fileName) const {
    std::lock_guard lock(m_sync->mutex);
    const auto record = m_elements.find({list, fileName});
    if (record == m_elements.end())
        return ElementWriteState::onDisk;
    return record->second.queued > 0 ? ElementWriteState::queued : record->second.last;
}

void prefs::Store::elementHeld(const std::string& list, const std::string& fileName, bool withList) {
    std::lock_guard lock(m_sync->mutex);
    // Written with its list, as soon as the disk takes that.
    ElementRecord& record = m_elements[{list, fileName}];
    record.last = withList && writable() ? ElementWriteState::waiting : ElementWriteState::notWritten;
    if (!withList)
        record.problem = WriteProblem::failed;
}

void prefs::Store::tell(WriteProblem problem, const QString& detail) {
    std::lock_guard lock(m_sync->mutex);
    tellWriteProblem(m_told, problem, detail);
}

std::optional<prefs::WriteProblem> prefs::Store::elementProblem(const std::string& list,
                                                                      const std::string& fileName) const {
    std::lock_guard lock(m_sync->mutex);
    const auto record = m_elements.find({list, fileName});
    if (record == m_elements.end() || record->second.last == ElementWriteState::onDisk)
        return std::nullopt;
    return record->second.problem;
}

// In a child made by fork() (a test's death test, say) the store's
// thread stayed with the parent: the child works on its own connection,
// on its own thread. The parent's connection is left alone, never closed
// here (closing it could take the parent's log away).
bool prefs::Store::forked() {
    if (::getpid() == m_pid)
        return false;
    if (!m_forked) {
        m_forked = true;
        leaveToParent(std::move(m_db));
        m_written.clear();
        m_writtenVersion = -1;
    }
    return true;
}

void prefs::Store::loop() {
    std::unique_lock lock(m_sync->mutex);
    for (;;) {
        const auto retryDue = [this] { return m_retryAt && std::chrono::steady_clock::now() >= *m_retryAt; };
        const auto ready = [&] { return !m_jobs.empty() || m_stopping || retryDue(); };
        if (m_retryAt)
            m_sync->wake.wait_until(lock, *m_retryAt, ready);
        else
            m_sync->wake.wait(lock, ready);
        Job job;
        if (!m_jobs.empty()) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        } else if (retryDue()) {
            // What the disk did not take is tried again.
            job.work = [this] { writeKept(kTryWaitMs); };
        } else if (m_stopping) {
            break;
        } else {
            continue;
        }
        m_busy = true;
        lock.unlock();
        if (job.work)
            job.work();
        else
            runElementJob(*job.element, true);
        bool* const ran = job.ran;
        job = {};
        lock.lock();
        m_busy = false;
        if (ran)
            *ran = true;
        m_sync->idle.notify_all();
    }
    m_db.reset();
}

namespace {

// The place after the last element of a live list. A place that is not a
// whole number, or the last number there is (only a damaged file holds
// either), has no place after it: the list's places are then numbered
// again in the order they read.
int64_t positionAfterLast(SQLite::Database& db, const std::string& list) {
    SQLite::Statement last(db, "SELECT position, typeof(position) = 'integer' FROM elements "
                               "WHERE list = ? AND kept = 0 ORDER BY position DESC LIMIT 1");
    last.bind(1, list);
    if (!last.executeStep())
        return 0;
    if (last.getColumn(1).getInt() != 0 && last.getColumn(0).getInt64() < std::numeric_limits<int64_t>::max())
        return last.getColumn(0).getInt64() + 1;
    last.reset();
    return numberPlacesAgain(db, list);
}

} // namespace

bool prefs::Store::runElementJob(const ElementJob& job, bool fromQueue, int waitMs) {
    if (!m_working)
        reopenForWriting(true);
    auto start = std::chrono::steady_clock::now();
    ElementWriteState outcome = ElementWriteState::notWritten;
    std::optional<WriteProblem> problem;
    bool keep = false;
    std::optional<uint64_t> over = job.over;
    // An element appended goes after those appended before it whose writes
    // are held back: they are tried first, and while one of them stays held
    // this write waits with them, to be written after them.
    std::optional<WriteProblem> behind;
    // Nothing goes into a file not known whole: the write waits, read with
    // its list as a write held back is, until the start's check ended.
    const bool heldForCheck = writesWaitForCheck();
    if (heldForCheck) {
        keep = true;
    } else if (fromQueue && job.appendWhenMissing && heldAppendBefore(job)) {
        writeKept(waitMs);
        behind = heldAppendBefore(job);
        start = std::chrono::steady_clock::now(); // the pace is this write's own
    }
    if (behind) {
        problem = *behind;
        keep = writable();
        if (keep && !over)
            over = seenNow([&](SQLite::Database& db) { return seenElement(db, job.list, job.fileName); });
    } else if (!heldForCheck) {
        try {
            const ElementWritten written = guarded([&](SQLite::Database& db) {
                LockWait wait(db, waitMs);
                return writeElement(db, job);
            });
            // Changed by another copy since it was held back: that change stays
            // (a session that copy removed stays removed).
            outcome = written == ElementWritten::written || written == ElementWritten::changedSince
                          ? ElementWriteState::onDisk
                          : ElementWriteState::missing;
            if (written == ElementWritten::changedSince || written == ElementWritten::removedSince)
                diagnostic(QStringLiteral("an element of \"%1\" was %2 by another copy of the program after this run's "
                                          "write of it was held back; that newer change stays")
                               .arg(QString::fromStdString(job.list),
                                    written == ElementWritten::changedSince ? QStringLiteral("changed")
                                                                            : QStringLiteral("removed")));
        } catch (const std::exception& error) {
            // The element stays as it was on disk. Held back by a lock or a
            // full disk, it is kept and written as soon as the disk takes it;
            // else its writer learns of it (elementState) and writes it whole
            // again.
            problem = problemOfWrite(error);
            logOnce(*problem, QStringLiteral("cannot write an element of \"%1\": %2")
                                  .arg(QString::fromStdString(job.list), QString::fromUtf8(error.what())));
            keep = met(*problem, QString::fromUtf8(error.what()));
            if (keep && !over)
                over = seenNow([&](SQLite::Database& db) { return seenElement(db, job.list, job.fileName); });
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard lock(m_sync->mutex);
        // What a write costs paces a running session's writes: a wait for a
        // lock or a failure says nothing of that.
        if (!problem)
            m_lastWriteMs = ms;
        ElementRecord& record = m_elements[{job.list, job.fileName}];
        if (fromQueue)
            record.queued = std::max(record.queued - 1, 0);
        const auto kept = m_keptElements.find({job.list, job.fileName});
        const bool newer = record.queued > 0 || (!fromQueue && (kept == m_keptElements.end() || kept->second.text != job.text));
        // A value of the list asked since replaces it: not written after that.
        const auto setAt = m_listSetAt.find(job.list);
        const bool replaced = setAt != m_listSetAt.end() && setAt->second > job.stamp;
        if (keep && !newer && replaced) {
            const auto value = m_values.find(job.list);
            outcome = value == m_values.end() ? ElementWriteState::notWritten
                                              : stateWithValue(value->second, job.fileName);
        } else if (keep && !newer) {
            ElementJob held = job;
            held.over = over;
            m_keptElements.insert_or_assign({job.list, job.fileName}, std::move(held));
            outcome = ElementWriteState::waiting;
        } else if (!keep && !newer && kept != m_keptElements.end()) {
            m_keptElements.erase(kept);
        }
        if (!newer) {
            // A store kept in memory this run takes writes, but none reaches the disk.
            record.last = outcome == ElementWriteState::onDisk && !m_diskBacked ? ElementWriteState::notWritten : outcome;
            record.problem = problem;
            if (record.last == ElementWriteState::notWritten && !problem)
                record.problem = WriteProblem::failed;
        }
    }
    if (keep && fromQueue && !heldForCheck) {
        bool due = false;
        {
            std::lock_guard lock(m_sync->mutex);
            due = !m_retryAt;
        }
        if (due)
            scheduleRetry();
    }
    if (!problem && outcome != ElementWriteState::waiting)
        wroteToDisk();
    return !problem && !heldForCheck;
}

std::optional<prefs::WriteProblem> prefs::Store::heldAppendBefore(const ElementJob& job) const {
    std::lock_guard lock(m_sync->mutex);
    const auto named = m_appendNames.find({job.list, job.fileName});
    if (named == m_appendNames.end())
        return std::nullopt;
    // Names count down in the order the elements were first asked.
    for (auto kept = m_keptElements.lower_bound({job.list, std::string()});
         kept != m_keptElements.end() && kept->first.first == job.list; ++kept) {
        const auto earlier = m_appendNames.find(kept->first);
        if (!kept->second.appendWhenMissing || earlier == m_appendNames.end() || earlier->second <= named->second)
            continue;
        const auto record = m_elements.find(kept->first);
        return record != m_elements.end() && record->second.problem ? *record->second.problem : WriteProblem::busy;
    }
    return std::nullopt;
}

prefs::Store::ElementWritten prefs::Store::writeElement(SQLite::Database& db, const ElementJob& job) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (job.over) {
        if (const uint64_t now = seenElement(db, job.list, job.fileName); now != *job.over)
            return now == kSeenAbsent ? ElementWritten::removedSince : ElementWritten::changedSince;
    }
    // What another connection committed since this one's last look (a
    // second copy of the program on the same file) may have rewritten the
    // elements whose pieces are remembered: they are read again.
    const int64_t version = db.execAndGet("PRAGMA data_version").getInt64();
    if (version != m_writtenVersion) {
        m_written.clear();
        m_writtenVersion = version;
    }
    int64_t id = 0;
    {
        SQLite::Statement find(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                                   "ORDER BY position LIMIT 1");
        find.bind(1, job.list);
        find.bind(2, job.fileName);
        if (find.executeStep())
            id = find.getColumn(0).getInt64();
    }
    if (id != 0 && !hasPieceKeys(id)) // only read as it stands, never numbered again (a read-only store)
        throw std::out_of_range("an element whose id gives its pieces no keys of their own");
    std::vector<std::pair<uint64_t, size_t>> stored;
    if (id == 0) {
        if (!job.appendWhenMissing)
            return ElementWritten::missing; // deleted since: stays deleted
        makeListEntry(db, job.list);
        id = ElementInserter(db).addElement(job.list, 0, positionAfterLast(db, job.list), job.fileName);
    } else if (auto known = m_written.find(id); known != m_written.end()) {
        stored = known->second;
    } else {
        SQLite::Statement pieces(db, "SELECT text FROM pieces WHERE key >= ? AND key < ? ORDER BY key");
        pieces.bind(1, pieceKey(id, 0));
        pieces.bind(2, pieceKey(id + 1, 0));
        while (pieces.executeStep()) {
            const std::string_view piece = blobOf(pieces.getColumn(0));
            stored.emplace_back(fingerprint(piece), piece.size());
        }
    }
    const StoredText::Pieces pieces = job.text->pieces();
    if (int64_t(pieces.size()) >= kMaxPieces)
        throw std::length_error("an element too long to store");
    m_written.erase(id);
    std::vector<std::pair<uint64_t, size_t>> now;
    now.reserve(pieces.size());
    SQLite::Statement put(db, "INSERT INTO pieces(key, text) VALUES(?, ?) "
                              "ON CONFLICT(key) DO UPDATE SET text = excluded.text");
    size_t written = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        now.emplace_back(fingerprint(pieces[i]), pieces[i].size());
        if (i < stored.size() && stored[i] == now.back())
            continue;
        put.bind(1, pieceKey(id, int64_t(i)));
        bindText(put, 2, pieces[i]);
        put.exec();
        put.reset();
        if (pieceHook())
            pieceHook()(++written);
    }
    if (pieces.size() < stored.size()) {
        SQLite::Statement trim(db, "DELETE FROM pieces WHERE key >= ? AND key < ?");
        trim.bind(1, pieceKey(id, int64_t(pieces.size())));
        trim.bind(2, pieceKey(id + 1, 0));
        trim.exec();
    }
    transaction.commit();
    // The fingerprints of a few elements written lately, so that the next
    // write of a running session's element reads nothing back.
    if (m_written.size() >= 8)
        m_written.clear();
    m_written.emplace(id, std::move(now));
    return ElementWritten::written;
}
