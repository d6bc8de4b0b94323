#include "api/defaults.h"

#include "api/document_translation_model.h"
#include "api/picture_history_model.h"
#include "api/translate_setting_model.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "platform/keychain/keychain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

using nlohmann::json;

const QString kLoginToken = QStringLiteral("login_token");
const QString kLoginPwd = QStringLiteral("login_pwd");

void diagnostic(const QString& line) { printWarning({QStringLiteral("[Defaults]"), line}); }

std::unique_ptr<Defaults>& sharedSlot() {
    static std::unique_ptr<Defaults> slot;
    return slot;
}

std::string key(const QString& name) { return name.toStdString(); }

// The text of `value` written with one space per level, placed `depth` levels
// deep in the document: exactly what dump(1) of the whole document puts there.
// Strings never hold a raw line break, so every line break starts a line.
std::string textAtDepth(const json& value, int depth) {
    const std::string flat = value.dump(1);
    std::string text;
    text.reserve(flat.size() + flat.size() / 8);
    for (char c : flat) {
        text.push_back(c);
        if (c == '\n')
            text.append(size_t(depth), ' ');
    }
    return text;
}

// Where the document holds things: its sections one level deep, their entries
// two levels deep, a list's elements three.
constexpr int kEntryDepth = 2;
constexpr int kElementDepth = 3;

// Texts from this length on are kept compressed.
constexpr size_t kCompressFrom = 16 * 1024;

} // namespace

Defaults::StoredText::StoredText(std::string text) {
    if (text.size() < kCompressFrom) {
        m_size = text.size();
        m_plain = std::move(text);
        return;
    }
    Builder builder;
    builder.append(text);
    text = {};
    *this = builder.finish();
}

std::string Defaults::StoredText::text() const {
    std::string out;
    out.reserve(m_size);
    appendTo(out);
    return out;
}

namespace {
// zlib counts in 32 bits: longer buffers go through in slices.
constexpr size_t kZlibSlice = size_t(1) << 30;
// A compressed text is handed on in pieces of this size.
constexpr size_t kPieceSize = 64 * 1024;

[[noreturn]] void zlibFailed(int code) {
    if (code == Z_MEM_ERROR)
        throw std::bad_alloc();
    throw std::runtime_error("zlib: stream error " + std::to_string(code));
}
} // namespace

void Defaults::StoredText::appendTo(std::string& out) const {
    writeTo([&out](std::string_view piece) { out.append(piece); });
}

void Defaults::StoredText::writeTo(const std::function<void(std::string_view)>& put) const {
    if (m_packed.isEmpty()) {
        put(m_plain);
        return;
    }
    z_stream stream{};
    if (const int code = inflateInit(&stream); code != Z_OK)
        zlibFailed(code);
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_packed.constData()));
    stream.avail_in = uInt(m_packed.size());
    std::string piece(std::min(kPieceSize, m_size), '\0');
    size_t done = 0;
    int code = Z_OK;
    while (code == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = uInt(piece.size());
        code = inflate(&stream, Z_NO_FLUSH);
        const size_t got = piece.size() - stream.avail_out;
        if (done + got > m_size)
            break;
        done += got;
        if (got > 0)
            put(std::string_view(piece.data(), got));
    }
    if (code != Z_STREAM_END || done != m_size)
        zlibFailed(code == Z_STREAM_END ? Z_DATA_ERROR : code);
}

Defaults::StoredText::Builder::Builder() = default;

Defaults::StoredText::Builder::~Builder() {
    if (m_stream)
        deflateEnd(m_stream.get());
}

void Defaults::StoredText::Builder::append(std::string_view piece) {
    if (piece.empty())
        return;
    m_size += piece.size();
    if (m_stream) {
        deflateSome(piece, false);
        return;
    }
    m_plain.append(piece);
    if (m_plain.size() < kCompressFrom)
        return;
    // Long enough to keep compressed; from here on pieces are compressed as
    // they come. Fast level, and an 8 KiB window with a smaller hash: the
    // compressor's state is 64 KiB instead of zlib's default 256 KiB, which
    // the allocator would keep for the thread that made the text, while the
    // rows of a session (alike and a few hundred bytes each) shrink as well
    // (to about 3 %, as with the default).
    m_stream = std::make_unique<z_stream>();
    if (const int code = deflateInit2(m_stream.get(), 1, Z_DEFLATED, 13, 6, Z_DEFAULT_STRATEGY); code != Z_OK) {
        m_stream.reset();
        zlibFailed(code);
    }
    const std::string plain = std::exchange(m_plain, {});
    deflateSome(plain, false);
}

