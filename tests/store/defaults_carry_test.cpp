#include "defaults_fixture.h"
#include "store/carry_text.h"

#include <QCryptographicHash>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;

namespace {

// A replayable random seed: TOLKARO_TEST_SEED, or a new one.
unsigned testSeed() {
    const char* text = std::getenv("TOLKARO_TEST_SEED");
    return text ? unsigned(std::strtoul(text, nullptr, 10)) : std::random_device{}();
}

// The text of a random earlier document, written as a person or another
// writer might have: spaces anywhere, members in any order, a key twice,
// escapes where plain text would do, numbers in every form JSON allows.
class RandomDocument {
public:
    explicit RandomDocument(unsigned seed) : m_random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string space() {
        static const char* const spaces[] = {"", "", " ", "\n  ", "\t"};
        return spaces[below(int(std::size(spaces)))];
    }
    // A string's text, quotes included.
    std::string string(int longest) {
        static const char* const pieces[] = {"a", "Z", " ", "\\\"", "\\\\", "\\n", "\\t", "\\/", "\\u00e9", "\\u0001",
                                             "\\ud83d\\ude00", "中", "，", "😀", "0", "{", "]", ",", ":"};
        std::string out = "\"";
        for (int n = below(longest + 1); n > 0; --n) out += pieces[below(int(std::size(pieces)))];
        return out + "\"";
    }
    std::string key() {
        // Few keys, so that equal keys meet; some written with escapes.
        static const char* const keys[] = {"\"a\"", "\"b\"", "\"fileName\"", "\"c d\"", "\"\\u0041\"", "\"A\"",
                                           "\"中\"", "\"\\\"q\"", "\"a\\\\\"", "\"\"", "\"models\""};
        return below(4) == 0 ? string(3) : keys[below(int(std::size(keys)))];
    }
    std::string number() {
        static const char* const numbers[] = {"0", "-0", "7", "-500", "1.50", "1e2", "-2.5E-3", "0.1", "3.0",
                                              "12345678901234567890", "-9223372036854775808", "18446744073709551615",
                                              "1E+2", "123456.789e-3"};
        if (below(40) == 0) return longNumber();
        return numbers[below(int(std::size(numbers)))];
    }
    // A number of hundreds to thousands of digits. Mostly (2m+1) * 2^-k
    // written out to its last digit (a double, or the point halfway between
    // two, normal or subnormal or below them), with zeros after it and now
    // and then a last digit that is not 0: which way it rounds is decided
    // by that last digit alone, thousands of digits on. Or digits of any
    // kind, or an exponent written with many leading zeros.
    std::string longNumber() {
        const std::string sign = below(3) == 0 ? "-" : "";
        const auto digits = [&](int n) {
            std::string out;
            for (int i = 0; i < n; ++i) out += char('0' + below(10));
            return out;
        };
        switch (below(5)) {
        case 0: return sign + "1" + digits(below(300)) + "." + digits(1 + below(3000));
        case 1: return sign + "0." + std::string(size_t(below(400)), '0') + digits(1 + below(1500)) + "e" +
                       (below(2) ? "+" : "-") + std::string(size_t(below(2000)), '0') + std::to_string(below(300));
        default: break;
        }
        // The decimal digits of (2m+1) * 5^k, least significant first.
        const int k = 1 + below(1100);
        const uint64_t odd = 2 * (std::uniform_int_distribution<uint64_t>(0, (uint64_t(1) << 53) - 1)(m_random)) + 1;
        std::vector<uint64_t> low{1};
        const auto times = [&](uint64_t factor) {
            uint64_t carry = 0;
            for (uint64_t& d : low) {
                const unsigned __int128 product = (unsigned __int128)d * factor + carry;
                d = uint64_t(product % 10);
                carry = uint64_t(product / 10);
            }
            for (; carry; carry /= 10) low.push_back(carry % 10);
        };
        for (int i = 0; i < k; ++i) times(5);
        times(odd);
        std::string exact;
        for (auto d = low.rbegin(); d != low.rend(); ++d) exact += char('0' + *d);
        // The point k digits from the right.
        std::string text = size_t(k) >= exact.size()
                               ? "0." + std::string(size_t(k) - exact.size(), '0') + exact
                               : exact.substr(0, exact.size() - size_t(k)) + "." + exact.substr(exact.size() - size_t(k));
        text += std::string(size_t(below(3000)), '0');
        if (below(2)) text += char('1' + below(9));
        if (below(4) == 0) text += "e0";
        return sign + text;
    }
    std::string value(int depth) {
        switch (below(depth > 0 ? 9 : 6)) {
        case 0: return number();
        case 1: return below(2) ? "true" : "false";
        case 2: return "null";
        case 3:
        case 4: return string(12);
        case 5: return below(2) ? "[]" : "{}";
        case 6: return array(depth, 4);
        default: return object(depth, 6);
        }
    }
    std::string array(int depth, int most) {
        std::string out = "[" + space();
        for (int n = below(most + 1), i = 0; i < n; ++i) out += (i ? "," + space() : "") + value(depth - 1) + space();
        return out + "]";
    }
    std::string object(int depth, int most) {
        std::string out = "{" + space();
        for (int n = below(most + 1), i = 0; i < n; ++i) {
            out += (i ? "," + space() : "") + key() + space() + ":" + space();
            out += below(6) == 0 ? string(8) : value(depth - 1); // a "fileName" is a text now and then
            out += space();
        }
        return out + "}";
    }
    // A list element: mostly an object, as the saved sessions are.
    std::string element() { return below(5) ? object(3, 8) : value(3); }

