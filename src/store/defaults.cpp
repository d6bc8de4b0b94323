#include "store/defaults.h"

#include "store/defaults_internal.h"
#include "store/preferences_store.h"
#include "platform/keychain/keychain.h"

#include <QStandardPaths>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <tuple>
#include <utility>

using namespace prefs;
using nlohmann::json;

namespace {

const QString kLoginToken = QStringLiteral("login_token");
const QString kLoginPwd = QStringLiteral("login_pwd");

std::unique_ptr<Defaults>& sharedSlot() {
    static std::unique_ptr<Defaults> slot;
    return slot;
}

} // namespace

// ---- Defaults ----------------------------------------------------------------------

Defaults::Defaults(QString filePath, platform::Keychain& keychain)
    : m_filePath(std::move(filePath)), m_keychain(keychain) {}

Defaults::~Defaults() { endRun(); }

void Defaults::endRun() {
    // Once per run, unless values changed since.
    if (!m_store || m_changesAtEnd == m_changes)
        return;
    m_changesAtEnd = m_changes;
    // The last chance for what the disk did not take in this run, bounded
    // well within the quit's deadline: what is still not written is named.
    const QStringList lost = m_store->lastTry(kLastWriteWaitMs);
    forgetWritten();
    if (!lost.isEmpty())
        diagnostic(QStringLiteral("%1 changes could not be written and are lost with this run: %2")
                       .arg(lost.size())
                       .arg(lost.join(QStringLiteral(", "))));
}

Defaults& Defaults::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Defaults>(defaultFilePath(), platform::Keychain::shared());
    return *slot;
}

void Defaults::setShared(std::unique_ptr<Defaults> defaults) { sharedSlot() = std::move(defaults); }

QString Defaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolkaro/preferences.sqlite");
}

Defaults::Store& Defaults::db() {
    if (!m_store)
        m_store = std::make_unique<Store>(m_filePath);
    return *m_store;
}

void Defaults::waitForWrites() {
    if (!m_store)
        return;
    m_store->waitSettled();
    forgetWritten();
}

void Defaults::waitForStartCheck() { db().waitStartCheck(); }
void Defaults::waitForStartCheckRead() { db().waitCheckRead(); }
int Defaults::callsWaitingForStartCheck() { return db().callersWaitingForCheck(); }

void Defaults::waitForTries() {
    if (!m_store)
        return;
    m_store->waitIdle();
    forgetWritten();
}

QStringList Defaults::notWrittenYet() { return m_store ? m_store->kept() : QStringList(); }

Defaults::ElementWriteState Defaults::lastElementWrite(const QString& name, const QString& fileName) {
    return m_store ? m_store->elementState(key(name), fileName.toStdString()) : ElementWriteState::onDisk;
}

std::optional<Defaults::WriteProblem> Defaults::lastElementProblem(const QString& name, const QString& fileName) {
    return m_store ? m_store->elementProblem(key(name), fileName.toStdString()) : std::nullopt;
}

void Defaults::writeUnwritten(const std::string& stored) {
    // Stamped before the written values are forgotten: the caller changed
    // this value in place, and a write of its earlier content that ended
    // meanwhile must not take the change with it.
    if (const auto value = m_unwritten.find(stored); value != m_unwritten.end()) {
        value->second.seq = ++m_changes;
        db().postValue(stored, value->second);
    }
    forgetWritten();
}

void Defaults::settleForRead(const std::string& stored) {
    if (!m_store || !m_unwritten.contains(stored))
        return;
    // A list written a moment ago is read from the disk once its write was
    // tried (the try waits for another program's lock a moment only), so
    // that its elements are named by where the disk keeps them; held back,
    // it is read from this run's value.
    m_store->waitIdle();
    forgetWritten();
}