void Defaults::StoredText::Builder::deflateSome(std::string_view piece, bool last) {
    z_stream& stream = *m_stream;
    for (;;) {
        const size_t slice = std::min(kZlibSlice, piece.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = uInt(slice);
        const bool finishing = last && slice == piece.size();
        int code = Z_OK;
        do {
            const size_t produced = size_t(stream.total_out);
            if (produced == size_t(m_packed.size()))
                m_packed.resize(std::max<qsizetype>(4096, m_packed.size() * 2));
            stream.next_out = reinterpret_cast<Bytef*>(m_packed.data() + produced);
            stream.avail_out = uInt(std::min(kZlibSlice, size_t(m_packed.size()) - produced));
            code = deflate(&stream, finishing ? Z_FINISH : Z_NO_FLUSH);
            if (code == Z_STREAM_ERROR)
                zlibFailed(code);
        } while (finishing ? code != Z_STREAM_END : (stream.avail_in > 0 || stream.avail_out == 0));
        piece.remove_prefix(slice);
        if (piece.empty())
            return;
    }
}

Defaults::StoredText Defaults::StoredText::Builder::finish() {
    StoredText text;
    text.m_size = m_size;
    if (!m_stream) {
        text.m_plain = std::move(m_plain);
        return text;
    }
    deflateSome({}, true);
    m_packed.resize(qsizetype(m_stream->total_out));
    m_packed.squeeze();
    deflateEnd(m_stream.get());
    m_stream.reset();
    text.m_packed = std::move(m_packed);
    return text;
}

// What a write of the document needs, taken on the owner's thread: the text
// of every plain entry and the shared, unchanging texts of the lists'
// elements, so that making the document's text can happen on another thread.
struct Defaults::Snapshot {
    struct Item {
        std::string name;       // the key as written, quoted and escaped
        ElementText text;       // a plain entry's text
        bool isList = false;
        std::vector<ElementText> elements;
    };
    std::vector<Item> items;    // in key order, as dump() writes an object
    std::string undecodable;    // the section's text; empty when it is empty

    // Hands the document's text to `put` in order, piece by piece.
    void writeText(const std::function<void(std::string_view)>& put) const {
        put("{\n");
        if (!undecodable.empty()) {
            put(" \"undecodable\": ");
            put(undecodable);
            put(",\n");
        }
        put(" \"values\": ");
        if (items.empty()) {
            put("{}");
        } else {
            put("{\n");
            for (size_t i = 0; i < items.size(); ++i) {
                const Item& item = items[i];
                put("  ");
                put(item.name);
                put(": ");
                if (!item.isList) {
                    item.text->writeTo(put);
                } else if (item.elements.empty()) {
                    put("[]");
                } else {
                    put("[\n");
                    for (size_t e = 0; e < item.elements.size(); ++e) {
                        put("   ");
                        item.elements[e]->writeTo(put);
                        put(e + 1 < item.elements.size() ? ",\n" : "\n");
                    }
                    put("  ]");
                }
                put(i + 1 < items.size() ? ",\n" : "\n");
            }
            put(" }");
        }
        put("\n}");
    }

    // Writes the document atomically; the error, or empty. The text goes
    // to the file in pieces: a long session's list is never held whole in
    // plain text.
    QString write(const QString& path) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        std::string buffer;
        buffer.reserve(2 * kPieceSize);
        bool written = true;
        const auto drain = [&] {
            written = written && file.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
            buffer.clear();
        };
        writeText([&](std::string_view piece) {
            buffer.append(piece);
            if (buffer.size() >= kPieceSize)
                drain();
        });
        drain();
        if (!written || !file.commit())
            return file.errorString();
        return {};
    }
};

// One thread that writes the newest snapshot handed to it; a snapshot that
// is replaced before its turn is never written, since a newer one follows.
class Defaults::Writer {
public:
    explicit Writer(QString path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join(); // a waiting snapshot is written first
    }

