#pragma once

#include "common/json_helpers.h"
#include "common/qstring_json.h"
#include "store/store_types.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {
class Keychain;
}
namespace SQLite {
class Database;
}
namespace prefs {
class Store;
}

struct TranslateSettingModel;
struct PictureHistoryModel;
struct DocumentTranslationModel;

// The typed preferences store: an SQLite database in the user's config folder
// ("preferences.sqlite"), one row per plain entry and one row per element of
// a stored list, so that a change writes the rows it changes and a read reads
// the entries asked for. Nothing is read at start beyond what is asked for:
// a plain entry is read at its first use and kept in memory; a list is read
// from the database at every read, element by element, and never kept.
//
// An element's text (compact JSON) is kept in pieces whose ends are chosen
// by the text's content (StoredText): rewriting an element that grew or
// changed in one place writes the pieces that differ, so a running session's
// saved entry costs what changed since its last write, not its length.
// Elements written one at a time (setListElement) and every change go to the
// database on the store's own thread, queued: the caller never waits for
// another program's lock (a change the lock or a full disk holds back is
// written from there as soon as the disk takes it). Reads run there too, in
// order, and wait for it. Each write is one transaction (write-ahead log): a
// kill at any moment leaves the last committed state.
//
// A document an earlier version kept ("preferences.json" beside the store)
// is carried into a new store at the first start, element by element; the
// document is then kept aside byte for byte as
// "preferences.json.carried-<time>". A kill during the carry-over leaves the
// document in place, so the next start carries it again. A document that is
// not a preferences document (or nests deeper than kMaxJsonDepth), and a
// database that SQLite refuses, are kept aside as "<file>.corrupt-<time>" and
// the store starts empty; a database damaged past its schema is made again
// from every row that reads, the damaged file kept aside once. A stored text that does not parse, or does not
// decode as its key's type, reads as absent (the key's default); before a
// write replaces such an entry, its original is kept in the store's
// "undecodable" section (keptUndecodable) so that no stored list is lost.
// The secrets "login_token" and "login_pwd" live in the keychain, never in
// the store.
class Defaults {
public:
    // A key whose reads give `defaultValue` while the entry is absent.
    template <class T>
    struct Key {
        QString name;
        T defaultValue{};
    };
    // A key whose value may be absent; writing std::nullopt removes the entry.
    template <class T>
    struct OptionalKey {
        QString name;
    };

    // `filePath` is the store's database; the document an earlier version
    // kept is looked for beside it (earlierDocumentPath).
    Defaults(QString filePath, platform::Keychain& keychain);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The process's store over defaultFilePath() and platform::Keychain::shared().
    static Defaults& shared();
    // Replaces the process's store (tests point it at a temporary file).
    static void setShared(std::unique_ptr<Defaults> defaults);
    // "<generic config folder>/tolkaro/preferences.sqlite".
    static QString defaultFilePath();
    // "preferences.json" in the folder of `storePath`: the document earlier
    // versions kept, carried into the store at its first start.
    static QString earlierDocumentPath(const QString& storePath) { return prefs::earlierDocumentPath(storePath); }

    const QString& filePath() const { return m_filePath; }

    // Typed access.
    template <class T>
    T get(const Key<T>& key) {
        if (auto stored = decode<T>(key.name))
            return std::move(*stored);
        return key.defaultValue;
    }
    template <class T>
    std::optional<T> get(const OptionalKey<T>& key) {
        return decode<T>(key.name);
    }
    template <class T>
    void set(const Key<T>& key, const std::type_identity_t<T>& value) {
        store<T>(key.name, value);
    }
    template <class T>
    void set(const OptionalKey<T>& key, const std::optional<std::type_identity_t<T>>& value) {
        if (value)
            store<T>(key.name, *value);
        else
            removeObject(key.name);
    }

