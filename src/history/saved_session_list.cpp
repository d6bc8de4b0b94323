#include "history/saved_session_list.h"

#include "api/defaults.h"
#include "common/print_log.h"

void to_json(nlohmann::json& json, const SavedSessionEntry& entry) {
    if (entry.session) {
        json = *entry.session;
    } else {
        json = entry.original;
    }
}

void from_json(const nlohmann::json& json, SavedSessionEntry& entry) {
    try {
        entry.session = json.get<VtHistoryListModel>();
        entry.original = nullptr;
    } catch (const nlohmann::json::exception&) {
        entry.session.reset();
        entry.original = json;
    }
}

SavedSessionList SavedSessionList::load() { return load(currentKeyName()); }

void SavedSessionList::save() const { save(currentKeyName()); }

QString SavedSessionList::currentKeyName() { return Defaults::historysKey<SavedSessionEntry>().name; }

SavedSessionList SavedSessionList::load(const QString& keyName) {
    const Defaults::Key<std::vector<SavedSessionEntry>> key{keyName, {}};
    std::vector<SavedSessionEntry> stored = Defaults::shared().get(key);
    SavedSessionList list;
    list.sessions.reserve(stored.size());
    for (SavedSessionEntry& entry : stored) {
        if (entry.session) {
            list.sessions.push_back(std::move(*entry.session));
        } else {
            list.unreadable.push_back(std::move(entry.original));
        }
    }
    if (!list.unreadable.empty()) {
        printLog({QStringLiteral("历史记录列表中有 %1 条无法读取，已原样保留").arg(list.unreadable.size())});
    }
    return list;
}

void SavedSessionList::save(const QString& keyName) const {
    const Defaults::Key<std::vector<SavedSessionEntry>> key{keyName, {}};
    std::vector<SavedSessionEntry> stored;
    stored.reserve(sessions.size() + unreadable.size());
    for (const VtHistoryListModel& session : sessions) {
        stored.push_back({session, nullptr});
    }
    for (const nlohmann::json& original : unreadable) {
        stored.push_back({std::nullopt, original});
    }
    Defaults::shared().set(key, stored);
}