    void post(Snapshot snapshot) {
        {
            std::lock_guard lock(m_mutex);
            m_pending = std::move(snapshot);
        }
        m_wake.notify_all();
    }
    // Writes on the caller's thread, after the write under way; a waiting
    // snapshot is older than this one and is dropped.
    void writeNow(const Snapshot& snapshot) {
        std::unique_lock lock(m_mutex);
        m_pending.reset();
        m_idle.wait(lock, [this] { return !m_busy; });
        report(snapshot.write(m_path));
    }
    void waitForWrites() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy && !m_pending; });
    }
    double lastWriteMs() const {
        std::lock_guard lock(m_mutex);
        return m_lastWriteMs;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_pending || m_stopping; });
            if (!m_pending)
                return;
            Snapshot snapshot = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            report(snapshot.write(m_path));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            lock.lock();
            m_lastWriteMs = ms;
            m_busy = false;
            m_idle.notify_all();
        }
    }
    void report(const QString& error) const {
        if (!error.isEmpty())
            diagnostic(QStringLiteral("cannot write %1: %2").arg(m_path, error));
    }

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Snapshot> m_pending;
    bool m_busy = false;
    bool m_stopping = false;
    double m_lastWriteMs = 0;
    std::thread m_thread; // last: starts once the rest is made
};

Defaults::Defaults(QString filePath, platform::Keychain& keychain)
    : m_filePath(std::move(filePath)), m_keychain(keychain) {}

Defaults::~Defaults() = default;

Defaults& Defaults::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Defaults>(defaultFilePath(), platform::Keychain::shared());
    return *slot;
}

void Defaults::setShared(std::unique_ptr<Defaults> defaults) { sharedSlot() = std::move(defaults); }

QString Defaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolkaro/preferences.json");
}

// ---- document ---------------------------------------------------------------

void Defaults::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Writing now would replace a document we could not read: keep changes
        // in memory only until the next start.
        m_diskWritable = false;
        diagnostic(QStringLiteral("cannot read %1 (%2); changes are kept for this run only")
                       .arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    json document = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    const bool valid = document.is_object() && document.contains("values") &&
                       document["values"].is_object() &&
                       (!document.contains("undecodable") || document["undecodable"].is_object());
    if (valid) {
        json& values = document["values"];
        for (auto it = values.begin(); it != values.end(); ++it)
            putValue(it.key(), std::move(it.value()));
        if (document.contains("undecodable"))
            m_undecodable = std::move(document["undecodable"]);
        return;
    }
    const QString backup = m_filePath + QStringLiteral(".corrupt-") +
                           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (QFile::rename(m_filePath, backup)) {
        diagnostic(QStringLiteral("%1 is not a preferences document; kept it as %2 and started empty")
                       .arg(m_filePath, backup));
    } else {
        m_diskWritable = false;
        diagnostic(QStringLiteral("%1 is not a preferences document and could not be set aside; "
                                  "changes are kept for this run only")
                       .arg(m_filePath));
    }
}

Defaults::Snapshot Defaults::snapshot() const {
    Snapshot snapshot;
    if (!m_undecodable.empty())
        snapshot.undecodable = textAtDepth(m_undecodable, 1);
    snapshot.items.reserve(m_values.size() + m_lists.size());
    auto plain = m_values.items().begin();
    const auto plainEnd = m_values.items().end();
    auto list = m_lists.begin();
    // Both are kept in key order: merge them as one object.
    while (plain != plainEnd || list != m_lists.end()) {
        Snapshot::Item item;
        if (list == m_lists.end() || (plain != plainEnd && plain.key() < list->first)) {
            item.name = json(plain.key()).dump();
            // Made once per change of the entry, not at every write.
            ElementText& text = m_texts[plain.key()];
            if (!text)
                text = std::make_shared<const StoredText>(textAtDepth(plain.value(), kEntryDepth));
            item.text = text;
            ++plain;
        } else {
            item.name = json(list->first).dump();
            item.isList = true;
            item.elements.reserve(list->second.size());
            for (const ListElement& element : list->second)
                item.elements.push_back(element.text);
            ++list;
        }
        snapshot.items.push_back(std::move(item));
    }
    return snapshot;
}

void Defaults::save() {
    if (!m_diskWritable)
        return;
    if (m_writer) {
        m_writer->writeNow(snapshot());
        return;
    }
    const QString error = snapshot().write(m_filePath);
    if (!error.isEmpty())
        diagnostic(QStringLiteral("cannot write %1: %2").arg(m_filePath, error));
}

void Defaults::saveInBackground() {
    if (!m_diskWritable)
        return;
    if (!m_writer)
        m_writer = std::make_unique<Writer>(m_filePath);
    m_writer->post(snapshot());
}

void Defaults::waitForWrites() {
    if (m_writer)
        m_writer->waitForWrites();
}

double Defaults::lastBackgroundWriteMs() const { return m_writer ? m_writer->lastWriteMs() : 0.0; }

