/*
 * Lays the element writes the store still holds over the list on disk, so that a reader gets the
 * elements as this run wrote them. The store collects a list's held writes under its lock and puts
 * them in order; HeldElements then sorts them, by looking at the disk, into new texts for existing
 * rows and elements still to be appended. Reading goes through the rows first, with their texts
 * replaced, and then the appended ones. The store can also drop held writes and report an
 * element's write state.
 */
#include "store/held_elements.h"

#include "store/preferences_store.h"

#include <algorithm>

using namespace prefs;

HeldElements::HeldElements(SQLite::Database& db, const std::string& list, std::vector<Write> writes) {
    if (writes.empty())
        return;
    // The element a write finds is the one the store's write of it finds.
    SQLite::Statement find(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                               "ORDER BY position LIMIT 1");
    for (Write& write : writes) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
        // first in each round.
        find.reset();
        find.bind(1, list);
        find.bind(2, write.fileName);
        if (find.executeStep())
            m_rewrites.insert_or_assign(find.getColumn(0).getInt64(), std::move(write.text));
        else if (write.appendWhenMissing && namesAppended(write.name))
            m_appended.emplace_back(write.name, std::move(write.text));
    }
}

// Null means no held write touches this row and the disk's text stands. The text belongs to this
// object, so the pointer must not outlive it.
const prefs::StoredText* HeldElements::textOf(int64_t id) const {
    const auto rewrite = m_rewrites.find(id);
    return rewrite == m_rewrites.end() ? nullptr : rewrite->second.get();
}

const prefs::StoredText* HeldElements::appendedNamed(int64_t element) const {
    for (const auto& [name, text] : m_appended) {
        if (name == element)
            return text.get();
    }
    return nullptr;
}

bool prefs::readElementsAsWritten(SQLite::Database& db, const std::string& list, const HeldElements& held,
                                  const std::function<bool(int64_t, std::string_view)>& take) {
    const bool read = readElements(db, list, 0, [&](int64_t id, std::string_view text) {
        const prefs::StoredText* written = held.textOf(id);
        return written ? take(id, written->text()) : take(id, text);
    });
    // A stop asked for among the disk's rows ends the whole read; the appended elements are not
    // offered after it.
    if (!read)
        return false;
    for (const auto& [name, text] : held.appended()) {
        if (!take(name, text->text()))
            return false;
    }
    return true;
}

HeldElements prefs::Store::heldIn(SQLite::Database& db, const std::string& list) const {
    std::vector<HeldElements::Write> writes;
    {
        // The lock covers only the copying; the database is queried after it is released.
        std::lock_guard lock(m_sync->mutex);
        // Keys sort by list and then file name, so an empty file name starts at the list's first
        // key, and the loop ends at the next list.
        for (auto kept = m_keptElements.lower_bound({list, std::string()});
             kept != m_keptElements.end() && kept->first.first == list; ++kept) {
            const auto named = m_appendNames.find(kept->first);
            writes.push_back({kept->first.second, kept->second.text, kept->second.appendWhenMissing,
                              named == m_appendNames.end() ? 0 : named->second});
        }
    }
    // In the order the elements were first asked, which writeKept appends
    // them in (their names count down).
    std::stable_sort(writes.begin(), writes.end(),
                     [](const HeldElements::Write& a, const HeldElements::Write& b) { return a.name > b.name; });
    return HeldElements(db, list, std::move(writes));
}

std::optional<std::string> prefs::Store::appendedFileName(const std::string& list, int64_t name) const {
    std::lock_guard lock(m_sync->mutex);
    // The map is keyed by file name, so a name is found by going through the list's entries.
    // listElementText relies on this for an element whose append has reached the disk since.
    for (auto named = m_appendNames.lower_bound({list, std::string()});
         named != m_appendNames.end() && named->first.first == list; ++named) {
        if (named->second == name)
            return named->first.second;
    }
    return std::nullopt;
}

// Takes the write out of both places it can wait, the kept elements and the job queue, under one
// lock. True if either had it.
bool prefs::Store::dropHeld(const std::string& list, const std::string& fileName) {
    std::lock_guard lock(m_sync->mutex);
    const auto key = std::make_pair(list, fileName);
    bool dropped = m_keptElements.erase(key) > 0;
    const auto record = m_elements.find(key);
    for (auto job = m_jobs.begin(); job != m_jobs.end();) {
        if (!job->element || job->element->list != list || job->element->fileName != fileName) {
            ++job;
            continue;
        }
        if (record != m_elements.end())
            record->second.queued = std::max(record->second.queued - 1, 0);
        job = m_jobs.erase(job);
        dropped = true;
    }
    // A count still above 0 means a write is not accounted for by the jobs removed here, so the
    // recorded state is left alone.
    if (record != m_elements.end() && record->second.queued == 0) {
        // Its writer writes it no more: the element the user removed stays so.
        record->second.last = ElementWriteState::missing;
        record->second.problem.reset();
    }
    return dropped;
}

prefs::ElementWriteState prefs::Store::stateWithValue(const Unwritten& value, const std::string& fileName) {
    const bool inList = std::any_of(value.list.begin(), value.list.end(),
                                    [&](const ListElement& element) { return element.fileName == fileName; });
    return inList && value.kind == Unwritten::Kind::list ? ElementWriteState::waiting : ElementWriteState::notWritten;
}