    // A document whose entries are named from `names`, some twice.
    std::string document(const std::vector<std::string>& names) {
        std::string out = "{" + space();
        if (below(4) == 0) out += "\"before\":" + value(2) + ",";
        out += "\"values\":" + space() + "{";
        for (int n = below(8), i = 0; i < n; ++i) {
            out += (i ? "," : "") + space() + "\"" + names[size_t(below(int(names.size())))] + "\":" + space();
            if (below(2) == 0) {
                out += "[";
                for (int e = below(12), j = 0; j < e; ++j) out += (j ? "," + space() : "") + element();
                out += "]";
            } else {
                out += value(3);
            }
        }
        out += "}" + space();
        if (below(4) == 0) out += ",\"after\":" + value(2);
        return out + "}" + space();
    }

private:
    std::mt19937 m_random;
};

// The "fileName" the store keeps beside a list element: its text, when the
// element is an object that holds one.
std::optional<std::string> fileNameOf(const json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto name = element.find("fileName");
    if (name == element.end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

} // namespace

// A document is carried as a whole parse of it reads it (nlohmann::json,
// the reference): every entry its value, of two equal keys the last; each
// list element kept as the text a dump of it writes (members in their keys'
// order whatever order the document has them in, escapes as a dump writes
// them) and under the "fileName" it holds. Random documents, the seed
// printed.
TEST_F(DefaultsFixture, ARandomDocumentIsCarriedAsAWholeParseReadsIt) {
    const unsigned seed = testSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
    std::printf("seed %u (replay with TOLKARO_TEST_SEED)\n", seed);
    RandomDocument random(seed);
    const std::vector<std::string> names = {"e0", "e1", "e2", "e3", "e4", "list"};
    for (int round = 0; round < 60; ++round) {
        const std::string text = random.document(names);
        SCOPED_TRACE(text);
        const json reference = json::parse(text);
        writeDocument(QByteArray::fromStdString(text));
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const QString entry = QString::fromStdString(name);
            const json expected = reference["values"].value(name, json());
            EXPECT_EQ(defaults().get(Defaults::Key<json>{entry, nullptr}), expected);
            if (!expected.is_array()) continue;
            std::vector<std::string> texts;
            EXPECT_TRUE(defaults().forEachElementEnds(entry, 1 << 20, [&](const Defaults::ElementEnds& ends) {
                if (!ends.whole) return Defaults::EndsAnswer::whole;
                texts.emplace_back(ends.head);
                return Defaults::EndsAnswer::next;
            }));
            ASSERT_EQ(texts.size(), expected.size());
            defaults().waitForWrites();
            SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement fileNames(db, "SELECT fileName FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
            fileNames.bind(1, name);
            for (size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(texts[i], expected[i].dump()) << "element " << i;
                ASSERT_TRUE(fileNames.executeStep());
                const std::optional<std::string> kept = fileNames.getColumn(0).isNull()
                                                            ? std::nullopt
                                                            : std::optional(fileNames.getColumn(0).getString());
                EXPECT_EQ(kept, fileNameOf(expected[i])) << "element " << i;
            }
        }
    }
}

namespace {

// The tables of a store, row by row as SQLite quotes them, in a fixed order.
std::string storedRows(const QString& path) {
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    std::string rows;
    for (const char* query : {"SELECT name, list, quote(value) FROM entries ORDER BY name",
                              "SELECT id, list, kept, position, quote(fileName) FROM elements ORDER BY id",
                              "SELECT key, quote(text) FROM pieces ORDER BY key",
                              "SELECT name, seq, quote(digest), quote(value) FROM kept ORDER BY name, seq"}) {
        SQLite::Statement statement(db, query);
        rows += std::string(query) + "\n";
        while (statement.executeStep()) {
            for (int i = 0; i < statement.getColumnCount(); ++i)
                rows += (i ? "|" : "") + statement.getColumn(i).getString();
            rows += "\n";
        }
    }
    return rows;
}

} // namespace

// The store the carry makes of a document as the earlier version wrote it
// (one space per level) holds, row for row and byte for byte, what the
// build before this one made of it: the entries, each element's row, the
// pieces its text is cut into, the kept originals. Sessions of 0 to 700
// sentences (one past the 64 KiB of a block of pieces), an empty string,
// a number, an empty object, and a kept list. The figures are those the
// build before wrote.
TEST_F(DefaultsFixture, TheCarriedStoreHoldsWhatTheBuildBeforeMadeOfTheSameDocument) {
    json sessions = json::array();
    for (int s = 0; s < 24; ++s) {
        json sentences = json::array();
        for (int i = 0, count = s == 5 ? 700 : (s * 37) % 150; i < count; ++i)
            sentences.push_back({{"index", i},
                                 {"resultColor", "#FFFFFF"},
                                 {"resultText", "This is sentence " + std::to_string(i) + ", \"quoted\".\n"},
                                 {"sourceColor", "#7FFFFFFF"},
                                 {"sourceText", "这是第" + std::to_string(i) + "句识别出来的话，长度和平常的一句话差不多。"},
                                 {"timeStr", 1765533600.25 + i}});
        sessions.push_back({{"fileName", std::to_string(1765000000 + s)},
                            {"models", sentences},
                            {"time", "2026-12-12 10:00:00"},
                            {"timeStr", 1765533600.0},
                            {"title", "同声传译"}});
    }
    sessions.push_back("");
    sessions.push_back(0.1);
    sessions.push_back(json::object());
    const json values = {{"aiChatFlag", false},
                         {"historys987", sessions},
                         {"tcTranslationType", 2},
                         {"userInfo", {{"mobile", "13800000000"}, {"userId", "987"}}}};
    const json undecodable = {{"translateSetting987", json::array({json::array({1, "two"}), "three"})}};
    writeDocument(QByteArray::fromStdString(json{{"undecodable", undecodable}, {"values", values}}.dump(1)));
    ASSERT_EQ(defaults().get(Defaults::Key<int>{QStringLiteral("tcTranslationType"), 0}), 2);
    defaults().waitForWrites();
    constexpr long kRowsBefore = 1502;
    const std::string kDigestBefore = "45115c834f699c65dcd57eb5a68e742b746c0aeac7bb361ab28c12b9ae901147";
    const std::string rows = storedRows(path);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(rows), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), kRowsBefore);
    EXPECT_EQ(digest.toStdString(), kDigestBefore) << "the rows as SQLite quotes them, hashed with SHA-256";
}