void Defaults::putValue(const std::string& name, json value) {
    m_texts.erase(name);
    if (!value.is_array()) {
        m_lists.erase(name);
        m_values[name] = std::move(value);
        return;
    }
    m_values.erase(name);
    std::vector<ListElement> elements;
    elements.reserve(value.size());
    for (const json& element : value) {
        ListElement kept{elementText(element), std::nullopt};
        if (element.is_object()) {
            auto fileName = element.find("fileName");
            if (fileName != element.end() && fileName->is_string())
                kept.fileName = fileName->get<std::string>();
        }
        elements.push_back(std::move(kept));
    }
    m_lists[name] = std::move(elements);
}

Defaults::ElementText Defaults::elementText(const json& element) {
    return std::make_shared<const StoredText>(textAtDepth(element, kElementDepth));
}

Defaults::ElementText Defaults::elementText(const json& element, const std::string& listKey, size_t count,
                                            const std::function<json(size_t)>& item) {
    json head = element;
    head[listKey] = json::array(); // its place among the keys, which dump() writes in order
    const std::string inner(size_t(kElementDepth) + 1, ' ');
    const std::string itemIndent(size_t(kElementDepth) + 2, ' ');
    StoredText::Builder out;
    out.append("{\n");
    size_t written = 0;
    for (const auto& [name, value] : head.items()) {
        out.append(inner);
        out.append(json(name).dump());
        out.append(": ");
        if (name != listKey) {
            out.append(textAtDepth(value, kElementDepth + 1));
        } else if (count == 0) {
            out.append("[]");
        } else {
            out.append("[\n");
            for (size_t i = 0; i < count; ++i) {
                out.append(itemIndent);
                out.append(textAtDepth(item(i), kElementDepth + 2));
                out.append(i + 1 < count ? ",\n" : "\n");
            }
            out.append(inner);
            out.append("]");
        }
        out.append(++written < head.size() ? ",\n" : "\n");
    }
    out.append(std::string(size_t(kElementDepth), ' '));
    out.append("}");
    return std::make_shared<const StoredText>(out.finish());
}

Defaults::ElementWrite Defaults::setListElement(const QString& name, const QString& fileName, ElementText text,
                                                bool appendWhenMissing) {
    load();
    const std::string listName = key(name);
    auto list = m_lists.find(listName);
    if (list == m_lists.end()) {
        if (!appendWhenMissing)
            return ElementWrite::missing;
        if (m_values.contains(listName)) {
            // Not a list: the original is kept aside before a list takes its place.
            undecodable(name, "the stored value is not a list");
            m_values.erase(listName);
            m_texts.erase(listName);
        }
        list = m_lists.emplace(listName, std::vector<ListElement>{}).first;
    }
    const std::string wanted = fileName.toStdString();
    for (ListElement& element : list->second) {
        if (element.fileName == wanted) {
            element.text = std::move(text);
            saveInBackground();
            return ElementWrite::replaced;
        }
    }
    if (!appendWhenMissing)
        return ElementWrite::missing;
    list->second.push_back({std::move(text), wanted});
    saveInBackground();
    return ElementWrite::appended;
}

std::optional<json> Defaults::entry(const QString& name) {
    if (isSecret(name)) {
        auto value = secret(name);
        return value ? std::optional<json>(json(*value)) : std::nullopt;
    }
    load();
    const std::string stored = key(name);
    if (auto it = m_values.find(stored); it != m_values.end())
        return *it;
    auto list = m_lists.find(stored);
    if (list == m_lists.end())
        return std::nullopt;
    json value = json::array();
    value.get_ref<json::array_t&>().reserve(list->second.size());
    for (const ListElement& element : list->second)
        value.push_back(json::parse(element.text->text()));
    return value;
}

const std::vector<Defaults::ListElement>* Defaults::storedList(const QString& name) {
    if (isSecret(name))
        return nullptr;
    load();
    auto list = m_lists.find(key(name));
    return list == m_lists.end() ? nullptr : &list->second;
}

void Defaults::setEntry(const QString& name, json value) {
    if (isSecret(name)) {
        if (!value.is_string()) {
            diagnostic(QStringLiteral("\"%1\" holds text only; the write is ignored").arg(name));
            return;
        }
        setSecret(name, QString::fromStdString(value.get<std::string>()));
        return;
    }
    load();
    putValue(key(name), std::move(value));
    save();
}

void Defaults::removeObject(const QString& name) {
    m_decodable.remove(name);
    if (isSecret(name)) {
        setSecret(name, std::nullopt);
        return;
    }
    load();
    const std::string stored = key(name);
    m_texts.erase(stored);
    if (m_values.erase(stored) + m_lists.erase(stored) > 0)
        save();
}