    // Plain entries (strings and numbers without a typed key).
    std::optional<QString> string(const QString& name);
    std::optional<double> number(const QString& name);
    // The same as string() reads it, for a caller that must not wait for
    // the store's thread (the main thread, while a long listing or a store
    // made again keeps that thread busy): a value read before, or this
    // run's value, is given at once, here; any other is read on the store's
    // thread, after what was asked of it before, and `done` has it there.
    // A caller on the main thread takes it back to it from `done`.
    void stringLater(const QString& name, std::function<void(std::optional<QString>)> done);
    void setValue(const QString& name, const QString& value);
    void setValue(const QString& name, double value);
    void setValue(const QString& name, int value);
    void removeObject(const QString& name);

    // The name of a per-user key: `base` followed by the stored profile's
    // "userId" (the bare base word while no profile is stored).
    QString perUserKeyName(const QString& base);

    // A profile stored before ids were read as integers may keep a whole
    // number with a zero fraction as its id ("987.0"), and per-user keys were
    // named with it ("historys987.0"). Carries the stored profile's id and
    // every per-user key so named to the integer form ("987"), keeping what
    // is already stored under the integer name: two lists are joined (the
    // carried elements first, without repeats); of two other values the one
    // under the integer name stays and the other keeps its old name. Runs at
    // every start before anything reads a per-user key; does nothing once
    // carried, and then reads nothing but the entries' names and the
    // profile. Returns the names carried to.
    QStringList carryWholeNumberUserIds();
    // The integer form of an id written as a whole number with a zero
    // fraction ("987.0" gives "987"); none for any other text.
    static std::optional<QString> integerFormOfWholeNumberId(const QString& id);

    // Per-user keys, named for the profile stored in shared() at the call.
    // The history list's element type belongs to the history store.
    template <class T>
    static Key<std::vector<T>> historysKey() {
        return {shared().perUserKeyName(QStringLiteral("historys")), {}};
    }
    static OptionalKey<TranslateSettingModel> translateSettingKey();
    static Key<std::vector<PictureHistoryModel>> imageHistorysKey();
    static OptionalKey<DocumentTranslationModel> docmentHistorysKey();

    // The originals of an entry that failed to decode, as kept aside, oldest
    // first (an original that is not JSON at all is given as its text).
    std::optional<nlohmann::json> keptUndecodable(const QString& name);

    // ---- when changes cannot be kept (store_types.h) ---------------------
    using WriteProblem = prefs::WriteProblem;
    using WriteProblemHandler = prefs::WriteProblemHandler;
    static void setWriteProblemHandler(WriteProblemHandler handler, std::function<void()> allWritten = {}) {
        prefs::setWriteProblemHandler(std::move(handler), std::move(allWritten));
    }
    static WriteProblem writeProblemOf(int sqliteErrorCode) { return prefs::writeProblemOf(sqliteErrorCode); }

    // ---- when what is stored is damaged (store_types.h) -----------------
    using DamageLoss = prefs::DamageLoss;
    using DamageHandler = prefs::DamageHandler;
    static void setDamageHandler(DamageHandler handler) { prefs::setDamageHandler(std::move(handler)); }
    // Whose lists' elements a store made again finds (store_types.h).
    using ListOwner = prefs::ListOwner;
    static void setListOwners(std::vector<ListOwner> owners) { prefs::setListOwners(std::move(owners)); }