namespace {

// What a read of a document handed on, written down the same way for the
// reference (nlohmann's own parse, event by event) and for the carry's
// reader: each event in order, a text whole however it came, and where the
// read said the document stops being JSON.
struct ReadLog {
    std::string events;
    std::optional<size_t> damagedAt;
};

class ReferenceLog : public nlohmann::json_sax<json> {
public:
    ReadLog log;
    bool null() override { return add("l", json(nullptr).dump()); }
    bool boolean(bool value) override { return add("l", json(value).dump()); }
    bool number_integer(number_integer_t value) override { return add("n", json(value).dump()); }
    bool number_unsigned(number_unsigned_t value) override { return add("n", json(value).dump()); }
    bool number_float(number_float_t value, const string_t&) override { return add("n", json(value).dump()); }
    bool string(string_t& value) override { return add("s", value); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return add("{", ""); }
    bool start_array(std::size_t) override { return add("[", ""); }
    bool key(string_t& name) override { return add("k", name); }
    bool end_object() override { return add("}", ""); }
    bool end_array() override { return add("]", ""); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        log.damagedAt = position;
        return false;
    }

private:
    bool add(const char* kind, const std::string& text) {
        log.events += std::string(kind) + std::to_string(text.size()) + ":" + text + "\n";
        return true;
    }
};

class ReaderLog : public prefs::DocumentEvents {
public:
    ReadLog log;
    bool literal(json value) override { return add("l", value.dump()); }
    bool number(json value, int) override { return add("n", value.dump()); }
    void textBegins() override { m_text.clear(); }
    void textPart(std::string_view part) override { m_text.append(part); }
    bool textEnds() override { return add("s", m_text); }
    bool key(std::string name) override { return add("k", name); }
    bool open(bool array) override {
        m_open.push_back(array ? ']' : '}');
        return add(array ? "[" : "{", "");
    }
    bool close() override {
        const char kind[] = {m_open.back(), 0};
        m_open.pop_back();
        return add(kind, "");
    }
    void damaged(size_t position) override { log.damagedAt = position; }

private:
    bool add(const char* kind, const std::string& text) {
        log.events += std::string(kind) + std::to_string(text.size()) + ":" + text + "\n";
        return true;
    }
    std::string m_text;
    std::string m_open; // the closing bracket of each container open
};

} // namespace

