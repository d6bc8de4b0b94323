#pragma once

#include "defaults_fixture.h"

#include <nlohmann/json.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The saved sessions' owner, as the program registers it: a text is a
// session where it holds its sentences ("models"). Set for the life of the
// object.
class SessionOwner {
public:
    SessionOwner() {
        Defaults::setListOwners({{"historys", true, [](std::string_view text) {
                                      const nlohmann::json element = nlohmann::json::parse(text, nullptr, false);
                                      return element.is_object() && element.contains("models");
                                  }}});
    }
    ~SessionOwner() { Defaults::setListOwners({}); }
    SessionOwner(const SessionOwner&) = delete;
    SessionOwner& operator=(const SessionOwner&) = delete;
};

// The signed-in user's saved sessions that the damage tests write.
inline const QString kHistory = QStringLiteral("historysu7");

// A store of sessions and settings the test wrote, and what it finds after
// damage: the sessions the history lists, each checked to be one written,
// and the files kept aside.
class WrittenSessionsFixture : public DefaultsFixture {
protected:
    // Each saved session's element id, read from the closed file.
    void readSessionIds() {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements WHERE list = ?");
        ids.bind(1, kHistory.toStdString());
        while (ids.executeStep())
            idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
    }

    // The damaged files kept aside (their logs and indexes beside them not counted).
    QStringList keptAside() const {
        QStringList files = filesBeside(QStringLiteral("preferences.sqlite.corrupt-*"));
        files.removeIf([](const QString& name) {
            return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
        });
        return files;
    }

    // The sessions the history lists, each checked to be a session as it
    // was written: none made up, none made of two.
    std::vector<std::string> historyListed() {
        std::vector<std::string> names;
        for (const nlohmann::json& session : defaults().get(Defaults::Key<std::vector<nlohmann::json>>{kHistory, {}})) {
            names.push_back(session.value("fileName", ""));
            const auto found = std::find_if(written.begin(), written.end(),
                                            [&](const nlohmann::json& one) { return one.at("fileName") == names.back(); });
            EXPECT_TRUE(found != written.end() && *found == session)
                << names.back() << " listed as it was written: " << session.dump().substr(0, 200);
        }
        return names;
    }

    std::vector<nlohmann::json> written;  // the sessions, in the history's order
    std::map<std::string, int64_t> idOf;  // each session's element id
    std::map<QString, nlohmann::json> plain; // the plain settings and their values
};
