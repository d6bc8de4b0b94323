// Per-user keys: named for the stored profile's "userId", and carried to the
// integer form of an id stored as a whole number with a zero fraction.

#include "store/defaults.h"

#include "store/defaults_internal.h"
#include "store/preferences_store.h"

#include <QRegularExpression>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

using namespace prefs;
using nlohmann::json;

// ---- per-user keys ----------------------------------------------------------

QString prefs::userIdOfProfile(const json& profile) {
    // A profile that is no object, or has no usable "userId", gives an empty id, and
    // perUserKeyName then returns the base word alone.
    if (!profile.is_object())
        return {};
    const auto id = profile.find("userId");
    // A text id is taken exactly as stored: "12.0" and "12" name different keys, which is why
    // carryWholeNumberUserIds rewrites the former.
    if (id != profile.end() && id->is_string())
        return QString::fromStdString(id->get<std::string>());
    // Integers only: a JSON number written as 12.0 is a floating one to the library and falls
    // through to the empty id.
    if (id != profile.end() && id->is_number_integer())
        return QString::number(id->get<long long>());
    return {};
}

QString Defaults::perUserKeyName(const QString& base) {
    const auto profile = entry(QStringLiteral("userInfo"));
    return base + (profile ? userIdOfProfile(*profile) : QString());
}