    // ---- lists written one element at a time ----------------------------
    // The texts of list elements as the store keeps them (store_types.h).
    using StoredText = prefs::StoredText;
    using ElementText = prefs::ElementText;
    static ElementText elementText(const nlohmann::json& element) { return prefs::elementText(element); }
    static ElementText elementText(const nlohmann::json& element, const std::string& listKey, size_t count,
                                   const std::function<nlohmann::json(size_t)>& item) {
        return prefs::elementText(element, listKey, count, item);
    }
    static std::optional<std::string> fileNameOf(const nlohmann::json& element) { return prefs::fileNameOf(element); }
    enum class ElementWrite { replaced, appended, missing };
    // Puts `text` in place of the element of list `name` whose "fileName" is
    // `fileName`. Without such an element it is appended when
    // `appendWhenMissing`, else nothing changes (missing). A stored value
    // that is not a list is kept in the "undecodable" section and replaced
    // by a new list. The element is written on the store's thread: the call
    // costs neither the element's text nor the disk. The answer is what the
    // write is to do; whether it reached the disk, lastElementWrite tells.
    ElementWrite setListElement(const QString& name, const QString& fileName, ElementText text,
                                bool appendWhenMissing);
    // What became of the last write asked of an element by setListElement
    // (prefs::ElementWriteState says each outcome).
    using ElementWriteState = prefs::ElementWriteState;
    ElementWriteState lastElementWrite(const QString& name, const QString& fileName);
    // What the last write of the element met when it did not reach the disk
    // (waiting or notWritten); none once it is on disk.
    std::optional<WriteProblem> lastElementProblem(const QString& name, const QString& fileName);
    // ---- reading a long list by its elements' ends ------------------------
    // What forEachElementEnds hands over of one element: its first pieces,
    // at least `atLeast` bytes of text, and its last pieces, at least as many
    // and none of the first ones; or, for an element too short for that or
    // when asked, its whole text as `head`.
    struct ElementEnds {
        int64_t element = 0;    // where the store keeps it, for listElementText (below zero: this
                                // run's value, not on disk yet)
        std::string_view head;  // the text from its start
        std::string_view tail;  // the text up to its end, none of `head`'s; empty when `whole`
        bool whole = false;     // `head` is the whole text
    };
    enum class EndsAnswer { next, whole, stop };
    // Hands the ends of each element of the list under `name` to `take`, in
    // order; `take` answers whole to have the same element again with its
    // whole text, stop to end the read. A reader that needs a few members
    // of each element reads what it needs, not the elements' texts.
    // False when the entry is not a list as stored (absent, plain, or read
    // before as plain in this process) or the database fails.
    bool forEachElementEnds(const QString& name, size_t atLeast,
                            const std::function<EndsAnswer(const ElementEnds&)>& take);
    // The same without waiting for the disk: `take` and then `done` (with
    // what forEachElementEnds returns) run on the store's thread after what
    // was asked of the store before, unless the answer is known here (this
    // run's value not on disk yet, a name that is no list): then here, before
    // this returns. A caller on the main thread takes the outcome back to
    // it from `done`; `take` must not touch what the main thread changes.
    void forEachElementEndsLater(const QString& name, size_t atLeast, std::function<EndsAnswer(const ElementEnds&)> take,
                                 std::function<void(bool)> done);
    // The text of the element forEachElementEnds named `element`; none when
    // the list under `name` no longer holds it (a list written whole since
    // holds new elements; an element written one at a time stays the same).
    std::optional<std::string> listElementText(const QString& name, int64_t element);
    // ---- removing one element of a long list ------------------------------
    enum class ElementRemoval {
        removed,                  // the element named is gone from the list, on disk
        removedFromRewrittenList, // the same, but the list was written whole since the
                                  // element was named: the names a reader took are stale
        gone,                     // the list holds no such element: nothing changed
        notWritten,               // the disk did not take the removal (another connection's
                                  // lock held past the busy wait, a full disk, a store
                                  // that takes no writes): the element stays
    };
    // Removes one element from the list under `name`: the one
    // forEachElementEnds named `element`, provided it still holds `fileName`
    // as its "fileName" (empty: one that holds none, or an empty one). When
    // the list no longer holds that element (a list written whole since
    // holds new ones) and `fileName` is not empty, the first element that
    // holds `fileName` goes instead; an element without a name is known by
    // `element` alone. Every other element stays as it is, byte for byte,
    // unreadable ones included. Runs on the store's thread after the writes
    // asked before it, in one transaction that reads and writes that element
    // only; the call waits for it, as the caller tells the user the outcome.
    ElementRemoval removeListElement(const QString& name, int64_t element, const QString& fileName);
    // The same without waiting for the disk: `done` has the outcome on the
    // store's thread once the transaction ended, after what was asked of
    // the store before, unless the answer is known here (a name that is no
    // list, this run's value not on disk yet): then here, before this
    // returns. A caller on the main thread takes the outcome back to it
    // from `done`.
    void removeListElementLater(const QString& name, int64_t element, const QString& fileName,
                                std::function<void(ElementRemoval)> done);
    // Adds `text` at the end of the list under `name` as one element named
    // `fileName`, whatever else the list holds (an element of the same name,
    // readable or not, stays as it is); an absent list is made. Runs on the
    // store's thread in one transaction; true once on disk. False when the
    // disk did not take it, or the entry is stored as something other than a
    // list: nothing changed then.
    bool appendListElement(const QString& name, const QString& fileName, ElementText text);
    // The same without waiting for the disk: `done` has the outcome on the
    // store's thread once the transaction ended, after what was asked of
    // the store before (once the start's check ended), unless the answer is
    // known here (a secret, no text, this run's value not on disk yet):
    // then here, before this returns. A caller on the main thread takes the
    // outcome back to it from `done`, and asks a read of the list after it.
    void appendListElementLater(const QString& name, const QString& fileName, ElementText text,
                                std::function<void(bool)> done);
    // Moves every live element of the list under `from` past the last of
    // the list under `to`, in their order, and removes `from` once it holds
    // none: a store made again while no profile read keeps the elements of
    // a per-user list whose account it could not tell under the list's bare
    // word, which no page reads, and the next account that signs in takes
    // them. Runs on the store's thread in one transaction, after what was
    // asked of the store before (once the start's check ended); the user is
    // told through the damage handler where any were taken. Nothing is
    // taken while this run's value of either is not on disk yet: a later
    // call takes them.
    void takeListElementsLater(const QString& from, const QString& to);