// The carry's reader reads a document as a whole parse reads it, damaged
// or not: the same values in the same order, texts whole however they were
// handed on in parts, and the same place where the text stops being JSON
// (which says what stands after the damage). Random documents, some intact
// and some cut short, with a byte changed, or with junk put in; texts long
// enough to cross the reader's blocks and parts now and then. The seed
// printed.
TEST(CarryReader, ReadsADocumentAsAWholeParseReadsItDamagedOrNot) {
    const unsigned seed = testSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
    std::printf("seed %u (replay with TOLKARO_TEST_SEED)\n", seed);
    RandomDocument random(seed);
    const std::vector<std::string> names = {"e0", "e1", "list"};
    const std::vector<std::string> junk = {"\"", "\\", "\x01", "\xc3", "\xe4\xb8", "\xed\xa0\x80", "\xff", "}", "]", ",",
                                          ":", "x", std::string(1, '\0'), "-", "1e999", "\\ud800", "tru", "\xef\xbb\xbf"};
    for (int round = 0; round < 400; ++round) {
        std::string text = random.document(names);
        if (random.below(8) == 0) {
            // A long text, across the reader's blocks and parts.
            std::string longText = "\"";
            for (int n = 20000 + random.below(60000); n > 0; --n)
                longText += random.below(50) ? std::string(1, char('a' + random.below(26))) : random.string(1).substr(1, 2);
            text.insert(text.rfind('}'), ",\"long\":" + longText + "\"");
        }
        switch (random.below(5)) {
        case 0: break; // intact
        case 1: text.resize(size_t(random.below(int(text.size()) + 1))); break;
        case 2: text[size_t(random.below(int(text.size())))] = junk[size_t(random.below(int(junk.size())))][0]; break;
        default:
            text.insert(size_t(random.below(int(text.size()) + 1)),
                        random.below(3) ? junk[size_t(random.below(int(junk.size())))]
                                        : std::string(1, char(random.below(256))));
        }
        SCOPED_TRACE(text.size() < 2000 ? text : text.substr(0, 2000) + "...");
        ReferenceLog reference;
        const bool referenceRead = json::sax_parse(text, &reference, nlohmann::detail::input_format_t::json, true);
        ReaderLog reader;
        std::istringstream in(text);
        const bool read = prefs::readDocument(in, reader);
        ASSERT_EQ(read, referenceRead);
        ASSERT_EQ(reader.log.events, reference.log.events);
        ASSERT_EQ(reader.log.damagedAt, reference.log.damagedAt);
    }
}