// The whole id must match, and only the sign and digits before the point are returned: "-12.00"
// gives "-12", while "12", "12.5" and "12." give nothing. The digits stay text, so a long id
// cannot overflow.
std::optional<QString> Defaults::integerFormOfWholeNumberId(const QString& id) {
    static const QRegularExpression wholeNumber(QStringLiteral("^(-?[0-9]+)\\.0+$"));
    const QRegularExpressionMatch match = wholeNumber.match(id);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

// Works in three steps: the profile's own id, then a list of the entry names to change, then one
// transaction for each name. A name that fails or has to stay does not hold back the others.
// Returns the new names whose entries were moved.
QStringList Defaults::carryWholeNumberUserIds() {
    // Every base a per-user key name is made of.
    static const QStringList bases = {QStringLiteral("historys"), QStringLiteral("translateSetting"),
                                      QStringLiteral("imageHistorys"), QStringLiteral("docmentHistorys")};
    QStringList carried;
    if (auto profile = entry(QStringLiteral("userInfo")); profile && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string()) {
            if (auto integer = integerFormOfWholeNumberId(QString::fromStdString(id->get<std::string>()))) {
                *id = integer->toStdString();
                m_decodable.remove(QStringLiteral("userInfo"));
                setEntry(QStringLiteral("userInfo"), *profile);
            }
        }
    }
    // The names only: nothing of a list is read unless it is carried.
    std::vector<std::pair<std::string, std::string>> renames;
    try {
        db().run([&](SQLite::Database& db) {
            renames.clear(); // read again where the store was made again from a damaged file
            // The pattern only narrows the rows to names with a point in them;
            // integerFormOfWholeNumberId decides. "historys12.5" is read here but gives no rename.
            SQLite::Statement names(db, "SELECT name FROM entries WHERE name LIKE '%.%'");
            while (names.executeStep()) {
                const std::string stored = names.getColumn(0).getString();
                const QString name = QString::fromStdString(stored);
                for (const QString& base : bases) {
                    // No base is the beginning of another, so a name gives at most one rename:
                    // "imageHistorys12.0" matches its own base only and becomes "imageHistorys12".
                    if (!name.startsWith(base)) continue;
                    if (auto integer = integerFormOfWholeNumberId(name.mid(base.size())))
                        renames.emplace_back(stored, key(base + *integer));
                }
            }
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read the entries' names: %1").arg(QString::fromUtf8(error.what())));
        return carried;
    }
    if (!renames.empty())
        db().waitCheckBeforeWriting(); // nothing is written into a file not known whole
    // Two old names can share a new one: "historys12.0" and "historys12.00" both go to
    // "historys12". The first is renamed if that name is free, and the second then finds it taken
    // and is merged into it.
    for (const auto& [from, to] : renames) {
        bool moved = false;
        try {
            moved = db().run([&](SQLite::Database& db) {
                // The write lock is taken before the kinds are read, so no other connection can
                // change either name between the check and the move. Each return without a commit
                // rolls back.
                SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
                const std::optional<bool> source = isListEntry(db, from);
                const std::optional<bool> target = isListEntry(db, to);
                if (!source)
                    return false;
                if (target && !(*source && *target))
                    return false; // two different values: both stay
                if (target) {
                    // Two lists: the carried elements first, without repeats.
                    // The target's elements are known by their value's text
                    // fingerprint; a match is compared as values, with the
                    // one target element it names.
                    const auto canonicalOf = [](std::string_view text, const json& value) {
                        // Text that parses is compared in its dumped form, so spacing and the
                        // order of an object's keys make no difference. Text that does not parse
                        // stands for itself.
                        return value.is_discarded() ? std::string(text) : value.dump();
                    };
                    // A multimap, because different texts may share a fingerprint. It keeps ids
                    // rather than texts, so a long target list is not held in memory whole.
                    std::unordered_multimap<uint64_t, int64_t> targetTexts;
                    readElements(db, to, 0, [&](int64_t id, std::string_view text) {
                        targetTexts.emplace(fingerprint(canonicalOf(text, parseJson(text, false))), id);
                        return true;
                    });
                    std::vector<int64_t> sourceIds;
                    std::vector<bool> repeated;
                    // Only decides, and changes nothing while the list is being read. The two
                    // vectors run in step: repeated[i] belongs to sourceIds[i].
                    readElements(db, from, 0, [&](int64_t id, std::string_view text) {
                        const json value = parseJson(text, false);
                        bool same = false;
                        const auto [begin, end] = targetTexts.equal_range(fingerprint(canonicalOf(text, value)));
                        // An equal fingerprint is only a hint; the target's text is read back and
                        // compared before the source's element counts as a repeat. The map holds
                        // the target's elements alone, so equal elements within the source are not
                        // matched with each other.
                        for (auto candidate = begin; candidate != end && !same; ++candidate) {
                            const std::string other = elementTextOf(db, candidate->second);
                            same = value.is_discarded() ? other == text : parseJson(other, false) == value;
                        }
                        sourceIds.push_back(id);
                        repeated.push_back(same);
                        return true;
                    });
                    // An empty target gives 0 here rather than null, so the places below are
                    // worked out the same way for it.
                    SQLite::Statement first(db, "SELECT COALESCE(MIN(position), 0) FROM elements WHERE list = ? AND kept = 0");
                    first.bind(1, to);
                    first.executeStep();
                    const int64_t carriedCount = std::count(repeated.begin(), repeated.end(), false);
                    int64_t firstPlace = first.getColumn(0).getInt64();
                    first.reset();
                    // No room before the first place (only a damaged file's
                    // list starts at the lowest number): the list's places
                    // are numbered again from 0 first.
                    if (firstPlace < std::numeric_limits<int64_t>::min() + carriedCount) {
                        numberPlacesAgain(db, to);
                        firstPlace = 0;
                    }
                    // The carried elements fill the places just before the target's first, in
                    // their old order. With a first place of 0 and three carried they get -3, -2
                    // and -1, and no target row has to move.
                    int64_t position = firstPlace - carriedCount;
                    SQLite::Statement move(db, "UPDATE elements SET list = ?, position = ? WHERE id = ?");
                    for (size_t i = 0; i < sourceIds.size(); ++i) {
                        if (repeated[i]) {
                            // The target already has this value, so the source's copy goes, its
                            // pieces along with its row.
                            deleteElementPieces(db, sourceIds[i]);
                            SQLite::Statement remove(db, "DELETE FROM elements WHERE id = ?");
                            remove.bind(1, sourceIds[i]);
                            remove.exec();
                            continue;
                        }
                        // The id stays the same, and pieces are keyed by id, so the element's text
                        // needs no rewriting.
                        move.bind(1, to);
                        move.bind(2, position++);
                        move.bind(3, sourceIds[i]);
                        move.exec();
                        move.reset();
                    }
                    SQLite::Statement remove(db, "DELETE FROM entries WHERE name = ?");
                    remove.bind(1, from);
                    remove.exec();
                } else {
                    SQLite::Statement rename(db, "UPDATE entries SET name = ? WHERE name = ?");
                    rename.bind(1, to);
                    rename.bind(2, from);
                    rename.exec();
                    // Elements refer to their list by name, so they must change in the same
                    // transaction as the entry or the renamed list would read as empty. Rows whose
                    // kept is not 0 stay under the old name.
                    SQLite::Statement elements(db, "UPDATE elements SET list = ? WHERE list = ? AND kept = 0");
                    elements.bind(1, to);
                    elements.bind(2, from);
                    elements.exec();
                }
                transaction.commit();
                return true;
            });
        } catch (const std::exception& error) {
            // Both names stay as they are, and the next start carries again.
            diagnostic(QStringLiteral("cannot carry \"%1\": %2")
                           .arg(QString::fromStdString(from), QString::fromUtf8(error.what())));
            // problemOf tells a database error by its code; another kind of exception is told as a
            // plain failure.
            db().tell(problemOf(error), QString::fromUtf8(error.what()));
            continue;
        }
        if (!moved)
            continue;
        // Forgotten only after the commit, since until then the old answers still hold. A new name
        // left in m_plain would make the list readers answer that it is no list without looking at
        // the disk.
        m_plain.erase(from);
        m_plain.erase(to);
        m_knownElements.clear();
        m_decodable.remove(QString::fromStdString(from));
        m_decodable.remove(QString::fromStdString(to));
        carried << QString::fromStdString(to);
    }
    return carried;
}