    // Returns once every write started so far is on disk or known not to
    // be (refused, a full disk, a lock held past the busy wait); what the
    // disk did not take earlier is tried again first.
    void waitForWrites();
    // Returns once every write started so far was tried once: it is on
    // disk, refused, or kept for the store's thread to write once the disk
    // takes it. Waits for another program's lock a moment at most.
    void waitForTries();
    // Opens the store where no read opened it yet, and returns once the
    // start's check of the whole file (on a thread of its own) ended and
    // what it found was handled: the store made again and the damage said.
    void waitForStartCheck();
    // Returns once the start's check has read the whole file and handed
    // what it found to the store's thread, which may not have acted on it
    // yet (a test that holds that thread).
    void waitForStartCheckRead();
    // How many calls that write wait for the start's check now (a test that
    // holds the check).
    int callsWaitingForStartCheck();
    // How long a write waits for another connection's lock before it counts
    // as held back and the program is told (5 s unless set; tests shorten
    // it). Held-back writes are tried again in the background meanwhile and
    // after, never on the main thread.
    static void setBusyWaitMs(int ms) { prefs::setBusyWaitMs(ms); }
    static int busyWaitMs() { return prefs::busyWaitMs(); }
    // Whether the store's first use waits for the start's check of the
    // whole file (tests); the program's start does not.
    static void setStartCheckAwaited(bool awaited) { prefs::setStartCheckAwaited(awaited); }
    // How long the end of a run waits for another connection's lock to
    // write what the disk has not taken yet; well within the quit deadline.
    static constexpr int kLastWriteWaitMs = 1000;
    // The entries and elements this run changed that are not on disk yet.
    QStringList notWrittenYet();
    // At the end of a run, before the quit's deadline: tries once more what
    // the disk has not taken, waiting at most kLastWriteWaitMs for another
    // program's lock, and says in the log what is lost with this run. The
    // destructor does the same for what changed after.
    void endRun();
    // How long the last background write of an element took, in ms.
    double lastBackgroundWriteMs() const;

    // For tests that kill a writer in the middle of a write: called on the
    // store's thread after each piece an element write puts in the database,
    // inside the write's transaction, with the pieces written so far.
    static void setPieceWrittenHook(std::function<void(size_t)> hook) { prefs::setPieceWrittenHook(std::move(hook)); }

private:
    template <class T>
    struct IsList : std::false_type {};
    template <class E, class A>
    struct IsList<std::vector<E, A>> : std::true_type {};

    // What forEachElement found under a name.
    enum class ListRead { notAList, read, stopped };