void Defaults::forgetWritten() {
    if (!m_store)
        return;
    const std::vector<std::string> changedElsewhere =
        m_store->anyChangedElsewhere() ? m_store->takeChangedElsewhere() : std::vector<std::string>();
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        if (it->second.seq != 0 && m_store->writtenSeq(it->first) >= it->second.seq)
            it = m_unwritten.erase(it);
        else
            ++it;
    }
    // Another copy's change took the place of this run's held-back one: the
    // entry reads from the disk again, unless this run changed it once more.
    for (const std::string& name : changedElsewhere) {
        if (!m_unwritten.contains(name))
            m_plain.erase(name);
    }
}

double Defaults::lastBackgroundWriteMs() const { return m_store ? m_store->lastWriteMs() : 0.0; }

std::optional<json> Defaults::entry(const QString& name) {
    if (isSecret(name)) {
        auto value = secret(name);
        return value ? std::optional<json>(json(*value)) : std::nullopt;
    }
    const std::string stored = key(name);
    if (const std::optional<json>* cached = entryReadBefore(stored))
        return *cached;
    settleForRead(stored);
    if (auto unwritten = m_unwritten.find(stored);
        unwritten != m_unwritten.end() && unwritten->second.kind == Unwritten::Kind::list) {
        json array = json::array();
        try {
            for (const ListElement& element : unwritten->second.list)
                array.push_back(parseJson(element.text->text()));
        } catch (const json::exception&) {
            return std::nullopt; // this run's own texts: only one nested too deep to read
        }
        return array;
    }
    const auto known = m_knownElements.lower_bound({stored, std::string()});
    const bool elementsAsked = known != m_knownElements.end() && known->first == stored;
    // The store is made again on its thread (damage the start's check found
    // past the settings): a plain setting is read from the settings known
    // whole meanwhile, not after the rebuild.
    if (const auto aside = db().settingWhileMadeAgain(stored)) {
        std::optional<json> value;
        bool decodes = true;
        if (*aside) {
            try {
                value = parseJson(**aside);
            } catch (const json::exception&) {
                decodes = false; // read on the store's thread, and kept aside there
            }
        }
        if (decodes) {
            if (!(elementsAsked && !value))
                m_plain[stored] = value;
            return value;
        }
    }
    struct Read {
        bool list = false;
        std::optional<json> value;
        std::string failure;
    };
    Read read;
    try {
        read = db().run([&](SQLite::Database& db) {
            Read result;
            // What the run wrote of the list and the disk has not taken yet
            // is read with it; a list it makes takes the place of an absent
            // or plain value, as on disk once written.
            const HeldElements held = m_store->heldIn(db, stored);
            SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
            query.bind(1, stored);
            const bool found = query.executeStep();
            if (!found && !held.appends())
                return result;
            try {
                if (found && query.getColumn(0).getInt() == 0 && !held.appends()) {
                    result.value = parseJson(blobOf(query.getColumn(1)));
                    return result;
                }
                result.list = true;
                json array = json::array();
                readElementsAsWritten(db, stored, held, [&](int64_t, std::string_view text) {
                    array.push_back(parseJson(text));
                    return true;
                });
                result.value = std::move(array);
            } catch (const json::exception& error) {
                result.value.reset();
                result.failure = error.what();
            }
            return result;
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    if (!read.failure.empty()) {
        undecodable(name, read.failure.c_str());
        return std::nullopt;
    }
    // Not kept as absent while an element written one at a time may still
    // make the list (its write waits for the disk): it reads as that list
    // once it is there.
    if (!read.list && !(elementsAsked && !read.value))
        m_plain[stored] = read.value;
    return read.value;
}

const std::optional<json>* Defaults::entryReadBefore(const std::string& stored) {
    if (m_store && m_store->anyChangedElsewhere())
        forgetWritten();
    if (m_store && m_store->madeAgain() != m_madeAgainSeen) {
        // What was read before the store was made again may have been read
        // through a damaged page (an index read an entry as absent): read
        // again, but for this run's own values still on their way.
        m_madeAgainSeen = m_store->madeAgain();
        std::erase_if(m_plain, [&](const auto& entry) { return !m_unwritten.contains(entry.first); });
    }
    const auto cached = m_plain.find(stored);
    return cached != m_plain.end() ? &cached->second : nullptr;
}

void Defaults::setEntry(const QString& name, const json& value) {
    if (isSecret(name)) {
        if (!value.is_string()) {
            diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
            return;
        }
        setSecret(name, QString::fromStdString(value.get<std::string>()));
        return;
    }
    if (value.is_array()) {
        // Any array is kept as a list, whatever the key's type: element by
        // element, and joined or written one element at a time like any list.
        std::vector<ListElement> elements;
        elements.reserve(value.size());
        for (const json& element : value)
            elements.push_back({elementText(element), fileNameOf(element)});
        setList(name, std::move(elements));
        return;
    }
    const std::string stored = key(name);
    m_plain[stored] = value;
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    Unwritten& unwritten = m_unwritten[stored];
    unwritten.kind = Unwritten::Kind::plain;
    unwritten.plain = value.dump();
    unwritten.list.clear();
    writeUnwritten(stored);
}

void Defaults::setList(const QString& name, std::vector<ListElement> elements) {
    if (isSecret(name)) {
        diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
        return;
    }
    const std::string stored = key(name);
    m_plain.erase(stored);
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    Unwritten& unwritten = m_unwritten[stored];
    unwritten.kind = Unwritten::Kind::list;
    unwritten.plain.clear();
    unwritten.list = std::move(elements);
    writeUnwritten(stored);
}

Defaults::ElementWrite Defaults::setListElement(const QString& name, const QString& fileName, ElementText text,
                                                bool appendWhenMissing) {
    if (isSecret(name))
        return ElementWrite::missing;
    const std::string list = key(name);
    const std::string wanted = fileName.toStdString();
    forgetWritten();
    if (auto unwritten = m_unwritten.find(list); unwritten != m_unwritten.end() &&
                                                 unwritten->second.kind != Unwritten::Kind::none) {
        // This run's value of the list is not on disk yet: the element goes
        // into it, and is written with it.
        Unwritten& value = unwritten->second;
        if (value.kind == Unwritten::Kind::list) {
            const auto same = std::find_if(value.list.begin(), value.list.end(), [&](const ListElement& element) {
                return element.fileName == wanted;
            });
            if (same != value.list.end()) {
                same->text = std::move(text);
                db().elementHeld(list, wanted);
                writeUnwritten(list);
                return ElementWrite::replaced;
            }
        }
        if (!appendWhenMissing)
            return ElementWrite::missing;
        if (value.kind != Unwritten::Kind::list) {
            // Not a list in this run: a list takes its place, as on disk,
            // and reads as that list from now on.
            value.keepAside = value.keepAside || value.kind == Unwritten::Kind::plain;
            value.kind = Unwritten::Kind::list;
            value.plain.clear();
            value.list.clear();
            m_plain.erase(list);
        }
        value.list.push_back({std::move(text), wanted});
        db().elementHeld(list, wanted);
        writeUnwritten(list);
        return ElementWrite::appended;
    }
    const auto known = std::make_pair(list, wanted);
    if (m_knownElements.contains(known)) {
        // Known to be stored when last written: unless that write did not
        // happen, or found the element gone.
        const ElementWriteState last = db().elementState(list, wanted);
        if (last == ElementWriteState::notWritten || last == ElementWriteState::missing)
            m_knownElements.erase(known);
    }
    if (!m_knownElements.contains(known)) {
        enum class Found { element, noElement, plain, absent };
        Found found = Found::absent;
        try {
            found = db().run([&](SQLite::Database& db) {
                const std::optional<bool> isList = isListEntry(db, list);
                if (!isList)
                    return Found::absent;
                if (!*isList)
                    return Found::plain;
                SQLite::Statement find(db, "SELECT 1 FROM elements WHERE list = ? AND kept = 0 AND fileName = ? LIMIT 1");
                find.bind(1, list);
                find.bind(2, wanted);
                return find.executeStep() ? Found::element : Found::noElement;
            });
        } catch (const std::exception& error) {
            // Not known whether the element is there: nothing is written, and
            // the writer learns so (not a deletion).
            diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
            db().elementHeld(list, wanted, false);
            return appendWhenMissing ? ElementWrite::appended : ElementWrite::replaced;
        }
        if (found != Found::element) {
            if (!appendWhenMissing)
                return ElementWrite::missing;
            // Not a list: the original is kept aside before a list takes its
            // place (the element's write makes the list); never replaced
            // while that cannot be written.
            if (found == Found::plain && !undecodable(name, "the stored value is not a list")) {
                // The list, this element alone, takes the plain value's
                // place once its original is kept aside: both are written
                // together, as soon as the disk takes them.
                Unwritten& value = m_unwritten[list];
                value.keepAside = true;
                value.kind = Unwritten::Kind::list;
                value.plain.clear();
                value.list = {{std::move(text), wanted}};
                m_plain.erase(list);
                db().elementHeld(list, wanted);
                writeUnwritten(list);
                return ElementWrite::appended;
            }
            m_plain.erase(list);
            m_knownElements.insert(known);
            db().post({list, wanted, std::move(text), true});
            return ElementWrite::appended;
        }
        m_knownElements.insert(known);
    }
    db().post({list, wanted, std::move(text), appendWhenMissing});
    return ElementWrite::replaced;
}

void Defaults::removeObject(const QString& name) {
    m_decodable.remove(name);
    if (isSecret(name)) {
        setSecret(name, std::nullopt);
        return;
    }
    const std::string stored = key(name);
    if (auto cached = m_plain.find(stored); cached != m_plain.end() && !cached->second)
        return; // known to be absent
    m_plain[stored] = std::nullopt;
    std::erase_if(m_knownElements, [&](const auto& known) { return known.first == stored; });
    Unwritten& unwritten = m_unwritten[stored];
    unwritten.kind = Unwritten::Kind::removed;
    unwritten.plain.clear();
    unwritten.list.clear();
    writeUnwritten(stored);
}

bool Defaults::undecodable(const QString& name, const char* reason) {
    if (isSecret(name))
        return true;
    const std::string stored = key(name);
    if (db().writesWaitForCheck()) {
        // The file is not known whole yet (the start's check runs): a commit
        // now would go into a file that may be kept aside as damaged. The
        // original is kept aside once the check ended, as a write held
        // back is (on the store made again, where the check found damage).
        m_unwritten[stored].keepAside = true;
        writeUnwritten(stored);
        return false;
    }
    bool kept = false;
    try {
        kept = db().run([&](SQLite::Database& db) {
            // Another program's lock is waited for a moment only: the store's
            // thread keeps the original aside once it goes.
            LockWait wait(db, Store::kTryWaitMs);
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            const bool keptNow = keepAsideIn(db, stored);
            transaction.commit();
            return keptNow;
        });
    } catch (const std::exception& error) {
        // Kept aside with the next write of the entry, in its transaction.
        m_unwritten[stored].keepAside = true;
        diagnostic(QStringLiteral("cannot keep the original of \"%1\" aside: %2")
                       .arg(name, QString::fromUtf8(error.what())));
        // A lock is told by the store's thread once it holds past the busy wait.
        if (problemOf(error) != WriteProblem::busy)
            db().tell(problemOf(error), QString::fromUtf8(error.what()));
        writeUnwritten(stored);
        return false;
    }
    if (auto unwritten = m_unwritten.find(stored); unwritten != m_unwritten.end()) {
        unwritten->second.keepAside = false; // done
        if (unwritten->second.kind == Unwritten::Kind::none)
            m_unwritten.erase(unwritten);
    }
    if (kept)
        diagnostic(QStringLiteral("\"%1\" does not decode (%2); it reads as absent and its original is kept "
                                  "in the store's \"undecodable\" section")
                       .arg(name, QString::fromUtf8(reason)));
    return true;
}

std::optional<json> Defaults::keptUndecodable(const QString& name) {
    const std::string stored = key(name);
    // An original that does not parse is given as its text.
    const auto parsed = [](std::string_view text) {
        json value = parseJson(text, false);
        return value.is_discarded() ? json(std::string(text)) : value;
    };
    try {
        return db().run([&](SQLite::Database& db) -> std::optional<json> {
            SQLite::Statement query(db, "SELECT seq, value FROM kept WHERE name = ? ORDER BY seq");
            query.bind(1, stored);
            json kept = json::array();
            bool any = false;
            while (query.executeStep()) {
                any = true;
                if (!query.getColumn(1).isNull()) {
                    kept.push_back(parsed(blobOf(query.getColumn(1))));
                    continue;
                }
                json list = json::array();
                readElements(db, stored, query.getColumn(0).getInt64(), [&](std::string_view text) {
                    list.push_back(parsed(text));
                    return true;
                });
                kept.push_back(std::move(list));
            }
            return any ? std::optional<json>(std::move(kept)) : std::nullopt;
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

// ---- secrets ----------------------------------------------------------------

bool Defaults::isSecret(const QString& name) const { return name == kLoginToken || name == kLoginPwd; }

std::optional<QString> Defaults::secret(const QString& name) {
    auto cached = m_secrets.constFind(name);
    if (cached != m_secrets.constEnd())
        return *cached;
    const auto result = m_keychain.read(name);
    std::optional<QString> value;
    if (result.status == platform::Keychain::Status::ok)
        value = result.value;
    else if (result.status == platform::Keychain::Status::unavailable)
        diagnostic(QStringLiteral("keychain unavailable for \"%1\": %2").arg(name, result.error));
    m_secrets.insert(name, value);
    return value;
}

void Defaults::setSecret(const QString& name, const std::optional<QString>& value) {
    // The cache answers later reads in this run even when the keychain fails;
    // the secret is then not kept across runs, and never written to the store.
    m_secrets.insert(name, value);
    const QString error = value ? m_keychain.write(name, *value) : m_keychain.remove(name);
    if (!error.isEmpty())
        diagnostic(QStringLiteral("keychain refused \"%1\" (%2); kept for this run only").arg(name, error));
}

// ---- plain entries ----------------------------------------------------------

std::optional<QString> Defaults::string(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_string())
        return std::nullopt;
    return QString::fromStdString(raw->get<std::string>());
}

void Defaults::stringLater(const QString& name, std::function<void(std::optional<QString>)> done) {
    const auto asString = [](const std::optional<json>& raw) -> std::optional<QString> {
        if (!raw || !raw->is_string())
            return std::nullopt;
        return QString::fromStdString(raw->get<std::string>());
    };
    const std::string stored = key(name);
    if (isSecret(name) || entryReadBefore(stored))
        return done(string(name)); // answered here, without the store's thread
    if (m_unwritten.contains(stored))
        return done(std::nullopt); // this run's list, which no string is
    // Read as entry() reads a plain value; a list, or a text that does not
    // decode, is no string (string() keeps an undecodable one aside when it
    // reads it).
    db().later(
        [stored, asString, done](SQLite::Database& db) {
            std::optional<json> value;
            SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
            query.bind(1, stored);
            if (query.executeStep() && query.getColumn(0).getInt() == 0) {
                try {
                    value = parseJson(blobOf(query.getColumn(1)));
                } catch (const json::exception&) {
                }
            }
            done(asString(value));
        },
        [name, done](const SQLite::Exception& error) {
            diagnostic(QStringLiteral("cannot read \"%1\": %2").arg(name, QString::fromUtf8(error.what())));
            done(std::nullopt);
        });
}

std::optional<double> Defaults::number(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_number())
        return std::nullopt;
    return raw->get<double>();
}

void Defaults::setValue(const QString& name, const QString& value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, double value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, int value) { setEntry(name, json(value)); }