void Defaults::undecodable(const QString& name, const char* reason) {
    auto raw = entry(name);
    if (!raw || isSecret(name))
        return;
    json& kept = m_undecodable[key(name)];
    if (!kept.is_array())
        kept = json::array();
    for (const auto& original : kept) {
        if (original == *raw)
            return; // already kept
    }
    kept.push_back(*raw);
    diagnostic(QStringLiteral("\"%1\" does not decode (%2); it reads as absent and its original is kept "
                              "in the document's \"undecodable\" section")
                   .arg(name, QString::fromUtf8(reason)));
    save();
}

std::optional<json> Defaults::keptUndecodable(const QString& name) {
    load();
    auto it = m_undecodable.find(key(name));
    if (it == m_undecodable.end())
        return std::nullopt;
    return *it;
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
    // the secret is then not kept across runs, and never written to the document.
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

std::optional<double> Defaults::number(const QString& name) {
    auto raw = entry(name);
    if (!raw || !raw->is_number())
        return std::nullopt;
    return raw->get<double>();
}

void Defaults::setValue(const QString& name, const QString& value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, double value) { setEntry(name, json(value)); }
void Defaults::setValue(const QString& name, int value) { setEntry(name, json(value)); }

// ---- per-user keys ----------------------------------------------------------

QString Defaults::perUserKeyName(const QString& base) {
    QString userId;
    if (auto profile = entry(QStringLiteral("userInfo")); profile && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string())
            userId = QString::fromStdString(id->get<std::string>());
        else if (id != profile->end() && id->is_number_integer())
            userId = QString::number(id->get<long long>());
    }
    return base + userId;
}

std::optional<QString> Defaults::integerFormOfWholeNumberId(const QString& id) {
    static const QRegularExpression wholeNumber(QStringLiteral("^(-?[0-9]+)\\.0+$"));
    const QRegularExpressionMatch match = wholeNumber.match(id);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

QStringList Defaults::carryWholeNumberUserIds() {
    // Every base a per-user key name is made of.
    static const QStringList bases = {QStringLiteral("historys"), QStringLiteral("translateSetting"),
                                      QStringLiteral("imageHistorys"), QStringLiteral("docmentHistorys")};
    load();
    QStringList carried;
    bool changed = false;
    auto profile = m_values.find("userInfo");
    if (profile != m_values.end() && profile->is_object()) {
        auto id = profile->find("userId");
        if (id != profile->end() && id->is_string()) {
            if (auto integer = integerFormOfWholeNumberId(QString::fromStdString(id->get<std::string>()))) {
                *id = integer->toStdString();
                m_texts.erase("userInfo");  // its text is made again at the write
                m_decodable.remove(QStringLiteral("userInfo"));
                changed = true;
            }
        }
    }
    // Plain values and lists are kept apart: look for per-user names in both.
    std::vector<std::string> names;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) names.push_back(it.key());
    for (const auto& list : m_lists) names.push_back(list.first);
    std::vector<std::pair<std::string, std::string>> renames;
    for (const std::string& stored : names) {
        const QString name = QString::fromStdString(stored);
        for (const QString& base : bases) {
            if (!name.startsWith(base)) continue;
            if (auto integer = integerFormOfWholeNumberId(name.mid(base.size())))
                renames.emplace_back(stored, key(base + *integer));
        }
    }
    for (const auto& [from, to] : renames) {
        json source = *entry(QString::fromStdString(from));
        std::optional<json> target = entry(QString::fromStdString(to));
        if (!target) {
            putValue(to, std::move(source));
        } else if (target->is_array() && source.is_array()) {
            json joined = json::array();
            for (json& element : source) {
                if (std::find(target->begin(), target->end(), element) == target->end()) joined.push_back(element);
            }
            for (json& element : *target) joined.push_back(std::move(element));
            putValue(to, std::move(joined));
        } else {
            continue;  // two different values: both stay
        }
        m_texts.erase(from);
        m_values.erase(from);
        m_lists.erase(from);
        m_decodable.remove(QString::fromStdString(from));
        m_decodable.remove(QString::fromStdString(to));
        carried << QString::fromStdString(to);
        changed = true;
    }
    if (changed) save();
    return carried;
}

Defaults::OptionalKey<TranslateSettingModel> Defaults::translateSettingKey() {
    return {shared().perUserKeyName(QStringLiteral("translateSetting"))};
}

Defaults::Key<std::vector<PictureHistoryModel>> Defaults::imageHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("imageHistorys")), {}};
}

Defaults::OptionalKey<DocumentTranslationModel> Defaults::docmentHistorysKey() {
    return {shared().perUserKeyName(QStringLiteral("docmentHistorys"))};
}