    template <class T>
    std::optional<T> decode(const QString& name) {
        if constexpr (IsList<T>::value) {
            // A stored list is read and decoded one element at a time: a long
            // list never exists as one tree of JSON values, nor as one text.
            T value;
            std::string reason;
            const ListRead read = forEachElement(name, [&](std::string_view text) {
                try {
                    // The parse belongs inside: an element that does not parse
                    // makes the list undecodable like one that does not decode.
                    const nlohmann::json one = parseJson(text);
                    value.push_back(one.template get<typename T::value_type>());
                    return true;
                } catch (const nlohmann::json::exception& error) {
                    reason = error.what();
                    return false;
                }
            });
            if (read == ListRead::stopped) {
                undecodable(name, reason.c_str());
                return std::nullopt;
            }
            if (read == ListRead::read) {
                m_decodable.insert(name);
                return value;
            }
        }
        auto raw = entry(name);
        if (!raw)
            return std::nullopt;
        try {
            T value = raw->template get<T>();
            m_decodable.insert(name);
            return value;
        } catch (const nlohmann::json::exception& error) {
            undecodable(name, error.what());
            return std::nullopt;
        }
    }
    template <class T>
    void store(const QString& name, const T& value) {
        if (!m_decodable.contains(name) && !isSecret(name)) {
            // Never seen to decode in this process: check before replacing it
            // (a failure keeps the original aside).
            (void)decode<T>(name);
        }
        if constexpr (IsList<T>::value) {
            std::vector<ListElement> elements;
            elements.reserve(value.size());
            for (const auto& element : value) {
                const nlohmann::json one(element);
                elements.push_back({elementText(one), fileNameOf(one)});
            }
            setList(name, std::move(elements));
        } else {
            setEntry(name, nlohmann::json(value));
        }
        m_decodable.insert(name);
    }

    // The entry under `name`, a list put together as one array; none when
    // absent or when its text does not parse (kept aside then).
    std::optional<nlohmann::json> entry(const QString& name);
    // The entry as read before (m_plain), once what another copy of the
    // program or a store made again changed is forgotten; null when it was
    // not read yet.
    const std::optional<nlohmann::json>* entryReadBefore(const std::string& stored);
    // Hands the text of each element of the list under `name` to `take`, in
    // order, until `take` returns false.
    ListRead forEachElement(const QString& name, const std::function<bool(std::string_view)>& take);
    void setEntry(const QString& name, const nlohmann::json& value);
    using ListElement = prefs::ListElement;
    void setList(const QString& name, std::vector<ListElement> elements);
    // Keeps the stored original of `name` aside (a list's elements each
    // once, by their text); false when that could not be written (nothing
    // may replace the original until it is).
    bool undecodable(const QString& name, const char* reason);

    using Unwritten = prefs::Unwritten;
    // Hands this run's value of `stored` to the store's thread, which
    // writes it in a transaction of its own, at once or, while the disk does
    // not take it, as soon as it does; the main thread never waits for it.
    void writeUnwritten(const std::string& stored);
    // Forgets the values the store's thread has written since.
    void forgetWritten();
    // Before a read of `stored` while this run's value of it waits to be
    // written: the write is tried first.
    void settleForRead(const std::string& stored);
    bool isSecret(const QString& name) const;
    std::optional<QString> secret(const QString& name);
    void setSecret(const QString& name, const std::optional<QString>& value);

    using Store = prefs::Store;
    Store& db();
    void forEachElementEndsLater(const QString& name, size_t atLeast, std::function<EndsAnswer(const ElementEnds&)> take,
                                 std::function<void(bool)> done, bool later);

    QString m_filePath;
    platform::Keychain& m_keychain;
    std::unique_ptr<Store> m_store;                                     // opened at the first use
    std::map<std::string, std::optional<nlohmann::json>> m_plain;       // plain entries read so far
    uint64_t m_madeAgainSeen = 0; // the store's madeAgain() when m_plain was last known good
    std::set<std::pair<std::string, std::string>> m_knownElements;      // (list, fileName) known to be stored
    std::map<std::string, Unwritten> m_unwritten;                       // this run's values not on disk yet
    uint64_t m_changes = 0;                                             // the run's changes so far
    std::optional<uint64_t> m_changesAtEnd;                             // of the last endRun()
    QSet<QString> m_decodable;                                          // entries known to decode
    QHash<QString, std::optional<QString>> m_secrets;                   // keychain reads, cached
};