namespace {

// The memory this process may write to (its heap and other private
// mappings, as the data limit counts them), in bytes.
long long dataBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmData:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    }
    return -1;
}

// The heap in use, counted on every allocation of every thread, and its
// peak since it was last set back: the data limit alone does not see what
// a thread's own malloc arena takes (it grows by mprotect, which the limit
// does not count). Not under a sanitizer, which provides these functions
// itself; there the data limit is all there is.
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};
[[maybe_unused]] void counted(void* p) {
    if (!p) return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = heapInUse.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
[[maybe_unused]] void uncounted(void* p) {
    if (p) heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

// A store that carries the document in place, made in a child process whose
// heap may grow by no more than `bytes` at its peak, and whose writable
// memory may grow by no more than `bytes` and 16 MiB (setrlimit
// RLIMIT_DATA, which counts the heap and a sanitizer's allocations alike,
// the free memory its heap holds already counted as taken, and the store
// thread's stack). The child's exit status: 0 when the document was carried
// (set aside, its "tcTranslationType" 2 read); 4 when it stayed; 5 when the
// heap grew by more; below 0 the signal that ended it.
int carryWithin(const QString& path, const QString& documentPath, long long bytes) {
    const pid_t pid = ::fork();
    if (pid == -1) return -1000;
    if (pid == 0) {
        const long long data = dataBytes() - (long long)mallinfo2().fordblks + (16ll << 20);
        const rlimit limit{rlim_t(data + bytes), rlim_t(data + bytes)};
        if (data < 0 || setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(2);
        const long long heapBefore = heapInUse.load();
        heapPeak.store(heapBefore);
        int code = 0;
        {
            platform::MemoryKeychain own;
            Defaults store(path, own);
            if (store.get(Defaults::Key<int>{QStringLiteral("tcTranslationType"), 0}) != 2) code = 3;
            store.waitForWrites();
        }
        if (heapPeak.load() - heapBefore > bytes) ::_exit(5);
        ::_exit(QFile::exists(documentPath) ? 4 : code); // carried: the document is set aside
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1001;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void* realloc(void* old, std::size_t size) {
    uncounted(old);
    void* p = __libc_realloc(old, size);
    counted(p ? p : (size == 0 ? nullptr : old)); // a refused realloc leaves the old block
    return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    uncounted(p);
    __libc_free(p);
}
} // extern "C"
#endif

// The carry-over of a document of many small members takes memory after the
// longest element's text, not after how many members the document holds
// or the order they come in: a document of 8 sessions of 10,000 members
// each (half of them written in their keys' order, half in reverse) and
// one session of 300,000 members in reverse (6.6 MB), carried by a child
// whose writable memory may grow by 1.5 times the widest session's text and
// 8 MiB (it was carried within 1.5 times and 6 MiB); the store then holds what a whole parse of it reads. A block of
// 64 KiB a member would take 625 MiB a session, and an index of the
// members' keys as strings 20 MiB more than the text.
TEST_F(DefaultsFixture, ADocumentOfManySmallMembersIsCarriedInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer holds freed memory aside: the limit would count it";
#endif
    const auto session = [](int members, bool reversed, const std::string& fileName) {
        std::string text = "{";
        for (int m = 0; m < members; ++m) {
            const int member = reversed ? members - 1 - m : m;
            text += (m ? ",\"m" : "\"m") + std::to_string(1000000 + member) + "\":" + std::to_string(member % 10);
        }
        return text + ",\"fileName\":\"" + fileName + "\"}";
    };
    std::string text = "{\"values\": {\"tcTranslationType\": 2, \"wide\": [";
    for (int s = 0; s < 8; ++s)
        text += (s ? "," : "") + session(10000, s % 2 == 1, std::to_string(s));
    const std::string widest = session(300000, true, "8");
    text += "," + widest + "]}}";
    placeDocument(QByteArray::fromStdString(text)); // the child's store is the one to carry it

    ASSERT_EQ(carryWithin(path, documentPath, (long long)(widest.size() * 3 / 2) + (8ll << 20)), 0)
        << "the child's end (4: the document was not carried; 5: the heap grew by more; below 0: the signal that "
           "ended it)";
    const json reference = json::parse(text);
    reopen();
    EXPECT_EQ(storedValue(QStringLiteral("wide")), reference["values"]["wide"]);
}

// One long value is carried within about one and a half times its text and
// a few MiB: nothing holds it whole twice (the reader's buffers, an escaped
// copy, a tree of it, a string grown by doubling, a number's digits
// gathered and copied into a parse's buffers), and a long member put in
// its keys' order is let go part by part as it is copied. Each document is
// carried by a child whose writable memory may grow by 1.5 times the long
// value's text and 4 MiB (it was carried within 1.0 times and 4 MiB;
// with the text held twice it takes more). A sanitizer keeps what is freed
// aside for a while, so there the limit says nothing of what is held at
// once.
namespace {

// 32 MB of sentences as a session keeps them, its other members after them.
std::string sessionOfSentences() {
    std::string sentences;
    for (int i = 0; sentences.size() < (32u << 20); ++i)
        sentences += (i ? ",{\"index\":" : "{\"index\":") + std::to_string(i) + ",\"text\":\"第" + std::to_string(i) +
                     "句，长度和平常的一句话差不多。 This is about as long as usual.\"}";
    return "{\"models\":[" + sentences + "],\"fileName\":\"1\",\"title\":\"同声传译\"}";
}

// A transcript kept as one text of many lines (16 MB), with the escapes those
// take.
std::string transcript() {
    std::string text = "\"";
    while (text.size() < (16u << 20))
        text += "这是识别出来的一句话，长度和平常的一句话差不多。 \\\"Quoted\\\" and as long as usual.\\n";
    return text + "\"";
}

// Two letters repeated (16 MB): the cuts of its pieces come as short as
// they go, so each piece's own cost counts most.
std::string twoLetters() {
    std::string text = "\"";
    while (text.size() < (16u << 20))
        text += "cr";
    return text + "\"";
}

// A list's element holding one long value, and that value's text as the
// document has it.
struct LongElement {
    std::string element;
    size_t longValue;
};

struct LongValue {
    const char* name;
    LongElement (*make)();
};

const LongValue kLongValues[] = {
    {"aSessionsSentencesWrittenBeforeItsOtherMembers",
     [] {
         std::string session = sessionOfSentences();
         const size_t size = session.size();
         return LongElement{std::move(session), size};
     }},
    {"oneLongTextAsTheListsElement",
     [] {
         std::string text = transcript();
         const size_t size = text.size();
         return LongElement{std::move(text), size};
     }},
    {"oneLongTextAsASessionsMemberInItsKeysOrder",
     [] {
         const std::string text = transcript();
         return LongElement{"{\"fileName\":\"1\",\"models\":[],\"text\":" + text + ",\"title\":\"同声传译\"}", text.size()};
     }},
    {"oneLongTextAsASessionsMemberBeforeTheMembersWhoseKeysComeFirst",
     [] {
         const std::string text = transcript();
         return LongElement{"{\"text\":" + text + ",\"fileName\":\"1\",\"models\":[],\"title\":\"同声传译\"}", text.size()};
     }},
    {"twoLettersRepeatedAsTheListsElement",
     [] {
         std::string text = twoLetters();
         const size_t size = text.size();
         return LongElement{std::move(text), size};
     }},
    {"aNumberOfManyDigitsAsTheListsElement", // its value decided by its first digits
     [] {
         std::string number = "0.";
         while (number.size() < (16u << 20))
             number += "1234567890";
         const size_t size = number.size();
         return LongElement{std::move(number), size};
     }},
    {"twoLettersRepeatedAsASessionsMember",
     [] {
         const std::string text = twoLetters();
         return LongElement{"{\"fileName\":\"1\",\"models\":[],\"text\":" + text + ",\"title\":\"同声传译\"}", text.size()};
     }},
};

void PrintTo(const LongValue& value, std::ostream* out) { *out << value.name; }

// Each document is a test of its own: carrying one takes seconds, and four
// in a row add up past a test's time limit on a loaded machine.
class LongValueCarry : public DefaultsFixture, public ::testing::WithParamInterface<LongValue> {};

} // namespace

TEST_P(LongValueCarry, IsCarriedWithinAboutOneAndAHalfTimesItsText) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer holds freed memory aside: the limit would count it";
#endif
    const auto [element, longValue] = GetParam().make();
    placeDocument(QByteArray::fromStdString("{\"values\": {\"tcTranslationType\": 2, \"historys987\": [" + element +
                                            "]}}"));
    const long long bound = (long long)(longValue * 3 / 2) + (4ll << 20);
    ASSERT_EQ(carryWithin(path, documentPath, bound), 0)
        << "the child's end (4: the document was not carried; 5: the heap grew by more; below 0: the signal that "
           "ended it)";
    reopen();
    std::optional<std::string> text;
    EXPECT_TRUE(defaults().forEachElementEnds(QStringLiteral("historys987"), 1 << 20, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole) return Defaults::EndsAnswer::whole;
        text = std::string(ends.head);
        return Defaults::EndsAnswer::stop;
    }));
    ASSERT_TRUE(text);
    EXPECT_TRUE(*text == json::parse(element).dump()) << "the element's text as a dump writes it";
}

INSTANTIATE_TEST_SUITE_P(OneLongValue, LongValueCarry, ::testing::ValuesIn(kLongValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a document stops being JSON, what stands after the damage is read
// back from its end to name the entries stored there; a number of 16 MB of
// digits there is read in a few KiB, as the reader reads one, not copied
// into a parse's buffers (about four times its text). The child's
// writable memory may grow by 1.5 times the number and 4 MiB, as for one
// long value.
TEST_F(DefaultsFixture, ANumberOfManyDigitsAfterTheDamageIsReadBackInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer holds freed memory aside: the limit would count it";
#endif
    std::string number = "0.";
    while (number.size() < (16u << 20))
        number += "1234567890";
    placeDocument(QByteArray::fromStdString("{\"values\": {\"tcTranslationType\": 2, \"damaged\": tru, \"after\": " +
                                            number + "}}"));
    const long long bound = (long long)(number.size() * 3 / 2) + (4ll << 20);
    ASSERT_EQ(carryWithin(path, documentPath, bound), 0)
        << "the child's end (4: the document was not carried; 5: the heap grew by more; below 0: the signal that "
           "ended it)";
    EXPECT_EQ(filesBeside(QStringLiteral("preferences.json.corrupt-*")).size(), 1u) << "kept aside as damaged";
    EXPECT_EQ(storedValue(QStringLiteral("tcTranslationType")), 2);
    EXPECT_EQ(storedValue(QStringLiteral("after")), nullptr);
}
