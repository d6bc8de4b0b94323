#pragma once

#include "common/qstring_json.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct z_stream_s;

namespace platform {
class Keychain;
}

struct TranslateSettingModel;
struct PictureHistoryModel;
struct DocumentTranslationModel;

// The typed preferences store: one JSON document in the user's config folder.
//
// Every write replaces the document atomically (write a new file, then rename),
// so a crash in the middle of a write leaves the previous document. A list
// stored at the top level is held in memory as the text of each of its
// elements: one element can then be replaced without decoding or writing out
// the others again, and a long list costs its text, not a tree of values. A document
// that cannot be parsed is kept aside as "<file>.corrupt-<time>" and the store
// starts empty. An entry that does not decode as its key's type reads as absent
// (the key's default); before a write replaces such an entry, its original is
// kept in the document's "undecodable" section so that no stored list is lost.
// The secrets "login_token" and "login_pwd" live in the keychain, never in
// the document.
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

    Defaults(QString filePath, platform::Keychain& keychain);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The process's store over defaultFilePath() and platform::Keychain::shared().
    static Defaults& shared();
    // Replaces the process's store (tests point it at a temporary file).
    static void setShared(std::unique_ptr<Defaults> defaults);
    // "<generic config folder>/tolkaro/preferences.json".
    static QString defaultFilePath();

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
    // carried. Returns the names carried to.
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

    // The original of an entry that failed to decode, as kept aside.
    std::optional<nlohmann::json> keptUndecodable(const QString& name);

    // ---- lists written one element at a time ----------------------------
    // A piece of the document's text as it is kept in memory: a long one is
    // kept compressed (the saved copy of a long session would otherwise cost
    // as much as the session's rows themselves).
    class StoredText {
    public:
        explicit StoredText(std::string text);
        std::string text() const;
        void appendTo(std::string& out) const;
        // Hands the text to `put` in order, a long one in several pieces.
        void writeTo(const std::function<void(std::string_view)>& put) const;
        size_t size() const { return m_size; }

        // Makes one piece by piece: a long text is compressed as its pieces
        // come, so that its plain form never has to exist whole.
        class Builder {
        public:
            Builder();
            ~Builder();
            Builder(const Builder&) = delete;
            Builder& operator=(const Builder&) = delete;
            void append(std::string_view piece);
            StoredText finish();

        private:
            void deflateSome(std::string_view piece, bool last);
            std::string m_plain;
            QByteArray m_packed;
            std::unique_ptr<z_stream_s> m_stream;
            size_t m_size = 0;
        };

    private:
        StoredText() = default;
        std::string m_plain;
        QByteArray m_packed; // a zlib stream of the m_size bytes of text
        size_t m_size = 0;
    };
    // The text of one list element as the document holds it; pure, so any
    // thread may make it.
    using ElementText = std::shared_ptr<const StoredText>;
    static ElementText elementText(const nlohmann::json& element);
    // The same text for an element whose member `listKey` holds a long
    // array: the array's `count` items are asked for one at a time, in
    // order, in place of what `element` holds under `listKey`, so the whole
    // element never exists as one tree of values.
    static ElementText elementText(const nlohmann::json& element, const std::string& listKey, size_t count,
                                   const std::function<nlohmann::json(size_t)>& item);
    enum class ElementWrite { replaced, appended, missing };
    // Puts `text` in place of the element of list `name` whose "fileName" is
    // `fileName`. Without such an element it is appended when
    // `appendWhenMissing`, else nothing changes (missing). A stored value
    // that is not a list is kept in the "undecodable" section and replaced
    // by a new list. The document is written in the background: the call
    // costs neither the list's text nor the disk.
    ElementWrite setListElement(const QString& name, const QString& fileName, ElementText text,
                                bool appendWhenMissing);
    // Returns once every write started so far is on disk.
    void waitForWrites();
    // How long the last background write of the document took, in ms.
    double lastBackgroundWriteMs() const;

private:
    template <class T>
    struct IsList : std::false_type {};
    template <class E, class A>
    struct IsList<std::vector<E, A>> : std::true_type {};

    template <class T>
    std::optional<T> decode(const QString& name) {
        if constexpr (IsList<T>::value) {
            // A stored list is decoded one element at a time: a long list
            // never exists as one tree of JSON values, whose size would make
            // reading it cost far more than its elements.
            if (const std::vector<ListElement>* list = storedList(name)) {
                T value;
                value.reserve(list->size());
                for (const ListElement& element : *list) {
                    try {
                        const nlohmann::json one = nlohmann::json::parse(element.text->text());
                        value.push_back(one.template get<typename T::value_type>());
                    } catch (const nlohmann::json::exception& error) {
                        undecodable(name, error.what());
                        return std::nullopt;
                    }
                }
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
        if (!m_decodable.contains(name)) {
            // Never seen to decode in this process: check before replacing it.
            if (auto raw = entry(name)) {
                try {
                    (void)raw->template get<T>();
                } catch (const nlohmann::json::exception& error) {
                    undecodable(name, error.what());
                }
            }
        }
        setEntry(name, nlohmann::json(value));
        m_decodable.insert(name);
    }

    std::optional<nlohmann::json> entry(const QString& name);
    struct ListElement;
    // The elements of the list stored under `name`; null when the entry is
    // absent, a secret or not a list.
    const std::vector<ListElement>* storedList(const QString& name);
    void setEntry(const QString& name, nlohmann::json value);
    void undecodable(const QString& name, const char* reason);

    struct ListElement {
        ElementText text;
        std::optional<std::string> fileName; // the element's "fileName", when it has one
    };
    struct Snapshot;
    class Writer;

    void load();
    void save();
    void saveInBackground();
    Snapshot snapshot() const;
    void putValue(const std::string& name, nlohmann::json value);
    bool isSecret(const QString& name) const;
    std::optional<QString> secret(const QString& name);
    void setSecret(const QString& name, const std::optional<QString>& value);

    QString m_filePath;
    platform::Keychain& m_keychain;
    bool m_loaded = false;
    bool m_diskWritable = true;
    nlohmann::json m_values = nlohmann::json::object();  // every entry that is not a list
    std::map<std::string, std::vector<ListElement>> m_lists; // the lists, element by element
    mutable std::map<std::string, ElementText> m_texts;      // plain entries' text, made at a write
    nlohmann::json m_undecodable = nlohmann::json::object();
    QSet<QString> m_decodable;                        // entries known to decode
    QHash<QString, std::optional<QString>> m_secrets; // keychain reads, cached
    std::unique_ptr<Writer> m_writer;                 // made at the first background write
};
