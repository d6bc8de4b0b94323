// Elements a store made again kept under a per-user list's bare word (no
// profile read, so no account could be told for them): the next account
// that signs in takes them, as the history gives its rows of no owner to
// the account signed in.

#include "store/defaults.h"
#include "store/preferences_store.h"

#include <SQLiteCpp/Transaction.h>

#include <limits>

using namespace prefs;

namespace {

// Moves the live elements of `from` past the last of `to`, in their order,
// in one transaction; the number moved.
int takeElementsIn(SQLite::Database& db, const std::string& from, const std::string& to) {
    {
        // Read first: the write lock is asked for only where there is
        // something to take (most listings find nothing).
        SQLite::Statement any(db, "SELECT EXISTS(SELECT 1 FROM elements WHERE list = ? AND kept = 0)");
        any.bind(1, from);
        if (!any.executeStep() || any.getColumn(0).getInt() == 0)
            return 0;
    }
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    const std::optional<bool> source = isListEntry(db, from);
    const std::optional<bool> target = isListEntry(db, to);
    if (!source || !*source || (target && !*target))
        return 0; // nothing to take, or a value of another kind under the user's name: both stay
    std::vector<int64_t> ids;
    {
        SQLite::Statement read(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
        read.bind(1, from);
        while (read.executeStep())
            ids.push_back(read.getColumn(0).getInt64());
    }
    const auto lastOf = [&] {
        SQLite::Statement last(db, "SELECT MAX(position) FROM elements WHERE list = ? AND kept = 0");
        last.bind(1, to);
        last.executeStep();
        return last.getColumn(0).isNull() ? std::optional<int64_t>() : std::optional(last.getColumn(0).getInt64());
    };
    std::optional<int64_t> last = lastOf();
    if (last && *last > std::numeric_limits<int64_t>::max() - int64_t(ids.size())) {
        numberPlacesAgain(db, to);
        last = lastOf();
    }
    int64_t position = last ? *last + 1 : 0;
    SQLite::Statement move(db, "UPDATE elements SET list = ?, position = ? WHERE id = ?");
    for (const int64_t id : ids) {
        move.bind(1, to);
        move.bind(2, position++);
        move.bind(3, id);
        move.exec();
        move.reset();
    }
    if (!target)
        makeListEntry(db, to);
    SQLite::Statement left(db, "SELECT EXISTS(SELECT 1 FROM elements WHERE list = ?)");
    left.bind(1, from);
    left.executeStep();
    if (left.getColumn(0).getInt() == 0) {
        SQLite::Statement remove(db, "DELETE FROM entries WHERE name = ?");
        remove.bind(1, from);
        remove.exec();
    }
    transaction.commit();
    return int(ids.size());
}

} // namespace

void Defaults::takeListElementsLater(const QString& from, const QString& to) {
    const std::string source = from.toStdString();
    const std::string target = to.toStdString();
    const auto unwritten = [&](const std::string& name) {
        const auto found = m_unwritten.find(name);
        return found != m_unwritten.end() && found->second.kind != Unwritten::Kind::none;
    };
    if (source == target || isSecret(from) || isSecret(to) || unwritten(source) || unwritten(target))
        return; // this run's values first: taken at a later call
    // Read from the disk from now on: what was read of either before may no
    // longer hold.
    m_plain.erase(source);
    m_plain.erase(target);
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == source; });
    Store& store = db();
    store.laterWrite(
        [source, target, to](SQLite::Database& db) {
            const int taken = takeElementsIn(db, source, target);
            if (taken > 0) {
                diagnostic(QStringLiteral("%1 elements of \"%2\", whose account a store made again could not tell, "
                                          "taken into \"%3\"")
                               .arg(taken)
                               .arg(QString::fromStdString(source), to));
                tellDamage(QStringLiteral("%1中有 %2 项此前未能确定原属哪个账号，已归入当前账号。")
                               .arg(userWordsFor(to))
                               .arg(taken),
                           DamageLoss::nothing);
            }
        },
        [](const SQLite::Exception& error) {
            diagnostic(QStringLiteral("cannot take the elements of no account: %1").arg(QString::fromUtf8(error.what())));
        });
}
